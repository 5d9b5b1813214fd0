// The crypto face (core/crypto_backend.h) over OpenSSL 3's EVP interface.
//
// OpenSSL sets itself up on first use, thread-safely, so nothing is initialised here. Its
// generator is the default DRBG, safe from any thread.
#include "core/crypto_backend.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <string>

namespace tovask::crypto {

namespace {

// EVP calls take int lengths: long inputs go in slices well below INT_MAX.
constexpr std::size_t kSlice = std::size_t{1} << 30;

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

// The algorithms are fetched from the default provider once and kept for the program's life.
// The legacy objects (EVP_md5() and the like) make OpenSSL 3 look the algorithm up again, under
// its store's lock, on every digest or cipher set up: a cost per entry when entries are tiny.
// Should a fetch fail, the legacy object still works, only slower.
const EVP_MD* Md5Algorithm() {
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return fetched != nullptr ? fetched : EVP_md5();
}

const EVP_CIPHER* CipherOf(AeadCipher cipher) {
  if (cipher == AeadCipher::kAes256Gcm) {
    static EVP_CIPHER* const gcm = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return gcm != nullptr ? gcm : EVP_aes_256_gcm();
  }
  static EVP_CIPHER* const chacha = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
  return chacha != nullptr ? chacha : EVP_chacha20_poly1305();
}

}  // namespace

std::string BackendName() { return OpenSSL_version(OPENSSL_VERSION); }

bool RandomBytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t slice = std::min(kSlice, out.size() - done);
    if (RAND_bytes(out.data() + done, static_cast<int>(slice)) != 1) return false;
    done += slice;
  }
  return true;
}

void Wipe(void* data, std::size_t size) {
  if (size != 0) OPENSSL_cleanse(data, size);
}

bool Scrypt(std::string_view password, ByteView salt, std::uint64_t n, std::uint64_t r,
            std::uint64_t p, std::uint64_t maxMemory, std::span<std::uint8_t> out) {
  if (out.empty()) return false;
  // An empty password or salt is handed over as a valid pointer with length 0, never null.
  // OpenSSL checks the parameters and the memory bound itself (the same rules as the face);
  // without an explicit bound it refuses anything above 32 MiB.
  static const std::uint8_t kEmpty[1] = {0};
  const char* pass = password.empty() ? reinterpret_cast<const char*>(kEmpty) : password.data();
  const std::uint8_t* saltData = salt.empty() ? kEmpty : salt.data();
  return maxMemory != 0 && EVP_PBE_scrypt(pass, password.size(), saltData, salt.size(), n, r, p,
                                          maxMemory, out.data(), out.size()) == 1;
}

std::optional<Md5Digest> Md5(ByteView input) {
  Md5Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(input.data(), input.size(), digest.data(), &length, Md5Algorithm(), nullptr) !=
          1 ||
      length != kMd5Size) {
    return std::nullopt;
  }
  return digest;
}

struct Md5Stream::State {
  MdCtx ctx{EVP_MD_CTX_new()};
  bool ok = false;

  void Restart() { ok = ctx && EVP_DigestInit_ex(ctx.get(), Md5Algorithm(), nullptr) == 1; }
};

Md5Stream::Md5Stream() : state_(std::make_unique<State>()) { state_->Restart(); }

Md5Stream::~Md5Stream() = default;

bool Md5Stream::Update(ByteView piece) {
  if (state_->ok && !piece.empty()) {
    state_->ok = EVP_DigestUpdate(state_->ctx.get(), piece.data(), piece.size()) == 1;
  }
  return state_->ok;
}

std::optional<Md5Digest> Md5Stream::Finish() {
  Md5Digest digest{};
  unsigned int length = 0;
  const bool ok = state_->ok &&
                  EVP_DigestFinal_ex(state_->ctx.get(), digest.data(), &length) == 1 &&
                  length == kMd5Size;
  state_->Restart();
  if (!ok) return std::nullopt;
  return digest;
}

struct Aead::State {
  CipherCtx ctx;
  bool sealing = false;
  bool finished = false;
};

Aead::Aead(std::unique_ptr<State> state) : state_(std::move(state)) {}
Aead::Aead(Aead&& other) noexcept = default;
Aead& Aead::operator=(Aead&& other) noexcept = default;
// EVP_CIPHER_CTX_free cleanses the key schedule.
Aead::~Aead() = default;

std::optional<Aead> Aead::Begin(AeadCipher cipher, Direction direction,
                                std::span<const std::uint8_t, kAeadKeySize> key,
                                std::span<const std::uint8_t, kAeadNonceSize> nonce,
                                ByteView additionalData) {
  auto state = std::make_unique<State>();
  state->sealing = direction == Direction::kSeal;
  state->ctx.reset(EVP_CIPHER_CTX_new());
  EVP_CIPHER_CTX* ctx = state->ctx.get();
  if (ctx == nullptr ||
      EVP_CipherInit_ex(ctx, CipherOf(cipher), nullptr, nullptr, nullptr, state->sealing ? 1 : 0) !=
          1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(kAeadNonceSize),
                          nullptr) != 1 ||
      EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data(), nonce.data(), -1) != 1) {
    return std::nullopt;
  }
  std::size_t done = 0;
  while (done < additionalData.size()) {
    const std::size_t slice = std::min(kSlice, additionalData.size() - done);
    int written = 0;
    if (EVP_CipherUpdate(ctx, nullptr, &written, additionalData.data() + done,
                         static_cast<int>(slice)) != 1) {
      return std::nullopt;
    }
    done += slice;
  }
  return Aead(std::move(state));
}

bool Aead::Update(ByteView in, std::span<std::uint8_t> out) {
  if (state_->finished || in.size() != out.size()) return false;
  std::size_t done = 0;
  while (done < in.size()) {
    const std::size_t slice = std::min(kSlice, in.size() - done);
    int written = 0;
    if (EVP_CipherUpdate(state_->ctx.get(), out.data() + done, &written, in.data() + done,
                         static_cast<int>(slice)) != 1 ||
        static_cast<std::size_t>(written) != slice) {  // stream ciphers: one byte out per byte in
      return false;
    }
    done += slice;
  }
  return true;
}

bool Aead::FinishSeal(std::span<std::uint8_t, kAeadTagSize> tag) {
  if (state_->finished || !state_->sealing) return false;
  state_->finished = true;
  std::uint8_t tail[32];
  int written = 0;
  return EVP_CipherFinal_ex(state_->ctx.get(), tail, &written) == 1 && written == 0 &&
         EVP_CIPHER_CTX_ctrl(state_->ctx.get(), EVP_CTRL_AEAD_GET_TAG,
                             static_cast<int>(kAeadTagSize), tag.data()) == 1;
}

bool Aead::FinishOpen(std::span<const std::uint8_t, kAeadTagSize> tag) {
  if (state_->finished || state_->sealing) return false;
  state_->finished = true;
  // The tag control takes a non-const pointer: hand it a copy.
  std::array<std::uint8_t, kAeadTagSize> expected{};
  std::copy(tag.begin(), tag.end(), expected.begin());
  std::uint8_t tail[32];
  int written = 0;
  return EVP_CIPHER_CTX_ctrl(state_->ctx.get(), EVP_CTRL_AEAD_SET_TAG,
                             static_cast<int>(kAeadTagSize), expected.data()) == 1 &&
         EVP_CipherFinal_ex(state_->ctx.get(), tail, &written) == 1 && written == 0;
}

}  // namespace tovask::crypto
