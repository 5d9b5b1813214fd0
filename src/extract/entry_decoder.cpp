#include "extract/entry_decoder.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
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

// Thrown out of the decoders (which let it through) when keepGoing answers false.
struct Stop {};

// A block that inflates far beyond its stored size (a hostile one claims up to 2 GiB from a
// few KiB) is one stored piece: keepGoing is also asked after each kDecodePiece of output.
class OutputWatch {
 public:
  explicit OutputWatch(const std::function<bool()>& keepGoing) : keepGoing_(keepGoing) {}
  void Count(std::size_t bytes) {
    sinceAsked_ += bytes;
    if (sinceAsked_ >= kDecodePiece && keepGoing_) {
      sinceAsked_ = 0;
      if (!keepGoing_()) throw Stop{};
    }
  }

 private:
  const std::function<bool()>& keepGoing_;
  std::uint64_t sinceAsked_ = 0;
};

// Reads the stored block of size bytes at offset in pieces of kDecodePiece into buffer, each
// handed to take; keepGoing (may be empty) is asked before each piece after the first (Stop
// thrown). False when a read fails or comes short.
bool ReadStoredPieces(const ArchiveSource& archive, std::int64_t offset, std::int64_t size,
                      const std::function<bool()>& keepGoing, Bytes& buffer,
                      const std::function<void(ByteView)>& take) {
  std::uint64_t done = 0;
  const auto total = static_cast<std::uint64_t>(size);
  while (done < total) {
    if (done > 0 && keepGoing && !keepGoing()) throw Stop{};
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kDecodePiece, total - done));
    if (buffer.size() < want) buffer.resize(want);
    const std::optional<std::size_t> got =
        archive.file->ReadAt(static_cast<std::uint64_t>(offset) + done, buffer.data(), want);
    if (!got || *got != want) return false;
    done += want;
    take(ByteView(buffer.data(), want));
  }
  return true;
}

// The verdict on an entry's content, in the order of the checks: its digest (that of empty
// content when the block could not be decoded), then its length.
EntryDecodeResult Judge(DataOps& dataOps, const ArchiveEntry& entry, bool decoded,
                        const std::string& md5, std::uint64_t length) {
  EntryDecodeResult result;
  if (!decoded) {
    result.decodedEmpty = true;
    length = 0;
  }
  if ((decoded ? md5 : dataOps.Digest({})) != entry.md5Text) {
    result.check = EntryCheck::DigestMismatch;
  } else if (entry.originalSize < 0 || length != static_cast<std::uint64_t>(entry.originalSize)) {
    result.check = EntryCheck::LengthMismatch;
  } else {
    result.check = EntryCheck::Ok;
  }
  return result;
}

