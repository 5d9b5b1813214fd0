#include "archive/reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/entry_names.h"
#include "archive/format.h"
#include "core/display_text.h"
#include "core/little_endian.h"
#include "core/message_codes.h"
#include "core/messages.h"
#include "platform/file_handle.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace tovask {
namespace {

// The header text is searched for its 0x00 in pieces of this size, so a file without one
// costs no more memory than the file itself.
constexpr std::size_t kHeaderChunk = 4096;

// Message 52 repeats the header text up to this many characters (then "…"): a header of a
// mebibyte would otherwise make an error line of a mebibyte.
constexpr std::size_t kShownHeaderCharacters = 40;

// The index region (lengths and compressed records) is read ahead in pieces of this size:
// 100,000 records cost a few reads instead of two per record. Reading ahead stops at the end
// of the file, so what is read is bounded by the file, never by a claimed length.
constexpr std::size_t kIndexPiece = std::size_t{1} << 20;

// Where one index block lies: bytes [offset, offset + length) of one piece as read.
struct IndexSpan {
  std::size_t piece = 0;
  std::size_t offset = 0;
  std::size_t length = 0;
  // File position of the block's length field.
  std::uint64_t fileOffset = 0;
};

// Decoded records may hold texts far longer than their compressed index blocks. Their total
// is held to this multiple of the file size (plus a fixed allowance for a few long names in a
// small archive), so a small hostile file cannot make the index grow without bound. Real
// records are a few hundred bytes and never come near it.
constexpr std::uint64_t kRecordGrowthFactor = 64;
constexpr std::uint64_t kRecordAllowance = std::uint64_t{16} << 20;

// Why a step failed; the message is recorded once, by the caller, with the path.
enum class Failure {
  None,
  Unreadable,  // 2: open, lock, size or an I/O error
  Damaged,     // 53
  EndsEarly,   // 54
};

// Loads into an index (rows with blocks, as options.mode says) or into records (no blocks;
// options.mode is not read): exactly one of the two is given.
class Loader {
 public:
  Loader(AppContext& context, ArchiveIndex* index, ArchiveRecords* records, const std::string& path,
         const LoadOptions& options)
      : context_(context),
        index_(index),
        records_(records),
        dataAreaStart_(index != nullptr ? index->dataAreaStart : records->dataAreaStart),
        path_(path),
        options_(options) {}

  Status Run() {
    if (!platform::IsAbsolutePath(path_)) return {ErrorCode::PathNotAbsolute, {UpperPath()}};
    std::optional<ArchiveLock> ownLock;
    ArchiveLock* lock = options_.lock;
    if (lock == nullptr) {
      if (Status held =
              ArchiveLock::Acquire(path_, ArchiveLock::Purpose::Read, ErrorCode::ReadFile, ownLock);
          !held) {
        return held;
      }
      lock = &*ownLock;
    }
    if (!lock->exists()) return Fail(Failure::Unreadable);
    file_ = &lock->file();
    // A caller's hold may have been read through before; an own one is fresh.
    if (options_.lock != nullptr && !file_->Seek(0)) return Fail(Failure::Unreadable);
    return Load();  // an own hold ends here; a caller's stays
  }

 private:
  [[nodiscard]] MessageArg UpperPath() const { return InUpperCase(path_); }

  // Blocks and the data area are kept as places while the caller holds the file; a load that
  // holds it itself reads their bytes, since the file closes with the load.
  [[nodiscard]] bool KeepsPlaces() const { return options_.lock != nullptr; }

  [[nodiscard]] Status Fail(Failure failure) const {
    switch (failure) {
      case Failure::Unreadable:
        return {ErrorCode::ReadFile, {UpperPath()}};
      case Failure::Damaged:
        return {ErrorCode::Damaged, {UpperPath()}};
      case Failure::EndsEarly:
        return {ErrorCode::EndedEarly, {UpperPath()}};
      case Failure::None:
        break;
    }
    return {};
  }

  // Reads exactly count bytes at the current position into out. The caller has checked that
  // they lie inside the file, so a short read means the file shrank meanwhile.
  Failure ReadExactly(std::size_t count, Bytes& out, Failure shortRead) {
    auto bytes = file_->Read(count);
    if (!bytes) return Failure::Unreadable;
    if (bytes->size() != count) return shortRead;
    out = std::move(*bytes);
    position_ += count;
    return Failure::None;
  }

  [[nodiscard]] std::uint64_t Remaining() const {
    return position_ <= fileSize_ ? fileSize_ - position_ : 0;
  }

