// DataOps: the one service that compresses, digests and encrypts byte blocks.
//
// Byte formats, fixed so that every build reads every other build's archives:
//   Compress   one zstd frame with the content size in its header (level 3 by default).
//   Decompress one frame, output bounded by maxOutput; a damaged frame, trailing bytes, or
//              a frame that declares or produces more than the bound give an empty block.
//              The output grows with the data actually decoded, never from a size claim.
//   Digest     MD5 as 32 lower-case hexadecimal characters.
//   Encrypt    01 | salt (16) | nonce (12) | ciphertext (len of input) | tag (16): 45 bytes
//              more than the input. Key = scrypt(password as UTF-8, salt, N=2^17, r=8, p=1,
//              64 bytes); method 1 = AES-256-GCM with key bytes 0..31, method 2 =
//              ChaCha20-Poly1305 with bytes 32..63; additional data = scheme byte and salt.
//   Decrypt    never fails: a wrong password, a bad tag, an unknown scheme byte, a short or
//              random block all give an empty block (the caller's MD5 check then reports).
//
// The cryptography comes from OpenSSL or libgcrypt, whichever the build uses, through
// core/crypto_backend.h; the bytes are the same either way.
//
// State: one salt per password per instance, drawn once and reused (or adopted from a block
// the password opens, AdoptSaltOf, so that an archive changed many times with one password
// keeps one salt), and a cache of derived keys by (password, salt), so a run pays the key
// derivation once per password and salt. The cache changes no result, only the cost; key
// material is wiped when it is dropped.
//
// Threads. One instance serves a whole run (AppContext holds it); worker threads share it:
//   - Compress, Decompress and Digest are const and keep nothing between calls (each call
//     makes its own zstd or digest context), DrawCipherMethod draws from the crypto library's
//     generator (itself thread-safe), and Seal is static: any thread, any number of them at once.
//   - The key cache is read and grown by Encrypt, Decrypt, SealingKeyFor, AdoptSaltOf,
//     PrimeKeys and BeginDecrypt, and emptied by ClearKeyCache. Only BeginDecrypt and PrimeKeys
//     lock it (a thread that needs a key another one is deriving waits for it), so any number
//     of threads may call them at once.
//     The others take no lock: they run on one thread at a time, and never while another of
//     the cache's users, BeginDecrypt included, runs. What they hand out holds no reference to
//     the cache: a SealingKey is an immutable copy that any number of threads may seal with at
//     once, and a DecryptStream keeps its key inside its own cipher context.
//   - DecompressReused keeps its decoder and buffer in the instance: one thread at a time,
//     and its view is valid until that thread's next call.
//   - Compressor, CompressStream, DecompressStream, DigestStream, DecryptStream and SealStream
//     each hold their own context and buffer: one thread uses an object at a time; separate
//     objects run at once. BeginSeal is static, like Seal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"

namespace tovask {

class DataOps {
 public:
  DataOps();
  ~DataOps();
  DataOps(const DataOps&) = delete;
  DataOps& operator=(const DataOps&) = delete;

  static constexpr int kDefaultLevel = 3;
  static constexpr std::size_t kEncryptionOverhead = 45;
  // The first bytes of a sealed block (scheme byte and salt) that choose its key: blocks that
  // begin alike decrypt under one password with one key derivation, blocks that differ there
  // need one derivation each (deliberately slow).
  static constexpr std::size_t kKeyChoiceSize = 17;
  using KeyChoice = std::array<std::uint8_t, kKeyChoiceSize>;

  [[nodiscard]] Bytes Compress(ByteView input, int level = kDefaultLevel) const;
  [[nodiscard]] Bytes Decompress(ByteView frame, std::size_t maxOutput = SIZE_MAX) const;
  [[nodiscard]] std::string Digest(ByteView input) const;
  // Method 1 or 2; any other method gives an empty block. An empty result means the
  // encryption itself failed (the result of a successful call is at least 45 bytes).
  [[nodiscard]] Bytes Encrypt(ByteView plain, const std::string& password, int method);
  [[nodiscard]] Bytes Decrypt(ByteView sealed, const std::string& password, int method);

  // 1 or 2 at random (the crypto library's generator): the cipher method of one new encrypted
  // entry.
  [[nodiscard]] int DrawCipherMethod() const;

  // Drops the salts and keys (wiped).
  void ClearKeyCache();

  // Encryption from worker threads. SealingKeyFor gives the password's own salt and derived
  // key, the ones Encrypt uses (derived once and cached like them), copied out of the cache;
  // null when the derivation fails. It uses the cache as Encrypt does (not at the same time
  // as any other user of the cache). Seal then encrypts exactly as Encrypt does, touching no
  // state but the crypto library's generator, so any number of threads may call it at once; the key
  // is wiped when its last holder drops it. DrawCipherMethod is safe from any thread too.
  struct SealingKey;
  [[nodiscard]] std::shared_ptr<const SealingKey> SealingKeyFor(const std::string& password);
  [[nodiscard]] static Bytes Seal(ByteView plain, const SealingKey& key, int method);

