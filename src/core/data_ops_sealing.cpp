// DataOps' sealing: keys derived with scrypt and cached by (password, salt), blocks sealed
// and opened whole (Encrypt, Decrypt, Seal), sealed in pieces (SealStream) and opened in
// pieces (DecryptStream).
#include "core/data_ops.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tovask {

namespace {

constexpr std::uint8_t kSchemeByte = 1;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kHeaderSize = 1 + kSaltSize + kNonceSize;  // scheme | salt | nonce
constexpr std::size_t kAadSize = 1 + kSaltSize;                  // scheme | salt
static_assert(DataOps::kKeyChoiceSize == kAadSize);
constexpr std::size_t kKeySize = 64;  // bytes 0..31 for method 1, 32..63 for method 2
static_assert(kHeaderSize + kTagSize == DataOps::kEncryptionOverhead);

constexpr std::uint64_t kScryptN = std::uint64_t{1} << 17;
constexpr std::uint64_t kScryptR = 8;
constexpr std::uint64_t kScryptP = 1;
// N = 2^17, r = 8 needs 128 MiB of working memory; OpenSSL refuses without an explicit limit
// above its 32 MiB default.
constexpr std::uint64_t kScryptMaxMem = std::uint64_t{256} << 20;

// scrypt of password and salt into out (length bytes): the one derivation every key comes
// from, and the one the known-answer tests check (detail::Scrypt).
bool ScryptInto(std::string_view password, ByteView salt, std::uint64_t n, std::uint64_t r,
                std::uint64_t p, std::uint8_t* out, std::size_t length) {
  // An empty password or salt is handed over as a valid pointer with length 0, never null.
  static const std::uint8_t kEmpty[1] = {0};
  const char* pass = password.empty() ? reinterpret_cast<const char*>(kEmpty) : password.data();
  const std::uint8_t* saltData = salt.empty() ? kEmpty : salt.data();
  return EVP_PBE_scrypt(pass, password.size(), saltData, salt.size(), n, r, p, kScryptMaxMem, out,
                        length) == 1;
}

// EVP update calls take an int length: feed long blocks in slices well below INT_MAX.
constexpr std::size_t kCipherSlice = std::size_t{1} << 30;

using Salt = std::array<std::uint8_t, kSaltSize>;
using Key = std::array<std::uint8_t, kKeySize>;

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

const EVP_CIPHER* CipherFor(int method) {
  switch (method) {
    case 1:
      return EVP_aes_256_gcm();
    case 2:
      return EVP_chacha20_poly1305();
    default:
      return nullptr;
  }
}

const std::uint8_t* CipherKey(const Key& key, int method) {
  return method == 1 ? key.data() : key.data() + 32;
}

void Wipe(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

// Runs the AEAD over `in` into `out` (same length), with the additional data first.
bool CipherUpdate(EVP_CIPHER_CTX* ctx, bool encrypting, ByteView aad, ByteView in,
                  std::uint8_t* out) {
  auto update = encrypting ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  int written = 0;
  if (update(ctx, nullptr, &written, aad.data(), static_cast<int>(aad.size())) != 1) return false;
  std::size_t done = 0;
  while (done < in.size()) {
    const std::size_t slice = std::min(kCipherSlice, in.size() - done);
    if (update(ctx, out + done, &written, in.data() + done, static_cast<int>(slice)) != 1) {
      return false;
    }
    if (static_cast<std::size_t>(written) != slice) return false;  // stream ciphers: 1:1
    done += slice;
  }
  return true;
}

// The start of every sealed block: header (kHeaderSize bytes) receives the scheme byte, the
// salt and a fresh nonce, and ctx is made ready to encrypt under that nonce with the method's
// cipher and key (the additional data not yet given). False on any failure.
bool BeginSealing(CipherCtx& ctx, std::uint8_t* header, const Salt& salt, const Key& key,
                  const EVP_CIPHER* cipher, int method) {
  header[0] = kSchemeByte;
  std::copy(salt.begin(), salt.end(), header + 1);
  std::uint8_t* nonce = header + 1 + kSaltSize;
  if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return false;
  ctx.reset(EVP_CIPHER_CTX_new());
  return ctx && EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(kNonceSize),
                             nullptr) == 1 &&
         EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, CipherKey(key, method), nonce) == 1;
}