  Status Load() {
    const auto size = file_->Size();
    if (!size) return Fail(Failure::Unreadable);
    fileSize_ = *size;

    std::string headerText;
    std::int32_t count = 0;
    if (const Failure f = ReadHeader(headerText, count); f != Failure::None) return Fail(f);
    if (Status header = CheckHeader(headerText); !header) return header;
    if (count <= 0) return Fail(Failure::Damaged);

    std::vector<IndexSpan> blocks;
    indexStart_ = position_;
    if (const Failure f = ReadIndexBlocks(count, blocks); f != Failure::None) return Fail(f);
    dataAreaStart_ = static_cast<std::int64_t>(position_);
    if (index_ != nullptr && KeepsPlaces()) {
      index_->loadedRecords = BytePlace{file_, static_cast<std::int64_t>(indexStart_),
                                        dataAreaStart_ - static_cast<std::int64_t>(indexStart_)};
    }

    if (index_ != nullptr && options_.mode == LoadMode::WithDataArea) {
      const auto length = static_cast<std::int64_t>(Remaining());
      if (KeepsPlaces()) {
        index_->dataArea = ByteSource::Placed(*file_, static_cast<std::int64_t>(position_), length);
      } else {
        // The index was read ahead past its end.
        if (!file_->Seek(position_)) return Fail(Failure::Unreadable);
        Bytes area;
        if (const Failure f =
                ReadExactly(static_cast<std::size_t>(length), area, Failure::EndsEarly);
            f != Failure::None) {
          return Fail(f);
        }
        index_->dataArea = ByteSource::Held(std::move(area));
      }
    }
    return DecodeEntries(blocks);
  }

  // The header text up to its 0x00 and the entry count after it. The file ending anywhere
  // before the last byte of the count is damage (53).
  Failure ReadHeader(std::string& headerText, std::int32_t& count) {
    for (;;) {
      if (Remaining() == 0) return Failure::Damaged;
      const auto piece =
          static_cast<std::size_t>(std::min<std::uint64_t>(kHeaderChunk, Remaining()));
      auto bytes = file_->Read(piece);
      if (!bytes) return Failure::Unreadable;
      if (bytes->empty()) return Failure::Damaged;
      const auto zero = std::find(bytes->begin(), bytes->end(), kHeaderTerminator);
      headerText.append(bytes->begin(), zero);
      if (zero != bytes->end()) {
        position_ = headerText.size() + 1;
        break;
      }
      position_ += bytes->size();
    }
    if (Remaining() < kCountFieldSize) return Failure::Damaged;
    if (!file_->Seek(position_)) return Failure::Unreadable;
    Bytes countBytes;
    if (const Failure f = ReadExactly(kCountFieldSize, countBytes, Failure::Damaged);
        f != Failure::None) {
      return f;
    }
    count = little_endian::Read<std::int32_t>(countBytes);
    return Failure::None;
  }

  // 51 when the text does not start with the magic, 52 when its version field differs.
  [[nodiscard]] Status CheckHeader(const std::string& headerText) const {
    const std::string magic(kArchiveMagic);
    if (headerText.size() < magic.size() || headerText.compare(0, magic.size(), magic) != 0) {
      return {ErrorCode::NotArchive, {UpperPath(), magic}};
    }
    std::string_view field(headerText);
    if (field.size() > kVersionFieldWidth) field.remove_prefix(field.size() - kVersionFieldWidth);
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    if (field != kFormatVersion) {
      // The header text may be as long as the file; the message shows its start.
      return {ErrorCode::WrongVersion,
              {UpperPath(), ShortenedForDisplay(headerText, kShownHeaderCharacters),
               magic + std::string(kFormatVersion)}};
    }
    return {};
  }

  // count index blocks, each a length and that many bytes, as spans of pieces_. Every length
  // is checked against what is left of the file before its bytes are taken, and a count that
  // could not fit even with empty blocks is refused before anything is allocated.
  Failure ReadIndexBlocks(std::int32_t count, std::vector<IndexSpan>& blocks) {
    if (static_cast<std::uint64_t>(count) > Remaining() / kLengthFieldSize) {
      return Failure::Damaged;
    }
    // No reserve from the count: the list grows with the blocks actually read.
    for (std::int32_t i = 0; i < count; ++i) {
      if (Remaining() < kLengthFieldSize) return Failure::Damaged;
      const std::uint64_t fileOffset = position_;
      IndexSpan field;
      if (const Failure f = TakeIndexBytes(kLengthFieldSize, field); f != Failure::None) return f;
      const std::int32_t length = little_endian::Read<std::int32_t>(SpanBytes(field));
      if (length < 0 || static_cast<std::uint64_t>(length) > Remaining()) return Failure::Damaged;
      IndexSpan block;
      if (const Failure f = TakeIndexBytes(static_cast<std::size_t>(length), block);
          f != Failure::None) {
        return f;
      }
      block.fileOffset = fileOffset;
      blocks.push_back(block);
    }
    return Failure::None;
  }