  // Makes the salt of sealed (a block Encrypt or Seal made) the password's own salt, the one
  // Encrypt and SealingKeyFor use from then on (in place of one drawn or adopted before), when
  // the password opens sealed with method (its tag holds and its plain text is not empty):
  // true then. Its key is derived once and cached, as Decrypt does. False, changing nothing
  // but the cache, when the block does not open. Uses the cache as Encrypt does.
  [[nodiscard]] bool AdoptSaltOf(ByteView sealed, const std::string& password, int method);

  // Derives and caches the keys of password for those of the key choices (the first
  // kKeyChoiceSize bytes of sealed blocks) that are not cached yet, up to `threads`
  // derivations at once, so that the keys a run will need cost the time of one derivation per
  // `threads`. Choices with an unknown scheme byte are skipped; a derivation that fails is
  // left to the decryption that needs it. Changes no result, only when the cost is paid. Safe
  // at the same time as BeginDecrypt (it locks the cache to add), not as the other users.
  void PrimeKeys(const std::string& password, const std::vector<KeyChoice>& choices,
                 unsigned threads);

  // Decompress for many small frames in a row (the records of an archive index): the same
  // bytes as Decompress(frame, maxOutput) gives, empty where it gives an empty block, decoded
  // with one zstd context and into one buffer that this instance keeps from call to call. The
  // view is valid until the next call. The buffer keeps the largest output so far: meant for
  // frames with a small bound.
  [[nodiscard]] ByteView DecompressReused(ByteView frame, std::size_t maxOutput = SIZE_MAX);

  // The streaming counterpart of Decrypt (DecryptStream): header is the block's first 29
  // bytes (scheme, salt, nonce) and sealedSize the whole block's size. nullopt where Decrypt
  // would give an empty block before looking at the ciphertext (unknown method or scheme
  // byte, a block shorter than 45 bytes, a key that cannot be derived). The key is derived
  // and cached as Decrypt does. Safe to call from several threads at once (the key cache is
  // locked meanwhile), provided Encrypt, Decrypt, SealingKeyFor and ClearKeyCache do not run at
  // the same time.
  class DecryptStream;
  [[nodiscard]] std::optional<DecryptStream> BeginDecrypt(ByteView header, std::size_t sealedSize,
                                                          const std::string& password, int method);

  // The streaming counterpart of Seal (SealStream): the same block, header, ciphertext and tag,
  // handed out in pieces, for content whose length need not be known in advance. nullopt for
  // a method other than 1 or 2, or when the cipher or the generator fails. Touches no state
  // but the crypto library's generator: any thread, any number at once.
  class SealStream;
  [[nodiscard]] static std::optional<SealStream> BeginSeal(const SealingKey& key, int method);

 private:
  struct KeyCache;
  std::unique_ptr<KeyCache> cache_;
  struct ReusedDecoder;
  // Defined beside ReusedDecoder, so that the unit defining ~DataOps needs no zstd type.
  struct ReusedDecoderDeleter {
    void operator()(ReusedDecoder* decoder) const;
  };
  std::unique_ptr<ReusedDecoder, ReusedDecoderDeleter> decoder_;
};

// A compression context and its output buffer, reused from call to call, so a run of many
// blocks pays neither the context's set-up nor fresh pages per block. The frames are byte for
// byte those of DataOps::Compress. Not thread-safe: one instance per thread.
class Compressor {
 public:
  Compressor();
  ~Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // Compress(input, level) of DataOps, in a block of exactly the frame's size (no spare
  // capacity); empty on failure.
  [[nodiscard]] Bytes Compress(ByteView input, int level = DataOps::kDefaultLevel);
  // Compresses into the reused buffer and returns a view of the frame, valid until the next
  // call; empty on failure.
  [[nodiscard]] ByteView CompressInPlace(ByteView input, int level = DataOps::kDefaultLevel);
  // Frees the buffer when it has grown past keepBytes (after an unusually large block).
  void Trim(std::size_t keepBytes);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Where the streaming decoders hand out what they decode, a piece at a time; the view is valid
// during the call only. A sink may stop the decoding by throwing something that is not a
// std::exception: it passes through Update and Finish, and the stream is then left unusable.
using PieceSink = std::function<void(ByteView piece)>;

// Decrypt for a block that comes in pieces: Update takes the bytes after the 29-byte header
// (ciphertext, then the tag) and hands out the plain text as it goes; Finish checks the tag.
// The plain text handed out is unauthenticated until Finish has answered true: a caller drops
// it all when Finish (or an Update) answers false, which is where Decrypt gives an empty block.
// One instance per block, used by one thread at a time.
class DataOps::DecryptStream {
 public:
  DecryptStream(DecryptStream&& other) noexcept;
  DecryptStream& operator=(DecryptStream&& other) noexcept;
  DecryptStream(const DecryptStream&) = delete;
  DecryptStream& operator=(const DecryptStream&) = delete;
  ~DecryptStream();