// One entry's content checked as it comes: decoded, digested, counted, handed out.
class EntryVerifier {
 public:
  EntryVerifier(DataOps& dataOps, const ArchiveEntry& entry, const std::string& password,
                const PieceSink& out, const std::function<bool()>& keepGoing,
                DecodeScratch& scratch)
      : dataOps_(dataOps),
        entry_(entry),
        out_(out),
        watch_(keepGoing),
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
    const std::string md5 = scratch_.digest.Finish();
    scratch_.digestUsed = false;
    return Judge(dataOps_, entry_, decoded_, md5, length_);
  }

 private:
  DataOps& dataOps_;
  const ArchiveEntry& entry_;
  const PieceSink& out_;
  OutputWatch watch_;
  DecodeScratch& scratch_;
  BlockDecoder decoder_;
  bool decoded_ = true;
  std::uint64_t length_ = 0;
  const PieceSink content_ = [this](ByteView piece) {
    watch_.Count(piece.size());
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
  const std::optional<std::int64_t> start = BlockStart(archive, index, i, entry.storedSize);
  if (!start) return result;  // ReadFailed
  try {
    EntryVerifier verifier(dataOps, entry, password, out, keepGoing, scratch);
    if (!ReadStoredPieces(archive, *start, entry.storedSize, keepGoing, scratch.readBuffer,
                          [&](ByteView stored) { verifier.Update(stored); })) {
      return result;  // ReadFailed
    }
    return verifier.Finish();
  } catch (const Stop&) {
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
      // The failure is the first entry's, as when each block is read alone; the others are
      // read alone and tell their own.
      results[k] = EntryDecodeResult{};  // ReadFailed
      for (++k; k < end; ++k) {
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

// The hand-over of content from the decoding thread to the digesting one: a ring of pieces,
// each free again once the digest has passed it.
class PieceRing {
 public:
  // Producer: appends bytes to the piece being filled, handing it over once full. False when
  // the digest has stopped.
  bool Append(ByteView bytes) {
    while (!bytes.empty()) {
      if (!filling_ && !Reserve()) return false;
      const std::size_t take = std::min(bytes.size(), kPipelinePiece - filling_->size());
      filling_->insert(filling_->end(), bytes.begin(), bytes.begin() + take);
      bytes = bytes.subspan(take);
      if (filling_->size() == kPipelinePiece) Publish();
    }
    return true;
  }

  // Producer: the last piece is handed over; nothing more comes.
  void Finish() {
    if (filling_ && !filling_->empty()) Publish();
    const std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }

  // Producer: the run ends early; the digest stops at once (after Finish: nothing changes, the
  // digest takes every piece).
  void Stop() {
    const std::lock_guard lock(mutex_);
    if (finished_) return;
    stop_ = true;
    changed_.notify_all();
  }

  // Digest: the next piece (null once there is none), held until the next call.
  const Bytes* Next() {
    std::unique_lock lock(mutex_);
    if (holding_) {
      ++digested_;
      holding_ = false;
      changed_.notify_all();
    }
    changed_.wait(lock, [&] { return stop_ || digested_ < produced_ || finished_; });
    if (stop_ || digested_ == produced_) return nullptr;
    holding_ = true;
    return &pieces_[digested_ % kPipelinePieces];
  }

 private:
  bool Reserve() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stop_ || produced_ - digested_ < kPipelinePieces; });
    if (stop_) return false;
    filling_ = &pieces_[produced_ % kPipelinePieces];
    filling_->clear();
    return true;
  }

  void Publish() {
    const std::lock_guard lock(mutex_);
    ++produced_;
    filling_ = nullptr;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<Bytes, kPipelinePieces> pieces_;
  Bytes* filling_ = nullptr;  // the producer's, outside the lock
  std::size_t produced_ = 0;
  std::size_t digested_ = 0;
  bool holding_ = false;
  bool finished_ = false;
  bool stop_ = false;
};

}  // namespace

EntryDecodeResult DecodeEntryPipelined(DataOps& dataOps, const ArchiveSource& archive,
                                       const ArchiveRecords& index, std::size_t i,
                                       const std::string& password, const PieceSink& out,
                                       const std::function<bool()>& keepGoing,
                                       DecodeScratch& scratch) {
  EntryDecodeResult result;
  const ArchiveEntry& entry = index.entries[i];
  const std::optional<std::int64_t> start = BlockStart(archive, index, i, entry.storedSize);
  if (!start) return result;  // ReadFailed

  PieceRing ring;
  std::string md5;
  std::thread digester([&] {
    DigestStream digest;
    while (const Bytes* piece = ring.Next()) digest.Update(ByteView(piece->data(), piece->size()));
    md5 = digest.Finish();
  });
  // The helper ends before anything it uses is gone, however this thread leaves.
  struct Join {
    PieceRing& ring;
    std::thread& thread;
    ~Join() {
      ring.Stop();
      thread.join();
    }
  };

  BlockDecoder block(dataOps, entry.flags, password, static_cast<std::size_t>(entry.storedSize),
                     entry.originalSize, scratch.decompress);
  bool decoded = true;
  std::uint64_t length = 0;
  OutputWatch watch(keepGoing);
  const PieceSink content = [&](ByteView piece) {
    watch.Count(piece.size());
    length += piece.size();
    out(piece);
    if (!ring.Append(piece)) throw Stop{};
  };
  {
    const Join join{ring, digester};
    try {
      // A block found undecodable is still read to its end: a read failure further on is
      // reported as such.
      if (!ReadStoredPieces(archive, *start, entry.storedSize, keepGoing, scratch.readBuffer,
                            [&](ByteView stored) {
                              if (decoded && !block.Update(stored, content)) decoded = false;
                            })) {
        return result;  // ReadFailed
      }
      if (decoded && !block.Finish(content)) decoded = false;
    } catch (const Stop&) {
      result.check = EntryCheck::Stopped;
      return result;
    }
    ring.Finish();
  }
  return Judge(dataOps, entry, decoded, md5, length);
}

std::optional<std::vector<DataOps::KeyChoice>> KeyChoicesNeeded(
    const ArchiveSource& archive, const ArchiveRecords& index,
    const std::function<bool(std::size_t)>& wanted, std::size_t stopAbove) {
  using KeyChoice = DataOps::KeyChoice;
  std::set<KeyChoice> seen;
  std::vector<KeyChoice> choices;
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
    if (seen.insert(choice).second) choices.push_back(choice);
    if (choices.size() > stopAbove) break;
  }
  return choices;
}

}  // namespace tovask