  // Takes the next count bytes of the index region (inside the file: the caller has checked),
  // reading the next piece when the last one does not hold them. Bytes that straddle two
  // pieces are joined into a piece of their own, so every span lies in one piece and only
  // such straddling fields and blocks are ever copied. A short read means the file shrank
  // meanwhile (53).
  Failure TakeIndexBytes(std::size_t count, IndexSpan& span) {
    const std::size_t rest = pieces_.empty() ? 0 : pieces_.back().size() - pieceUsed_;
    if (pieces_.empty() || rest < count) {
      // The file has been read up to position_ + rest.
      const std::uint64_t readTo = position_ + rest;
      const std::uint64_t fileLeft = readTo < fileSize_ ? fileSize_ - readTo : 0;
      const std::size_t missing = count - rest;
      const auto wanted = static_cast<std::size_t>(
          std::min<std::uint64_t>(fileLeft, std::max(missing, kIndexPiece)));
      auto bytes = file_->Read(wanted);
      if (!bytes) return Failure::Unreadable;
      if (bytes->size() < missing) return Failure::Damaged;
      if (rest > 0) {
        Bytes joined;
        joined.reserve(count);
        joined.assign(pieces_.back().end() - static_cast<std::ptrdiff_t>(rest),
                      pieces_.back().end());
        joined.insert(joined.end(), bytes->begin(),
                      bytes->begin() + static_cast<std::ptrdiff_t>(missing));
        pieces_.push_back(std::move(joined));
        span = {pieces_.size() - 1, 0, count};
        pieces_.push_back(std::move(*bytes));
        pieceUsed_ = missing;
        position_ += count;
        return Failure::None;
      }
      pieces_.push_back(std::move(*bytes));
      pieceUsed_ = 0;
    }
    span = {pieces_.size() - 1, pieceUsed_, count};
    pieceUsed_ += count;
    position_ += count;
    return Failure::None;
  }

  ByteView SpanBytes(const IndexSpan& span) const {
    return ByteView(pieces_[span.piece]).subspan(span.offset, span.length);
  }

  Status DecodeEntries(const std::vector<IndexSpan>& blocks) {
    const EntryNameSet excluded(options_.exclusions);

    const auto total = static_cast<std::int64_t>(blocks.size());
    const std::uint64_t recordBudget = kRecordGrowthFactor * fileSize_ + kRecordAllowance;
    std::uint64_t recordBytes = 0;
    // Stored blocks of a sound archive never overlap, so together they fit in the data area;
    // holding them to that keeps blocks that all claim the same bytes from multiplying memory.
    const std::uint64_t dataAreaSize = fileSize_ - static_cast<std::uint64_t>(dataAreaStart_);
    std::uint64_t blockBytes = 0;

    // Every block was read from the file (at least its length field), so this is bounded by
    // the file: a few dozen bytes per entry, well inside the records' budget.
    if (records_ != nullptr) {
      records_->entries.reserve(blocks.size());
    } else {
      index_->entries.reserve(blocks.size() + options_.spareRows);
    }
    // Where each non-empty block lies, excluded entries' too: 8 bytes a record, checked for
    // overlaps once all are known.
    std::vector<std::pair<std::int32_t, std::int32_t>> blockSpans;
    blockSpans.reserve(blocks.size());
    for (std::int64_t i = 1; i <= total; ++i) {
      if (options_.sink != nullptr) {
        const std::int64_t percent = i * options_.progressSpan / total + options_.progressBase;
        const std::string text = TitleText(context_, TitleCode::ReadingData,
                                           {std::to_string(i) + "/" + std::to_string(total)});
        if (!options_.sink->Report(static_cast<int>(percent), text)) return ErrorCode::Interrupted;
      }

      const IndexSpan& span = blocks[static_cast<std::size_t>(i - 1)];
      const ByteView record = RecordOf(SpanBytes(span));
      recordBytes += record.size();
      if (record.empty() || recordBytes > recordBudget) return Fail(Failure::Damaged);
      std::optional<ArchiveEntry> entry = DecodeEntryRecord(record);
      if (!entry) return Fail(Failure::Damaged);
      if (entry->storedSize > 0) blockSpans.emplace_back(entry->dataOffset, entry->storedSize);

      if (!excluded.empty() && excluded.Contains(entry->path)) continue;
      if (records_ != nullptr) {
        records_->entries.push_back(std::move(*entry));
        continue;
      }
      IndexEntry& row = index_->entries.emplace_back();
      static_cast<ArchiveEntry&>(row) = std::move(*entry);
      if (index_->loadedRecords) {
        row.recordAt = static_cast<std::int64_t>(span.fileOffset - indexStart_);
        row.recordLength = static_cast<std::uint32_t>(kLengthFieldSize + span.length);
      }
      if (options_.mode == LoadMode::WithBlocks) {
        if (const Failure f = TakeStoredBlock(row, dataAreaSize, blockBytes); f != Failure::None) {
          return Fail(f);
        }
      }
    }
    if (BlocksOverlap(blockSpans)) return Fail(Failure::Damaged);
    return {};
  }