// Encrypt's output for one salt and key: scheme byte, salt, a fresh nonce, ciphertext, tag.
// Empty on failure.
Bytes SealWith(ByteView plain, const Salt& salt, const Key& key, const EVP_CIPHER* cipher,
               int method) {
  Bytes out(plain.size() + DataOps::kEncryptionOverhead);
  CipherCtx ctx;
  if (!BeginSealing(ctx, out.data(), salt, key, cipher, method) ||
      !CipherUpdate(ctx.get(), /*encrypting=*/true, ByteView(out.data(), kAadSize), plain,
                    out.data() + kHeaderSize)) {
    return {};
  }
  std::uint8_t tail[32];
  int written = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), tail, &written) != 1 || written != 0) return {};
  std::uint8_t* tag = out.data() + kHeaderSize + plain.size();
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagSize), tag) != 1) {
    return {};
  }
  return out;
}

// The streams' output is handed out in slices of at most this size, through one buffer.
constexpr std::size_t kStreamSlice = std::size_t{1} << 20;

// The streams' body: in through ctx (encrypting or decrypting), handed to out slice by slice
// through buffer. False when the cipher fails.
bool CipherSlices(EVP_CIPHER_CTX* ctx, bool encrypting, ByteView in, Bytes& buffer,
                  const PieceSink& out) {
  auto update = encrypting ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  std::size_t done = 0;
  while (done < in.size()) {
    const std::size_t slice = std::min(kStreamSlice, in.size() - done);
    if (buffer.size() < slice) buffer.resize(slice);
    int written = 0;
    if (update(ctx, buffer.data(), &written, in.data() + done, static_cast<int>(slice)) != 1 ||
        static_cast<std::size_t>(written) != slice) {
      return false;
    }
    out(ByteView(buffer.data(), slice));
    done += slice;
  }
  return true;
}

}  // namespace

// Salts and derived keys. Entries are few (one per password, plus one per foreign salt met
// while decrypting), so a linear search is enough. A deque never moves its elements, so no
// stale copy of key material is left behind in freed memory.
struct DataOps::KeyCache {
  struct Entry {
    std::string password;
    Salt salt{};
    Key key{};
    bool ownSalt = false;  // the salt Encrypt uses for this password
  };
  std::deque<Entry> entries;

  ~KeyCache() { Clear(); }

  void Clear() {
    for (Entry& entry : entries) {
      Wipe(entry.password);
      OPENSSL_cleanse(entry.salt.data(), entry.salt.size());
      OPENSSL_cleanse(entry.key.data(), entry.key.size());
    }
    entries.clear();
  }

  const Entry* FindOwn(const std::string& password) const {
    for (const Entry& entry : entries) {
      if (entry.ownSalt && entry.password == password) return &entry;
    }
    return nullptr;
  }

  const Entry* Find(const std::string& password, const Salt& salt) const {
    for (const Entry& entry : entries) {
      if (entry.salt == salt && entry.password == password) return &entry;
    }
    return nullptr;
  }

  // Derives the key of (password, salt) and keeps it. Null when the derivation fails.
  // Built in place so that no copy of the key or password is left behind unwiped.
  const Entry* Add(const std::string& password, const Salt& salt, bool ownSalt) {
    Entry& entry = entries.emplace_back();
    entry.password = password;
    entry.salt = salt;
    entry.ownSalt = ownSalt;
    if (!ScryptInto(entry.password, entry.salt, kScryptN, kScryptR, kScryptP, entry.key.data(),
                    entry.key.size())) {
      Wipe(entry.password);
      OPENSSL_cleanse(entry.key.data(), entry.key.size());
      entries.pop_back();
      return nullptr;
    }
    return &entry;
  }

  // Keeps an already derived key of (password, salt) unless one is cached; under the lock, so
  // threads may add while others use FindOrAdd.
  void AddDerived(const std::string& password, const Salt& salt, const Key& key) {
    const std::lock_guard lock(mutex);
    if (Find(password, salt) != nullptr) return;
    Entry& entry = entries.emplace_back();
    entry.password = password;
    entry.salt = salt;
    entry.key = key;
  }

