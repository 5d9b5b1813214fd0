// The crypto face (core/crypto_backend.h) over libgcrypt (1.10 or later).
//
// libgcrypt must be set up once per process before its first use: version check, secure
// memory, then "initialisation finished". Every entry point here passes through Ready(), which
// does it under std::call_once, so callers never initialise anything and threads that start at
// once wait for the one set-up. When another library of the process has already set libgcrypt
// up, that set-up is kept. libgcrypt is thread-safe once set up (it uses the system's threads
// itself); its generator serves any number of threads.
//
// Secure memory: the cipher contexts, which hold the expanded keys, live in libgcrypt's locked
// pool (kept out of swap), which grows on demand so that many contexts at once (one per worker
// thread opening entries) never exhaust it. Where the system refuses to lock memory the pool is
// ordinary memory: libgcrypt's warning about it is silenced, since the engine's own key cache is
// not locked either and a warning on standard error would change the programs' output.
#include "core/crypto_backend.h"

#include <gcrypt.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <string.h>  // explicit_bzero
#endif

#include <algorithm>
#include <limits>
#include <mutex>
#include <string>

namespace tovask::crypto {

namespace {

constexpr std::size_t kSecureMemory = std::size_t{64} << 10;

bool Ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P) != 0) {
      ready = gcry_check_version(GCRYPT_VERSION) != nullptr;
      return;
    }
    // Older at run time than the headers this was built with: refuse rather than misbehave.
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return;
    gcry_control(GCRYCTL_DISABLE_SECMEM_WARN, 0);
    if (gcry_control(GCRYCTL_INIT_SECMEM, static_cast<int>(kSecureMemory), 0) != 0) return;
    gcry_control(GCRYCTL_AUTO_EXPAND_SECMEM, static_cast<unsigned int>(kSecureMemory), 0);
    ready = gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0) == 0;
  });
  return ready;
}

// libgcrypt derives scrypt with r = 8 under GCRY_KDF_SCRYPT; its algorithm number 41 is the
// same derivation with r = 1, kept by libgcrypt for the published test vectors.
constexpr int kScryptWithR1 = 41;

// What an empty input is handed over as: a valid pointer, never null.
constexpr std::uint8_t kEmpty[1] = {0};

constexpr std::uint64_t kMaxScryptRP = (std::uint64_t{1} << 30) - 1;

int AlgorithmOf(AeadCipher cipher) {
  return cipher == AeadCipher::kAes256Gcm ? GCRY_CIPHER_AES256 : GCRY_CIPHER_CHACHA20;
}

int ModeOf(AeadCipher cipher) {
  return cipher == AeadCipher::kAes256Gcm ? GCRY_CIPHER_MODE_GCM : GCRY_CIPHER_MODE_POLY1305;
}

}  // namespace

std::string BackendName() {
  const char* version = Ready() ? gcry_check_version(nullptr) : nullptr;
  return std::string("libgcrypt ") + (version != nullptr ? version : "(not usable)");
}

bool RandomBytes(std::span<std::uint8_t> out) {
  if (!Ready()) return false;
  if (!out.empty()) gcry_randomize(out.data(), out.size(), GCRY_STRONG_RANDOM);
  return true;
}

void Wipe(void* data, std::size_t size) {
  if (size == 0) return;
#ifdef _WIN32
  SecureZeroMemory(data, size);
#else
  explicit_bzero(data, size);
#endif
}

bool Scrypt(std::string_view password, ByteView salt, std::uint64_t n, std::uint64_t r,
            std::uint64_t p, std::uint64_t maxMemory, std::span<std::uint8_t> out) {
  // The parameter rules and the memory bound are checked here as OpenSSL checks them, so both
  // builds accept and refuse the same derivations; libgcrypt itself bounds none of them.
  if (out.empty() || r == 0 || p == 0 || n < 2 || (n & (n - 1)) != 0) return false;
  if (p > kMaxScryptRP / r) return false;
  if (16 * r < 64 && n >= (std::uint64_t{1} << (16 * r))) return false;
  const std::uint64_t maxBlocks = std::numeric_limits<std::uint64_t>::max() / 128 / r;
  if (n > maxBlocks - 2 - p || 128 * r * (n + p + 2) > maxMemory) return false;
  int algorithm = 0;
  if (r == 8) {
    algorithm = GCRY_KDF_SCRYPT;
  } else if (r == 1) {
    algorithm = kScryptWithR1;
  } else {
    return false;
  }
  if (n > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ||
      p > std::numeric_limits<unsigned long>::max() || !Ready()) {
    return false;
  }
  // An empty password or salt is handed over as a valid pointer with length 0, never null.
  const char* pass = password.empty() ? reinterpret_cast<const char*>(kEmpty) : password.data();
  const std::uint8_t* saltData = salt.empty() ? kEmpty : salt.data();
  return gcry_kdf_derive(pass, password.size(), algorithm, static_cast<int>(n), saltData,
                         salt.size(), static_cast<unsigned long>(p), out.size(), out.data()) == 0;
}

