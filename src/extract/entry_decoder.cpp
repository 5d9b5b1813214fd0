#include "extract/entry_decoder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

#include "archive/format.h"

namespace tovask {
namespace {

// The scheme byte, salt and nonce that open an encrypted block.
constexpr std::size_t kSealedHeader = 29;

// The inverse of EncodeDataBlock for a block that comes in pieces: decrypt (when Encrypted),
// then decompress (when Compressed, bounded by the original size), each stage streaming.
class BlockDecoder {
 public:
  BlockDecoder(DataOps& dataOps, std::uint8_t flags, const std::string& password,
               std::size_t storedSize, std::int32_t originalSize,
               std::optional<DecompressStream>& decompress)
      : dataOps_(dataOps),
        password_(password),
        storedSize_(storedSize),
        encrypted_((flags & EntryFlags::Encrypted) != 0),
        method_((flags & EntryFlags::SecondCipher) != 0 ? 2 : 1) {
    if ((flags & EntryFlags::Compressed) != 0) {
      if (originalSize < 0) {
        failed_ = true;
      } else {
        const auto bound = static_cast<std::size_t>(originalSize);
        if (decompress) {
          decompress->Restart(bound);
        } else {
          decompress.emplace(bound);
        }
        decompress_ = &*decompress;
      }
    }
  }

  bool Update(ByteView piece, const PieceSink& out) {
    if (failed_) return false;
    if (!encrypted_) return Stage2(piece, out);
    if (!decrypt_) {
      const std::size_t take = std::min(piece.size(), kSealedHeader - header_.size());
      header_.insert(header_.end(), piece.begin(), piece.begin() + take);
      piece = piece.subspan(take);
      if (header_.size() < kSealedHeader) return true;
      decrypt_ = dataOps_.BeginDecrypt(header_, storedSize_, password_, method_);
      if (!decrypt_) return Fail();
    }
    if (!decrypt_->Update(piece, [&](ByteView plain) { (void)Stage2(plain, out); })) return Fail();
    return !failed_;
  }

  bool Finish(const PieceSink& out) {
    if (failed_) return false;
    if (encrypted_ && (!decrypt_ || !decrypt_->Finish())) return Fail();
    if (decompress_ && !decompress_->Finish(out)) return Fail();
    return true;
  }

 private:
  bool Fail() {
    failed_ = true;
    return false;
  }

  // After decryption: decompress, or hand the bytes out as they are.
  bool Stage2(ByteView bytes, const PieceSink& out) {
    if (failed_) return false;
    if (!decompress_) {
      out(bytes);
      return true;
    }
    if (!decompress_->Update(bytes, out)) return Fail();
    return true;
  }

  DataOps& dataOps_;
  const std::string& password_;
  const std::size_t storedSize_;
  const bool encrypted_;
  const int method_;
  Bytes header_;
  std::optional<DataOps::DecryptStream> decrypt_;
  DecompressStream* decompress_ = nullptr;  // the scratch's, when the block is compressed
  bool failed_ = false;
};

// Where entry i's block starts in the archive, when its first length bytes lie within the
// file (length is at most the stored size); nullopt for a record pointing elsewhere.
std::optional<std::int64_t> BlockStart(const ArchiveSource& archive, const ArchiveRecords& index,
                                       std::size_t i, std::int64_t length) {
  const ArchiveEntry& entry = index.entries[i];
  const std::int64_t offset = index.dataAreaStart + entry.dataOffset;
  const auto fileSize = static_cast<std::int64_t>(archive.size);
  if (entry.dataOffset < 0 || index.dataAreaStart < 0 || length < 0 || length > entry.storedSize ||
      offset > fileSize || length > fileSize - offset) {
    return std::nullopt;
  }
  return offset;
}

// One entry's content checked as it comes: decoded, digested, counted, handed out.
class EntryVerifier {
 public:
  struct Stop {};  // thrown out of the decoders when keepGoing answers false

  EntryVerifier(DataOps& dataOps, const ArchiveEntry& entry, const std::string& password,
                const PieceSink& out, const std::function<bool()>& keepGoing,
                DecodeScratch& scratch)
      : dataOps_(dataOps),
        entry_(entry),
        out_(out),
        keepGoing_(keepGoing),
        scratch_(scratch),
        decoder_(dataOps, entry.flags, password, static_cast<std::size_t>(entry.storedSize),
                 entry.originalSize, scratch.decompress) {
    if (scratch_.digestUsed) (void)scratch_.digest.Finish();
    scratch_.digestUsed = true;
  }

  // The next stored piece. A block found undecodable is still read to its end by the caller:
  // a read failure further on is reported as such, as when the block was read whole.
  void Update(ByteView stored) {
    if (decoded_ && !decoder_.Update(stored, content_)) decoded_ = false;
  }