  // Find, else Add, under the lock: the one way in for threads that may run at once
  // (BeginDecrypt). A second thread needing the same key waits for the first one's
  // derivation instead of repeating it.
  const Entry* FindOrAdd(const std::string& password, const Salt& salt) {
    const std::lock_guard lock(mutex);
    if (const Entry* found = Find(password, salt)) return found;
    return Add(password, salt, /*ownSalt=*/false);
  }

  std::mutex mutex;
};

DataOps::DataOps() : cache_(std::make_unique<KeyCache>()) {}

DataOps::~DataOps() = default;

void DataOps::ClearKeyCache() { cache_->Clear(); }

Bytes DataOps::Encrypt(ByteView plain, const std::string& password, int method) {
  const EVP_CIPHER* cipher = CipherFor(method);
  if (cipher == nullptr) return {};
  try {
    const KeyCache::Entry* entry = cache_->FindOwn(password);
    if (entry == nullptr) {
      Salt salt{};
      if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return {};
      entry = cache_->Add(password, salt, /*ownSalt=*/true);
      if (entry == nullptr) return {};
    }

    return SealWith(plain, entry->salt, entry->key, cipher, method);
  } catch (const std::exception&) {
    return {};
  }
}

Bytes DataOps::Decrypt(ByteView sealed, const std::string& password, int method) {
  const EVP_CIPHER* cipher = CipherFor(method);
  if (cipher == nullptr) return {};
  if (sealed.size() < kEncryptionOverhead || sealed[0] != kSchemeByte) return {};
  try {
    Salt salt{};
    std::copy_n(sealed.begin() + 1, kSaltSize, salt.begin());
    const KeyCache::Entry* entry = cache_->Find(password, salt);
    if (entry == nullptr) {
      entry = cache_->Add(password, salt, /*ownSalt=*/false);
      if (entry == nullptr) return {};
    }

    const std::uint8_t* nonce = sealed.data() + 1 + kSaltSize;
    const std::size_t length = sealed.size() - kEncryptionOverhead;
    const ByteView body = sealed.subspan(kHeaderSize, length);
    // The tag control takes a non-const pointer; copy it out of the caller's block.
    std::array<std::uint8_t, kTagSize> tag{};
    std::copy_n(sealed.begin() + kHeaderSize + length, kTagSize, tag.begin());

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return {};
    if (EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(kNonceSize),
                            nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, CipherKey(entry->key, method), nonce) !=
            1) {
      return {};
    }
    Bytes plain(length);
    if (!CipherUpdate(ctx.get(), /*encrypting=*/false, sealed.first(kAadSize), body,
                      plain.data()) ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagSize),
                            tag.data()) != 1) {
      return {};
    }
    std::uint8_t tail[32];
    int written = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), tail, &written) != 1 || written != 0) {
      // Wrong password or damaged block: the unauthenticated output is dropped unseen.
      if (!plain.empty()) OPENSSL_cleanse(plain.data(), plain.size());
      return {};
    }
    return plain;
  } catch (const std::exception&) {
    return {};
  }
}

int DataOps::DrawCipherMethod() const {
  std::uint8_t byte = 0;
  if (RAND_bytes(&byte, 1) != 1) return 1;
  return (byte & 1) + 1;
}

struct DataOps::SealingKey {
  Salt salt{};
  Key key{};
  ~SealingKey() {
    OPENSSL_cleanse(salt.data(), salt.size());
    OPENSSL_cleanse(key.data(), key.size());
  }
};

std::shared_ptr<const DataOps::SealingKey> DataOps::SealingKeyFor(const std::string& password) {
  try {
    const KeyCache::Entry* entry = cache_->FindOwn(password);
    if (entry == nullptr) {
      Salt salt{};
      if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return nullptr;
      entry = cache_->Add(password, salt, /*ownSalt=*/true);
      if (entry == nullptr) return nullptr;
    }
    auto key = std::make_shared<SealingKey>();
    key->salt = entry->salt;
    key->key = entry->key;
    return key;
  } catch (const std::exception&) {
    return nullptr;
  }
}

Bytes DataOps::Seal(ByteView plain, const SealingKey& key, int method) {
  const EVP_CIPHER* cipher = CipherFor(method);
  if (cipher == nullptr) return {};
  try {
    return SealWith(plain, key.salt, key.key, cipher, method);
  } catch (const std::exception&) {
    return {};
  }
}