  // The record a frame holds: most frames store it raw (read in place); the others go through
  // the one decoder kept for all records, whose view lives until the next call.
  ByteView RecordOf(ByteView frame) {
    if (const std::optional<ByteView> raw = RawFrameContent(frame, kMaxRecordSize)) return *raw;
    return context_.dataOps.DecompressReused(frame, kMaxRecordSize);
  }

  // Whether two of the (offset, size) spans share a byte. The writer lays every block out on
  // its own, so shared bytes are a crafted index: ten records naming one block would make an
  // extraction write ten times what the archive holds. Empty blocks are not in the list (they
  // may share an offset with anything).
  [[nodiscard]] static bool BlocksOverlap(
      std::vector<std::pair<std::int32_t, std::int32_t>>& spans) {
    std::sort(spans.begin(), spans.end());
    std::int64_t end = std::numeric_limits<std::int64_t>::min();
    for (const auto& [offset, size] : spans) {
      if (offset < end) return true;
      end = std::int64_t{offset} + size;
    }
    return false;
  }

  // The stored block of row, which must lie inside the file (54 otherwise): its place, or its
  // bytes read into memory when the load holds the file itself.
  Failure TakeStoredBlock(IndexEntry& row, std::uint64_t dataAreaSize, std::uint64_t& blockBytes) {
    if (row.dataOffset < 0 || row.storedSize < 0) return Failure::EndsEarly;
    const auto start =
        static_cast<std::uint64_t>(dataAreaStart_) + static_cast<std::uint64_t>(row.dataOffset);
    const auto size = static_cast<std::uint64_t>(row.storedSize);
    if (start + size > fileSize_) return Failure::EndsEarly;
    // Also where nothing is read: a writer would copy every block, so blocks that all claim
    // the same bytes must not multiply the new archive either.
    blockBytes += size;
    if (blockBytes > dataAreaSize) return Failure::Damaged;
    if (KeepsPlaces()) {
      row.block = ByteSource::Placed(*file_, static_cast<std::int64_t>(start),
                                     static_cast<std::int64_t>(size));
      return Failure::None;
    }
    if (!file_->Seek(start)) return Failure::EndsEarly;
    auto block = file_->Read(static_cast<std::size_t>(size));
    if (!block) return Failure::Unreadable;
    if (block->size() != size) return Failure::EndsEarly;
    row.block = ByteSource::Held(std::move(*block));
    return Failure::None;
  }

  AppContext& context_;
  ArchiveIndex* index_;
  ArchiveRecords* records_;
  std::int64_t& dataAreaStart_;
  const std::string& path_;
  const LoadOptions& options_;
  platform::File* file_ = nullptr;
  std::uint64_t fileSize_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t indexStart_ = 0;  // file position of the first index block
  // The index region as read, in pieces (plus the joined copies of straddling bytes): the
  // index blocks and, past their end, at most one read-ahead piece of the data area.
  // pieceUsed_ bytes of the last piece have been taken.
  std::vector<Bytes> pieces_;
  std::size_t pieceUsed_ = 0;
};

// Runs the load; on a failure empties what it filled. A failed load is never used; releasing
// what it read keeps a damaged archive from holding memory until the next operation.
template <class Table>
Status LoadInto(Table& table, Loader loader, const std::string& path) {
  table.Clear();
  Status status;
  try {
    status = loader.Run();
  } catch (const std::exception&) {
    // Only memory exhaustion can get here: every size was checked against the file before.
    status = Status(ErrorCode::ReadFile, {InUpperCase(path)});
  }
  if (!status) table.Clear();
  return status;
}

}  // namespace

Status LoadArchiveIndex(AppContext& context, ArchiveIndex& index, const std::string& path,
                        const LoadOptions& options) {
  return LoadInto(index, Loader(context, &index, nullptr, path, options), path);
}

Status LoadArchiveRecords(AppContext& context, ArchiveRecords& records, const std::string& path,
                          const LoadOptions& options) {
  return LoadInto(records, Loader(context, nullptr, &records, path, options), path);
}

}  // namespace tovask
