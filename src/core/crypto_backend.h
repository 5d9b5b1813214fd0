// The cryptographic primitives DataOps is built on: MD5, the two AEAD ciphers of sealed
// blocks, scrypt, a strong random generator and key wiping. One face, two implementations, of
// which a build compiles exactly one (the CMake cache variable TOVASK_CRYPTO):
//   crypto_openssl.cpp  OpenSSL 3 (EVP), the Linux default;
//   crypto_gcrypt.cpp   libgcrypt, for Windows (Debian ships no OpenSSL for mingw-w64).
// Every algorithm here is a standard one with standard parameters, so both implementations give
// the same bytes for the same input and an archive written by one build opens in the other; the
// known-answer tests (tests/core/crypto_backend_test.cpp) hold each build to the published
// vectors and to blocks sealed by the other build.
//
// Internal to core: only data_ops_*.cpp, the tests and the benchmarks include it. No type of
// either library appears here, and the library is linked privately into the engine.
//
// Set-up: a library that needs it (libgcrypt) is set up once, on the first call of any function
// here, under std::call_once: callers never initialise anything. When the set-up fails every
// call fails (false, nullopt), as if the library were absent.
//
// Threads: the free functions may be called from any number of threads at once. An Md5Stream or
// an Aead is used by one thread at a time; separate objects run at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace tovask::crypto {

// The library this build uses, and its version, as text ("OpenSSL 3.0.19", "libgcrypt
// 1.10.1"): for benchmark reports and diagnostics.
[[nodiscard]] std::string BackendName();

// Fills out with bytes from the library's cryptographically strong generator. False when the
// generator fails (out is then not to be used).
[[nodiscard]] bool RandomBytes(std::span<std::uint8_t> out);

// Overwrites bytes that held key material or secret text, in a way the compiler cannot drop as
// a dead store.
void Wipe(void* data, std::size_t size);

// scrypt (RFC 7914) of password and salt into out (out.size() bytes, at least 1). False for
// parameters scrypt does not define (n not a power of two above 1, r or p zero, r * p of 2^30
// or more), for a derivation whose working memory, 128 * r * (n + p + 2) bytes, exceeds
// maxMemory, and when the library fails. An implementation may also refuse block sizes r it
// does not offer: libgcrypt derives with r = 8 (what sealed blocks use) and r = 1 only.
[[nodiscard]] bool Scrypt(std::string_view password, ByteView salt, std::uint64_t n,
                          std::uint64_t r, std::uint64_t p, std::uint64_t maxMemory,
                          std::span<std::uint8_t> out);

constexpr std::size_t kMd5Size = 16;
using Md5Digest = std::array<std::uint8_t, kMd5Size>;

// MD5 of a whole block; nullopt when the library fails.
[[nodiscard]] std::optional<Md5Digest> Md5(ByteView input);

// MD5 over content that comes in pieces.
class Md5Stream {
 public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(const Md5Stream&) = delete;
  Md5Stream& operator=(const Md5Stream&) = delete;

  // False once the library failed; the stream then stays failed until Finish.
  [[nodiscard]] bool Update(ByteView piece);
  // The digest of everything given since construction or the last Finish, nullopt when the
  // library failed meanwhile; either way the stream starts afresh.
  [[nodiscard]] std::optional<Md5Digest> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

enum class AeadCipher { kAes256Gcm, kChaCha20Poly1305 };
constexpr std::size_t kAeadKeySize = 32;
constexpr std::size_t kAeadNonceSize = 12;
constexpr std::size_t kAeadTagSize = 16;

// One message sealed or opened with an AEAD cipher: Begin takes the key, the nonce and all the
// additional data; Update runs the message through, in one call or in pieces of any sizes
// (each piece gives exactly as many bytes out as went in); FinishSeal gives the tag, or
// FinishOpen checks it. One message per object: after a Finish every call fails. The
// library's copy of the key is wiped when the object is destroyed.
class Aead {
 public:
  enum class Direction { kSeal, kOpen };

  // nullopt when the library fails.
  [[nodiscard]] static std::optional<Aead> Begin(
      AeadCipher cipher, Direction direction, std::span<const std::uint8_t, kAeadKeySize> key,
      std::span<const std::uint8_t, kAeadNonceSize> nonce, ByteView additionalData);

  Aead(Aead&& other) noexcept;
  Aead& operator=(Aead&& other) noexcept;
  Aead(const Aead&) = delete;
  Aead& operator=(const Aead&) = delete;
  ~Aead();

  // Encrypts (sealing) or decrypts (opening) in into out, which has in's size and may be the
  // same memory as in but not overlap it otherwise. Output of an opening is unauthenticated
  // until FinishOpen answers true. False when the library fails or the sizes differ.
  [[nodiscard]] bool Update(ByteView in, std::span<std::uint8_t> out);
  // Sealing only: the tag of the additional data and everything given. False on failure.
  [[nodiscard]] bool FinishSeal(std::span<std::uint8_t, kAeadTagSize> tag);
  // Opening only: true when tag is the tag of the additional data and everything given.
  [[nodiscard]] bool FinishOpen(std::span<const std::uint8_t, kAeadTagSize> tag);

 private:
  struct State;
  explicit Aead(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tovask::crypto