bool DataOps::AdoptSaltOf(ByteView sealed, const std::string& password, int method) {
  try {
    if (sealed.size() <= kEncryptionOverhead || sealed[0] != kSchemeByte) return false;
    Salt salt{};
    std::copy_n(sealed.begin() + 1, kSaltSize, salt.begin());
    if (const KeyCache::Entry* own = cache_->FindOwn(password);
        own != nullptr && own->salt == salt) {
      return true;
    }
    Bytes plain = Decrypt(sealed, password, method);  // derives and caches the key
    if (plain.empty()) return false;
    OPENSSL_cleanse(plain.data(), plain.size());
    for (KeyCache::Entry& entry : cache_->entries) {
      if (entry.password != password) continue;
      entry.ownSalt = entry.salt == salt;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void DataOps::PrimeKeys(const std::string& password, const std::vector<KeyChoice>& choices,
                        unsigned threads) {
  std::vector<Salt> missing;
  {
    const std::lock_guard lock(cache_->mutex);
    for (const KeyChoice& choice : choices) {
      if (choice[0] != kSchemeByte) continue;
      Salt salt{};
      std::copy_n(choice.begin() + 1, kSaltSize, salt.begin());
      if (cache_->Find(password, salt) != nullptr ||
          std::find(missing.begin(), missing.end(), salt) != missing.end()) {
        continue;
      }
      missing.push_back(salt);
    }
  }
  if (missing.empty()) return;
  // Each derivation takes 128 MiB and one core for its whole length: a thread per derivation,
  // `threads` of them at a time, each taking the next salt not taken yet.
  std::atomic<std::size_t> next{0};
  const auto derive = [&] {
    Key key{};
    for (std::size_t k = next++; k < missing.size(); k = next++) {
      if (ScryptInto(password, missing[k], kScryptN, kScryptR, kScryptP, key.data(), key.size())) {
        cache_->AddDerived(password, missing[k], key);
      }
    }
    OPENSSL_cleanse(key.data(), key.size());
  };
  const std::size_t helpers = std::min<std::size_t>(std::max(threads, 1u), missing.size()) - 1;
  std::vector<std::thread> running;
  try {
    for (std::size_t t = 0; t < helpers; ++t) running.emplace_back(derive);
  } catch (const std::exception&) {
    // Fewer threads: the ones started and this one share the salts.
  }
  derive();
  for (std::thread& thread : running) thread.join();
}

struct DataOps::DecryptStream::State {
  CipherCtx ctx;
  std::size_t bodyLeft = 0;  // ciphertext bytes still to come
  std::array<std::uint8_t, kTagSize> tag{};
  std::size_t tagHave = 0;
  Bytes buffer;
  bool failed = false;
};

DataOps::DecryptStream::DecryptStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
DataOps::DecryptStream::DecryptStream(DecryptStream&& other) noexcept = default;
DataOps::DecryptStream& DataOps::DecryptStream::operator=(DecryptStream&& other) noexcept = default;

DataOps::DecryptStream::~DecryptStream() {
  if (state_ && !state_->buffer.empty()) {
    OPENSSL_cleanse(state_->buffer.data(), state_->buffer.size());
  }
}

bool DataOps::DecryptStream::Update(ByteView piece, const PieceSink& out) {
  State& state = *state_;
  if (state.failed) return false;
  try {
    const std::size_t body = std::min(piece.size(), state.bodyLeft);
    if (!CipherSlices(state.ctx.get(), /*encrypting=*/false, piece.first(body), state.buffer,
                      out)) {
      state.failed = true;
      return false;
    }
    state.bodyLeft -= body;
    const ByteView rest = piece.subspan(body);
    if (rest.size() > kTagSize - state.tagHave) {
      state.failed = true;  // more than the block holds
      return false;
    }
    std::copy(rest.begin(), rest.end(), state.tag.begin() + state.tagHave);
    state.tagHave += rest.size();
    return true;
  } catch (const std::exception&) {
    state.failed = true;
    return false;
  }
}

bool DataOps::DecryptStream::Finish() {
  State& state = *state_;
  if (state.failed || state.bodyLeft != 0 || state.tagHave != kTagSize) return false;
  state.failed = true;  // one Finish per block
  std::uint8_t tail[32];
  int written = 0;
  return EVP_CIPHER_CTX_ctrl(state.ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagSize),
                             state.tag.data()) == 1 &&
         EVP_DecryptFinal_ex(state.ctx.get(), tail, &written) == 1 && written == 0;
}

std::optional<DataOps::DecryptStream> DataOps::BeginDecrypt(ByteView header, std::size_t sealedSize,
                                                            const std::string& password,
                                                            int method) {
  const EVP_CIPHER* cipher = CipherFor(method);
  if (cipher == nullptr) return std::nullopt;
  if (sealedSize < kEncryptionOverhead || header.size() < kHeaderSize || header[0] != kSchemeByte) {
    return std::nullopt;
  }
  try {
    Salt salt{};
    std::copy_n(header.begin() + 1, kSaltSize, salt.begin());
    const KeyCache::Entry* entry = cache_->FindOrAdd(password, salt);
    if (entry == nullptr) return std::nullopt;

    auto state = std::make_unique<DecryptStream::State>();
    state->ctx.reset(EVP_CIPHER_CTX_new());
    if (!state->ctx) return std::nullopt;
    EVP_CIPHER_CTX* ctx = state->ctx.get();
    const std::uint8_t* nonce = header.data() + 1 + kSaltSize;
    int written = 0;
    if (EVP_DecryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) !=
            1 ||
        EVP_DecryptInit_ex(ctx, nullptr, nullptr, CipherKey(entry->key, method), nonce) != 1 ||
        EVP_DecryptUpdate(ctx, nullptr, &written, header.data(), static_cast<int>(kAadSize)) != 1) {
      return std::nullopt;
    }
    state->bodyLeft = sealedSize - kEncryptionOverhead;
    return DecryptStream(std::move(state));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

struct DataOps::SealStream::State {
  CipherCtx ctx;
  std::array<std::uint8_t, kHeaderSize> header{};
  bool headerOut = false;
  Bytes buffer;
  bool failed = false;

  void HandOutHeader(const PieceSink& out) {
    if (headerOut) return;
    headerOut = true;
    out(ByteView(header.data(), header.size()));
  }
};

DataOps::SealStream::SealStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
DataOps::SealStream::SealStream(SealStream&& other) noexcept = default;
DataOps::SealStream& DataOps::SealStream::operator=(SealStream&& other) noexcept = default;
DataOps::SealStream::~SealStream() = default;

std::optional<DataOps::SealStream> DataOps::BeginSeal(const SealingKey& key, int method) {
  const EVP_CIPHER* cipher = CipherFor(method);
  if (cipher == nullptr) return std::nullopt;
  try {
    auto state = std::make_unique<SealStream::State>();
    int written = 0;
    if (!BeginSealing(state->ctx, state->header.data(), key.salt, key.key, cipher, method) ||
        EVP_EncryptUpdate(state->ctx.get(), nullptr, &written, state->header.data(),
                          static_cast<int>(kAadSize)) != 1) {
      return std::nullopt;
    }
    return SealStream(std::move(state));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool DataOps::SealStream::Update(ByteView piece, const PieceSink& out) {
  State& state = *state_;
  if (state.failed) return false;
  try {
    state.HandOutHeader(out);
    if (!CipherSlices(state.ctx.get(), /*encrypting=*/true, piece, state.buffer, out)) {
      state.failed = true;
      return false;
    }
    return true;
  } catch (const std::exception&) {
    state.failed = true;
    return false;
  }
}

bool DataOps::SealStream::Finish(const PieceSink& out) {
  State& state = *state_;
  if (state.failed) return false;
  std::uint8_t tail[32];
  std::array<std::uint8_t, kTagSize> tag{};
  int written = 0;
  if (EVP_EncryptFinal_ex(state.ctx.get(), tail, &written) != 1 || written != 0 ||
      EVP_CIPHER_CTX_ctrl(state.ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagSize),
                          tag.data()) != 1) {
    state.failed = true;
    return false;
  }
  state.failed = true;  // a block ends once
  state.HandOutHeader(out);
  out(ByteView(tag.data(), tag.size()));
  return true;
}

namespace detail {

Bytes Scrypt(std::string_view password, ByteView salt, std::uint64_t n, std::uint64_t r,
             std::uint64_t p, std::size_t length) {
  Bytes key(length);
  if (length == 0 || !ScryptInto(password, salt, n, r, p, key.data(), key.size())) return {};
  return key;
}

}  // namespace detail

}  // namespace tovask