  [[nodiscard]] EntryDecodeResult Finish() {
    if (decoded_ && !decoder_.Finish(content_)) decoded_ = false;
    EntryDecodeResult result;
    std::string md5;
    if (decoded_) {
      md5 = scratch_.digest.Finish();
    } else {
      (void)scratch_.digest.Finish();
      result.decodedEmpty = true;
      length_ = 0;
      md5 = dataOps_.Digest({});
    }
    scratch_.digestUsed = false;
    const std::int32_t originalSize = entry_.originalSize;
    if (md5 != entry_.md5Text) {
      result.check = EntryCheck::DigestMismatch;
    } else if (originalSize < 0 || length_ != static_cast<std::uint64_t>(originalSize)) {
      result.check = EntryCheck::LengthMismatch;
    } else {
      result.check = EntryCheck::Ok;
    }
    return result;
  }

 private:
  DataOps& dataOps_;
  const ArchiveEntry& entry_;
  const PieceSink& out_;
  const std::function<bool()>& keepGoing_;
  DecodeScratch& scratch_;
  BlockDecoder decoder_;
  bool decoded_ = true;
  std::uint64_t length_ = 0;
  // A block that inflates far beyond its stored size (a hostile one claims up to 2 GiB from a
  // few KiB) is one stored piece: keepGoing is also asked after each kDecodePiece of output.
  std::uint64_t sinceAsked_ = 0;
  const PieceSink content_ = [this](ByteView piece) {
    sinceAsked_ += piece.size();
    if (sinceAsked_ >= kDecodePiece && keepGoing_) {
      sinceAsked_ = 0;
      if (!keepGoing_()) throw Stop{};
    }
    scratch_.digest.Update(piece);
    length_ += piece.size();
    out_(piece);
  };
};

}  // namespace

EntryDecodeResult DecodeEntryData(DataOps& dataOps, const ArchiveSource& archive,
                                  const ArchiveRecords& index, std::size_t i,
                                  const std::string& password, const PieceSink& out,
                                  const std::function<bool()>& keepGoing, DecodeScratch& scratch) {
  EntryDecodeResult result;
  const ArchiveEntry& entry = index.entries[i];
  const std::int64_t size = entry.storedSize;
  const std::optional<std::int64_t> start = BlockStart(archive, index, i, size);
  if (!start) return result;  // ReadFailed
  const std::int64_t offset = *start;
  Bytes& readBuffer = scratch.readBuffer;
  std::uint64_t done = 0;
  const auto total = static_cast<std::uint64_t>(size);
  try {
    EntryVerifier verifier(dataOps, entry, password, out, keepGoing, scratch);
    while (done < total) {
      if (done > 0 && keepGoing && !keepGoing()) throw EntryVerifier::Stop{};
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(kDecodePiece, total - done));
      if (readBuffer.size() < want) readBuffer.resize(want);
      const std::optional<std::size_t> got =
          archive.file->ReadAt(static_cast<std::uint64_t>(offset) + done, readBuffer.data(), want);
      if (!got || *got != want) return result;  // ReadFailed
      done += want;
      verifier.Update(ByteView(readBuffer.data(), want));
    }
    return verifier.Finish();
  } catch (const EntryVerifier::Stop&) {
    result.check = EntryCheck::Stopped;
    return result;
  }
}

void DecodeEntryRun(DataOps& dataOps, const ArchiveSource& archive, const ArchiveRecords& index,
                    std::size_t first, std::size_t count, const std::string& password,
                    const std::function<void(std::size_t, ByteView)>& out,
                    std::vector<EntryDecodeResult>& results, DecodeScratch& scratch) {
  results.assign(count, EntryDecodeResult{});
  const std::function<bool()> noStop;
  std::size_t k = 0;
  while (k < count) {
    // The longest run from entry first + k whose blocks follow one another within the file
    // and fit one read together.
    std::size_t end = k;
    std::uint64_t spanStart = 0;
    std::uint64_t spanEnd = 0;
    while (end < count) {
      const ArchiveEntry& entry = index.entries[first + end];
      const std::optional<std::int64_t> start =
          BlockStart(archive, index, first + end, entry.storedSize);
      if (!start) break;
      const auto blockStart = static_cast<std::uint64_t>(*start);
      const std::uint64_t blockEnd = blockStart + static_cast<std::uint64_t>(entry.storedSize);
      if (end == k) {
        spanStart = blockStart;
      } else if (blockStart != spanEnd) {
        break;
      }
      if (blockEnd - spanStart > kDecodePiece) break;
      spanEnd = blockEnd;
      ++end;
    }
    if (end == k) {
      // Alone: a large block, or one outside the file (ReadFailed).
      const std::size_t i = first + k;
      const PieceSink one = [&](ByteView piece) { out(i, piece); };
      results[k] = DecodeEntryData(dataOps, archive, index, i, password, one, noStop, scratch);
      ++k;
      continue;
    }
    const auto want = static_cast<std::size_t>(spanEnd - spanStart);
    Bytes& readBuffer = scratch.readBuffer;
    if (readBuffer.size() < want) readBuffer.resize(want);
    const std::optional<std::size_t> got = archive.file->ReadAt(spanStart, readBuffer.data(), want);
    if (!got || *got != want) {
      // Told entry by entry, as reading each alone would tell it.
      for (; k < end; ++k) {
        const std::size_t i = first + k;
        const PieceSink one = [&](ByteView piece) { out(i, piece); };
        results[k] = DecodeEntryData(dataOps, archive, index, i, password, one, noStop, scratch);
      }
      continue;
    }
    std::size_t at = 0;
    for (; k < end; ++k) {
      const std::size_t i = first + k;
      const ArchiveEntry& entry = index.entries[i];
      const auto stored = static_cast<std::size_t>(entry.storedSize);
      const PieceSink one = [&](ByteView piece) { out(i, piece); };
      EntryVerifier verifier(dataOps, entry, password, one, noStop, scratch);
      if (stored > 0) verifier.Update(ByteView(readBuffer.data() + at, stored));
      results[k] = verifier.Finish();
      at += stored;
    }
  }
}