std::optional<Md5Digest> Md5(ByteView input) {
  if (!Ready()) return std::nullopt;
  Md5Digest digest{};
  gcry_md_hash_buffer(GCRY_MD_MD5, digest.data(), input.empty() ? kEmpty : input.data(),
                      input.size());
  return digest;
}

struct Md5Stream::State {
  gcry_md_hd_t handle = nullptr;
  bool ok = false;

  ~State() {
    if (handle != nullptr) gcry_md_close(handle);
  }
};

Md5Stream::Md5Stream() : state_(std::make_unique<State>()) {
  state_->ok = Ready() && gcry_md_open(&state_->handle, GCRY_MD_MD5, 0) == 0;
}

Md5Stream::~Md5Stream() = default;

bool Md5Stream::Update(ByteView piece) {
  if (state_->ok && !piece.empty()) gcry_md_write(state_->handle, piece.data(), piece.size());
  return state_->ok;
}

std::optional<Md5Digest> Md5Stream::Finish() {
  if (state_->handle == nullptr) return std::nullopt;
  std::optional<Md5Digest> digest;
  if (state_->ok) {
    const unsigned char* md = gcry_md_read(state_->handle, GCRY_MD_MD5);
    if (md != nullptr) {
      digest.emplace();
      std::copy_n(md, kMd5Size, digest->begin());
    }
  }
  gcry_md_reset(state_->handle);
  state_->ok = true;
  return digest;
}

struct Aead::State {
  gcry_cipher_hd_t handle = nullptr;
  bool sealing = false;
  bool finished = false;

  // gcry_cipher_close wipes the context, expanded key included.
  ~State() {
    if (handle != nullptr) gcry_cipher_close(handle);
  }
};

Aead::Aead(std::unique_ptr<State> state) : state_(std::move(state)) {}
Aead::Aead(Aead&& other) noexcept = default;
Aead& Aead::operator=(Aead&& other) noexcept = default;
Aead::~Aead() = default;

std::optional<Aead> Aead::Begin(AeadCipher cipher, Direction direction,
                                std::span<const std::uint8_t, kAeadKeySize> key,
                                std::span<const std::uint8_t, kAeadNonceSize> nonce,
                                ByteView additionalData) {
  if (!Ready()) return std::nullopt;
  auto state = std::make_unique<State>();
  state->sealing = direction == Direction::kSeal;
  if (gcry_cipher_open(&state->handle, AlgorithmOf(cipher), ModeOf(cipher), GCRY_CIPHER_SECURE) !=
      0) {
    state->handle = nullptr;
    return std::nullopt;
  }
  if (gcry_cipher_setkey(state->handle, key.data(), key.size()) != 0 ||
      gcry_cipher_setiv(state->handle, nonce.data(), nonce.size()) != 0 ||
      gcry_cipher_authenticate(state->handle, additionalData.data(), additionalData.size()) != 0) {
    return std::nullopt;
  }
  return Aead(std::move(state));
}

bool Aead::Update(ByteView in, std::span<std::uint8_t> out) {
  if (state_->finished || in.size() != out.size()) return false;
  if (in.empty()) return true;
  // In place when out is in's memory: libgcrypt takes a null input for that.
  const bool inPlace = in.data() == out.data();
  const void* input = inPlace ? nullptr : in.data();
  const std::size_t inputSize = inPlace ? 0 : in.size();
  const gcry_error_t error =
      state_->sealing
          ? gcry_cipher_encrypt(state_->handle, out.data(), out.size(), input, inputSize)
          : gcry_cipher_decrypt(state_->handle, out.data(), out.size(), input, inputSize);
  return error == 0;
}

bool Aead::FinishSeal(std::span<std::uint8_t, kAeadTagSize> tag) {
  if (state_->finished || !state_->sealing) return false;
  state_->finished = true;
  return gcry_cipher_gettag(state_->handle, tag.data(), tag.size()) == 0;
}

bool Aead::FinishOpen(std::span<const std::uint8_t, kAeadTagSize> tag) {
  if (state_->finished || state_->sealing) return false;
  state_->finished = true;
  // Compared in constant time by libgcrypt; GPG_ERR_CHECKSUM when it does not hold.
  return gcry_cipher_checktag(state_->handle, tag.data(), tag.size()) == 0;
}

}  // namespace tovask::crypto
