// DataOps' sealing: keys derived with scrypt and cached by (password, salt), blocks sealed
// and opened whole (Encrypt, Decrypt, Seal), sealed in pieces (SealStream) and opened in
// pieces (DecryptStream). The cryptography itself comes through the crypto face
// (core/crypto_backend.h), whichever library the build uses.
#include "core/data_ops.h"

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

#include "core/crypto_backend.h"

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
static_assert(kNonceSize == crypto::kAeadNonceSize && kTagSize == crypto::kAeadTagSize);
static_assert(kKeySize == 2 * crypto::kAeadKeySize);

constexpr std::uint64_t kScryptN = std::uint64_t{1} << 17;
constexpr std::uint64_t kScryptR = 8;
constexpr std::uint64_t kScryptP = 1;
// N = 2^17, r = 8 needs 128 MiB of working memory. The bound is explicit (OpenSSL refuses
// anything above its 32 MiB default without one) and the same for every build, so that all
// builds accept and refuse the same derivations.
constexpr std::uint64_t kScryptMaxMem = std::uint64_t{256} << 20;

// scrypt of password and salt into out (length bytes): the one derivation every key comes
// from, and the one the known-answer tests check (detail::Scrypt).
bool ScryptInto(std::string_view password, ByteView salt, std::uint64_t n, std::uint64_t r,
                std::uint64_t p, std::uint8_t* out, std::size_t length) {
  return crypto::Scrypt(password, salt, n, r, p, kScryptMaxMem,
                        std::span<std::uint8_t>(out, length));
}

using Salt = std::array<std::uint8_t, kSaltSize>;
using Key = std::array<std::uint8_t, kKeySize>;
using Nonce = std::span<const std::uint8_t, kNonceSize>;

std::optional<crypto::AeadCipher> CipherFor(int method) {
  switch (method) {
    case 1:
      return crypto::AeadCipher::kAes256Gcm;
    case 2:
      return crypto::AeadCipher::kChaCha20Poly1305;
    default:
      return std::nullopt;
  }
}

// Method 1 (AES-256-GCM) takes key bytes 0..31, method 2 (ChaCha20-Poly1305) bytes 32..63.
std::span<const std::uint8_t, crypto::kAeadKeySize> CipherKey(const Key& key,
                                                              crypto::AeadCipher cipher) {
  const std::size_t offset = cipher == crypto::AeadCipher::kAes256Gcm ? 0 : crypto::kAeadKeySize;
  return std::span<const std::uint8_t, crypto::kAeadKeySize>(key.data() + offset,
                                                             crypto::kAeadKeySize);
}

void Wipe(std::string& text) {
  crypto::Wipe(text.data(), text.size());
  text.clear();
}

template <typename Array>
void WipeArray(Array& array) {
  crypto::Wipe(array.data(), array.size());
}

// The start of every sealed block: header (kHeaderSize bytes) receives the scheme byte, the
// salt and a fresh nonce, and the cipher is made ready to encrypt under that nonce with the
// method's key, the additional data (scheme byte and salt) already given. nullopt on any
// failure.
std::optional<crypto::Aead> BeginSealing(std::span<std::uint8_t, kHeaderSize> header,
                                         const Salt& salt, const Key& key,
                                         crypto::AeadCipher cipher) {
  header[0] = kSchemeByte;
  std::copy(salt.begin(), salt.end(), header.begin() + 1);
  const auto nonce = header.subspan<1 + kSaltSize, kNonceSize>();
  if (!crypto::RandomBytes(nonce)) return std::nullopt;
  return crypto::Aead::Begin(cipher, crypto::Aead::Direction::kSeal, CipherKey(key, cipher),
                             Nonce(nonce), header.first<kAadSize>());
}

// Encrypt's output for one salt and key: scheme byte, salt, a fresh nonce, ciphertext, tag.
// Empty on failure.
Bytes SealWith(ByteView plain, const Salt& salt, const Key& key, crypto::AeadCipher cipher) {
  Bytes out(plain.size() + DataOps::kEncryptionOverhead);
  const std::span<std::uint8_t> whole(out);
  std::optional<crypto::Aead> aead = BeginSealing(whole.first<kHeaderSize>(), salt, key, cipher);
  if (!aead || !aead->Update(plain, whole.subspan(kHeaderSize, plain.size())) ||
      !aead->FinishSeal(whole.last<kTagSize>())) {
    return {};
  }
  return out;
}

// The streams' output is handed out in slices of at most this size, through one buffer.
constexpr std::size_t kStreamSlice = std::size_t{1} << 20;