namespace {

// The hand-over between the three threads of DecodeEntryPipelined: a ring of pieces, each
// free again once both the writer (the calling thread) and the digest have passed it.
class PieceRing {
 public:
  // Decoder: appends bytes to the piece being filled, handing it over once full. False when
  // the run is stopping.
  bool Append(ByteView bytes) {
    while (!bytes.empty()) {
      if (!filling_ && !Reserve()) return false;
      const std::size_t take = std::min(bytes.size(), kDecodePiece - filling_->size());
      filling_->insert(filling_->end(), bytes.begin(), bytes.begin() + take);
      bytes = bytes.subspan(take);
      if (filling_->size() == kDecodePiece) Publish();
    }
    return !Stopping();
  }

  // Decoder: hands over the piece being filled, even a short or an empty one. False when the
  // run is stopping.
  bool Flush() {
    if (!filling_ && !Reserve()) return false;
    Publish();
    return true;
  }
  // Decoder: how many pieces it handed over so far.
  [[nodiscard]] std::size_t published() const { return publishedByDecoder_; }

  // Decoder: the last piece is handed over and the outcome told.
  void Finish(bool readFailed, bool decoded) {
    if (filling_ && !filling_->empty()) Publish();
    const std::lock_guard lock(mutex_);
    readFailed_ = readFailed;
    decoded_ = decoded;
    finished_ = true;
    changed_.notify_all();
  }

  // Writer or digest: the next piece (null once there is none: finished or stopping). Done
  // with it at the next call or at Leave.
  const Bytes* Next(bool digest) {
    std::unique_lock lock(mutex_);
    std::size_t& position = digest ? digested_ : written_;
    if (holding(digest)) {
      ++position;
      holding(digest) = false;
      changed_.notify_all();
    }
    changed_.wait(lock, [&] { return stop_ || position < produced_ || finished_; });
    if (stop_ || position == produced_) return nullptr;
    holding(digest) = true;
    return &pieces_[position % kPipelinePieces];
  }

  void Stop() {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }

  [[nodiscard]] bool Stopping() const {
    const std::lock_guard lock(mutex_);
    return stop_;
  }
  [[nodiscard]] bool readFailed() const { return readFailed_; }  // after Finish and the join
  [[nodiscard]] bool decoded() const { return decoded_; }

 private:
  // Decoder: waits for a free piece to fill. False when the run is stopping.
  bool Reserve() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return stop_ || produced_ - std::min(written_, digested_) < kPipelinePieces;
    });
    if (stop_) return false;
    filling_ = &pieces_[produced_ % kPipelinePieces];
    filling_->clear();
    return true;
  }

  void Publish() {
    ++publishedByDecoder_;
    const std::lock_guard lock(mutex_);
    ++produced_;
    filling_ = nullptr;
    changed_.notify_all();
  }
  bool& holding(bool digest) { return digest ? digestHolds_ : writerHolds_; }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::array<Bytes, kPipelinePieces> pieces_;
  Bytes* filling_ = nullptr;  // the decoder's, outside the lock
  std::size_t publishedByDecoder_ = 0;  // the decoder's count of produced_, outside the lock
  std::size_t produced_ = 0;
  std::size_t written_ = 0;
  std::size_t digested_ = 0;
  bool writerHolds_ = false;
  bool digestHolds_ = false;
  bool finished_ = false;
  bool stop_ = false;
  bool readFailed_ = false;
  bool decoded_ = true;
};

}  // namespace