  // False when the cipher failed or more bytes came than the block holds.
  [[nodiscard]] bool Update(ByteView piece, const PieceSink& out);
  // True when the whole block came in and its tag holds.
  [[nodiscard]] bool Finish();

 private:
  friend class DataOps;
  struct State;
  explicit DecryptStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Seal for content that comes in pieces: the block Seal gives for all of it (with its own
// random nonce), handed out as it is made: the 29-byte header first (on the first Update, or
// on Finish for empty content), then ciphertext, then the 16-byte tag on Finish. One instance
// per block, used by one thread at a time.
class DataOps::SealStream {
 public:
  SealStream(SealStream&& other) noexcept;
  SealStream& operator=(SealStream&& other) noexcept;
  SealStream(const SealStream&) = delete;
  SealStream& operator=(const SealStream&) = delete;
  ~SealStream();

  // False when the cipher failed, or after Finish.
  [[nodiscard]] bool Update(ByteView piece, const PieceSink& out);
  // Ends the block: true when the tag was handed out (once).
  [[nodiscard]] bool Finish(const PieceSink& out);

 private:
  friend class DataOps;
  struct State;
  explicit SealStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Compress for content that comes in pieces, with zstd's own worker threads: one frame with
// the content size (announced in advance) in its header, handed out as it is made, so memory
// stays bounded by zstd's jobs whatever the content's size. The frame is the same for any
// number of workers of 1 or more and however the content is cut into pieces, so archives do
// not depend on the processors; it differs from Compress's (which uses no worker), so a caller
// picks one of the two by the content's size alone. Not thread-safe: one instance per thread
// (the workers are its own).
class CompressStream {
 public:
  // workers: zstd's threads, at least 1 (0 is taken as 1).
  CompressStream(std::uint64_t contentSize, int level, unsigned workers);
  ~CompressStream();
  CompressStream(const CompressStream&) = delete;
  CompressStream& operator=(const CompressStream&) = delete;

  // False once compression failed or more bytes came than announced; the stream stays failed.
  [[nodiscard]] bool Update(ByteView piece, const PieceSink& out);
  // After the last piece: true when exactly the announced bytes came in and the frame is
  // complete.
  [[nodiscard]] bool Finish(const PieceSink& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Decompress for a frame that comes in pieces: the same frames are accepted and refused (the
// output bound, a damaged frame, bytes after the frame, a frame cut short), and the content is
// handed out as it is decoded, through one reused buffer, so memory stays bounded whatever the
// frame's size or claims. A caller drops everything handed out when Update or Finish answers
// false: that is where Decompress gives an empty block. Not thread-safe: one instance per
// thread.
class DecompressStream {
 public:
  explicit DecompressStream(std::size_t maxOutput = SIZE_MAX);
  ~DecompressStream();
  DecompressStream(const DecompressStream&) = delete;
  DecompressStream& operator=(const DecompressStream&) = delete;

  // Decodes the next piece of the frame. False once the frame is refused; the stream stays
  // failed.
  [[nodiscard]] bool Update(ByteView piece, const PieceSink& out);
  // After the last piece: true when exactly one whole frame within the bound came in. A
  // frame shorter than its longest possible header is decoded only now, into out.
  [[nodiscard]] bool Finish(const PieceSink& out);
  // Starts a new frame with a new bound, keeping the decoder's memory (a thread decoding many
  // small frames allocates once).
  void Restart(std::size_t maxOutput);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Digest over content that comes in pieces: Finish gives what Digest gives for all the pieces
// together. Not thread-safe: one instance per thread.
class DigestStream {
 public:
  DigestStream();
  ~DigestStream();
  DigestStream(const DigestStream&) = delete;
  DigestStream& operator=(const DigestStream&) = delete;

  void Update(ByteView piece);
  // The digest of everything given since construction or the last Finish; starts afresh.
  [[nodiscard]] std::string Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

namespace detail {
// scrypt as the key derivation uses it, exposed for known-answer tests. Empty on failure.
[[nodiscard]] Bytes Scrypt(std::string_view password, ByteView salt, std::uint64_t n,
                           std::uint64_t r, std::uint64_t p, std::size_t length);
}  // namespace detail

}  // namespace tovask