// The streams' body: in through the cipher (sealing or opening), handed to out slice by slice
// through buffer. False when the cipher fails.
bool CipherSlices(crypto::Aead& aead, ByteView in, Bytes& buffer, const PieceSink& out) {
  std::size_t done = 0;
  while (done < in.size()) {
    const std::size_t slice = std::min(kStreamSlice, in.size() - done);
    if (buffer.size() < slice) buffer.resize(slice);
    if (!aead.Update(in.subspan(done, slice), std::span<std::uint8_t>(buffer.data(), slice))) {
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
      WipeArray(entry.salt);
      WipeArray(entry.key);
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
      WipeArray(entry.key);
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
  const std::optional<crypto::AeadCipher> cipher = CipherFor(method);
  if (!cipher) return {};
  try {
    const KeyCache::Entry* entry = cache_->FindOwn(password);
    if (entry == nullptr) {
      Salt salt{};
      if (!crypto::RandomBytes(salt)) return {};
      entry = cache_->Add(password, salt, /*ownSalt=*/true);
      if (entry == nullptr) return {};
    }

    return SealWith(plain, entry->salt, entry->key, *cipher);
  } catch (const std::exception&) {
    return {};
  }
}

Bytes DataOps::Decrypt(ByteView sealed, const std::string& password, int method) {
  const std::optional<crypto::AeadCipher> cipher = CipherFor(method);
  if (!cipher) return {};
  if (sealed.size() < kEncryptionOverhead || sealed[0] != kSchemeByte) return {};
  try {
    Salt salt{};
    std::copy_n(sealed.begin() + 1, kSaltSize, salt.begin());
    const KeyCache::Entry* entry = cache_->Find(password, salt);
    if (entry == nullptr) {
      entry = cache_->Add(password, salt, /*ownSalt=*/false);
      if (entry == nullptr) return {};
    }

    const std::size_t length = sealed.size() - kEncryptionOverhead;
    std::optional<crypto::Aead> aead = crypto::Aead::Begin(
        *cipher, crypto::Aead::Direction::kOpen, CipherKey(entry->key, *cipher),
        Nonce(sealed.subspan<1 + kSaltSize, kNonceSize>()), sealed.first(kAadSize));
    if (!aead) return {};
    Bytes plain(length);
    if (!aead->Update(sealed.subspan(kHeaderSize, length), plain)) return {};
    if (!aead->FinishOpen(sealed.last<kTagSize>())) {
      // Wrong password or damaged block: the unauthenticated output is dropped unseen.
      crypto::Wipe(plain.data(), plain.size());
      return {};
    }
    return plain;
  } catch (const std::exception&) {
    return {};
  }
}

int DataOps::DrawCipherMethod() const {
  std::array<std::uint8_t, 1> byte{};
  if (!crypto::RandomBytes(byte)) return 1;
  return (byte[0] & 1) + 1;
}

struct DataOps::SealingKey {
  Salt salt{};
  Key key{};
  ~SealingKey() {
    WipeArray(salt);
    WipeArray(key);
  }
};

std::shared_ptr<const DataOps::SealingKey> DataOps::SealingKeyFor(const std::string& password) {
  try {
    const KeyCache::Entry* entry = cache_->FindOwn(password);
    if (entry == nullptr) {
      Salt salt{};
      if (!crypto::RandomBytes(salt)) return nullptr;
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
  const std::optional<crypto::AeadCipher> cipher = CipherFor(method);
  if (!cipher) return {};
  try {
    return SealWith(plain, key.salt, key.key, *cipher);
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
    crypto::Wipe(plain.data(), plain.size());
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
    WipeArray(key);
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
  std::optional<crypto::Aead> aead;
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
  if (state_) crypto::Wipe(state_->buffer.data(), state_->buffer.size());
}

bool DataOps::DecryptStream::Update(ByteView piece, const PieceSink& out) {
  State& state = *state_;
  if (state.failed) return false;
  try {
    const std::size_t body = std::min(piece.size(), state.bodyLeft);
    if (!CipherSlices(*state.aead, piece.first(body), state.buffer, out)) {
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
  return state.aead->FinishOpen(state.tag);
}

std::optional<DataOps::DecryptStream> DataOps::BeginDecrypt(ByteView header, std::size_t sealedSize,
                                                            const std::string& password,
                                                            int method) {
  const std::optional<crypto::AeadCipher> cipher = CipherFor(method);
  if (!cipher) return std::nullopt;
  if (sealedSize < kEncryptionOverhead || header.size() < kHeaderSize || header[0] != kSchemeByte) {
    return std::nullopt;
  }
  try {
    Salt salt{};
    std::copy_n(header.begin() + 1, kSaltSize, salt.begin());
    const KeyCache::Entry* entry = cache_->FindOrAdd(password, salt);
    if (entry == nullptr) return std::nullopt;

    auto state = std::make_unique<DecryptStream::State>();
    state->aead = crypto::Aead::Begin(
        *cipher, crypto::Aead::Direction::kOpen, CipherKey(entry->key, *cipher),
        Nonce(header.subspan<1 + kSaltSize, kNonceSize>()), header.first(kAadSize));
    if (!state->aead) return std::nullopt;
    state->bodyLeft = sealedSize - kEncryptionOverhead;
    return DecryptStream(std::move(state));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

struct DataOps::SealStream::State {
  std::optional<crypto::Aead> aead;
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
  const std::optional<crypto::AeadCipher> cipher = CipherFor(method);
  if (!cipher) return std::nullopt;
  try {
    auto state = std::make_unique<SealStream::State>();
    state->aead = BeginSealing(state->header, key.salt, key.key, *cipher);
    if (!state->aead) return std::nullopt;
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
    if (!CipherSlices(*state.aead, piece, state.buffer, out)) {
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
  std::array<std::uint8_t, kTagSize> tag{};
  if (!state.aead->FinishSeal(tag)) {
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