EntryDecodeResult DecodeEntryPipelined(DataOps& dataOps, const ArchiveSource& archive,
                                       const ArchiveRecords& index, std::size_t i,
                                       const std::string& password, const PieceSink& out,
                                       const std::function<bool()>& keepGoing) {
  EntryDecodeResult result;
  const ArchiveEntry& entry = index.entries[i];
  const std::int64_t size = entry.storedSize;
  const std::optional<std::int64_t> start = BlockStart(archive, index, i, size);
  if (!start) return result;  // ReadFailed

  PieceRing ring;
  std::exception_ptr failure;
  std::string md5;
  std::uint64_t length = 0;
  std::thread decoder([&] {
    std::optional<DecompressStream> decompress;
    BlockDecoder block(dataOps, entry.flags, password, static_cast<std::size_t>(size),
                       entry.originalSize, decompress);
    bool decoded = true;
    const PieceSink content = [&](ByteView piece) {
      if (!ring.Append(piece)) throw EntryVerifier::Stop{};
    };
    Bytes readBuffer;
    std::uint64_t done = 0;
    const auto total = static_cast<std::uint64_t>(size);
    try {
      while (done < total) {
        if (ring.Stopping()) return ring.Finish(false, false);
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kDecodePiece, total - done));
        if (readBuffer.size() < want) readBuffer.resize(want);
        const std::optional<std::size_t> got = archive.file->ReadAt(
            static_cast<std::uint64_t>(*start) + done, readBuffer.data(), want);
        if (!got || *got != want) return ring.Finish(true, false);
        done += want;
        const std::size_t before = ring.published();
        if (decoded && !block.Update(ByteView(readBuffer.data(), want), content)) decoded = false;
        // Something reaches the writer after each stored piece, so that it can ask whether
        // to go on also while a block yields little or nothing.
        if (ring.published() == before && !ring.Flush()) throw EntryVerifier::Stop{};
      }
      if (decoded && !block.Finish(content)) decoded = false;
    } catch (const EntryVerifier::Stop&) {
      decoded = false;
    } catch (...) {
      // Out of memory and the like: told on the calling thread, as without helpers.
      failure = std::current_exception();
      decoded = false;
    }
    ring.Finish(false, decoded);
  });
  std::thread digester([&] {
    DigestStream digest;
    while (const Bytes* piece = ring.Next(true)) {
      digest.Update(ByteView(piece->data(), piece->size()));
      length += piece->size();
    }
    md5 = digest.Finish();
  });
  bool stopped = false;
  try {
    bool first = true;
    while (const Bytes* piece = ring.Next(false)) {
      if (!first && keepGoing && !keepGoing()) {
        stopped = true;
        break;
      }
      first = false;
      if (!piece->empty()) out(ByteView(piece->data(), piece->size()));
    }
  } catch (...) {
    ring.Stop();
    decoder.join();
    digester.join();
    throw;
  }
  if (stopped) ring.Stop();
  decoder.join();
  digester.join();
  if (failure) std::rethrow_exception(failure);
  if (stopped) {
    result.check = EntryCheck::Stopped;
    return result;
  }
  if (ring.readFailed()) return result;  // ReadFailed
  if (!ring.decoded()) {
    result.decodedEmpty = true;
    length = 0;
    md5 = dataOps.Digest({});
  }
  if (md5 != entry.md5Text) {
    result.check = EntryCheck::DigestMismatch;
  } else if (entry.originalSize < 0 || length != static_cast<std::uint64_t>(entry.originalSize)) {
    result.check = EntryCheck::LengthMismatch;
  } else {
    result.check = EntryCheck::Ok;
  }
  return result;
}

std::optional<std::size_t> CountKeysNeeded(const ArchiveSource& archive,
                                           const ArchiveRecords& index,
                                           const std::function<bool(std::size_t)>& wanted,
                                           std::size_t stopAbove) {
  using KeyChoice = std::array<std::uint8_t, DataOps::kKeyChoiceSize>;
  std::set<KeyChoice> choices;
  KeyChoice choice{};
  for (std::size_t i = 0; i < index.size(); ++i) {
    if ((index.entries[i].flags & EntryFlags::Encrypted) == 0 || !wanted(i)) continue;
    const std::optional<std::int64_t> start =
        BlockStart(archive, index, i, static_cast<std::int64_t>(choice.size()));
    if (!start) continue;
    const std::optional<std::size_t> got =
        archive.file->ReadAt(static_cast<std::uint64_t>(*start), choice.data(), choice.size());
    if (!got) return std::nullopt;
    if (*got != choice.size()) continue;
    choices.insert(choice);
    if (choices.size() > stopAbove) break;
  }
  return choices.size();
}

}  // namespace tovask
