#include "archive/writer.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/format.h"
#include "core/data_ops.h"
#include "core/little_endian.h"
#include "core/message_codes.h"
#include "core/messages.h"
#include "core/ordered_work.h"
#include "platform/file_handle.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace tovask {
namespace {

class Writer {
 public:
  Writer(AppContext& context, ArchiveIndex& index, const std::string& path,
         const WriteOptions& options, Status& log)
      : context_(context), index_(index), path_(path), options_(options), log_(log) {}

  ~Writer() { RemoveTemporary(); }

  bool Run() {
    if (!platform::IsAbsolutePath(path_)) {
      log_.Add(ErrorCode::PathNotAbsolute, {InUpperCase(path_)});
      return false;
    }
    if (!CheckSizes()) return false;
    std::optional<ArchiveLock> ownLock;
    ArchiveLock* lock = options_.lock;
    if (lock == nullptr) {
      if (Status held = ArchiveLock::Acquire(path_, ArchiveLock::Purpose::Change,
                                             ErrorCode::ReplaceFile, ownLock);
          !held) {
        log_.Add(std::move(held));
        return false;
      }
      lock = &*ownLock;
    }
    if (lock->exists() && !OwnerMayWrite()) {
      log_.Add(ErrorCode::ReplaceFile, {InUpperCase(path_)});
      return false;
    }

    Bytes head;
    if (!BuildHead(head)) return false;

    bool ok = WriteTemporary(head);
    if (interrupted_) return false;

    if (options_.sink != nullptr &&
        !options_.sink->Report(options_.progressBase + options_.progressSpan,
                               TitleText(context_, TitleCode::CompressionDone))) {
      // The last chance to stop: nothing has replaced the archive yet.
      if (ok) {
        log_.Add(ErrorCode::Interrupted);
        return false;
      }
    }
    if (!ok) {
      log_.Add(ErrorCode::WriteData);
      return false;
    }
    if (!Publish(*lock)) return false;
    tempPath_.clear();  // it is the archive now
    return true;
  }

 private:
  [[nodiscard]] std::size_t Count() const { return index_.entries.size(); }

  // Every size and offset must fit the 32-bit fields, checked before anything exists on disk.
  bool CheckSizes() {
    if (index_.dataArea) {
      if (index_.dataArea->size() > kMaxFieldValue) return TooLarge();
      for (const IndexEntry& row : index_.entries) {
        if (std::int64_t{row.dataOffset} + std::int64_t{row.storedSize} > kMaxFieldValue) {
          return TooLarge();
        }
      }
      return true;
    }
    std::int64_t offset = 0;
    for (const IndexEntry& row : index_.entries) {
      if (row.block.size() > kMaxFieldValue) return TooLarge();
      // The stored size goes into the record, the block into the data area: if they differ
      // (a row loaded without its block), every later offset points at the wrong bytes.
      if (row.storedSize != row.block.size()) {
        log_.Add(ErrorCode::InternalLogic, {"1012"});
        return false;
      }
      offset += row.storedSize;
      if (offset > kMaxFieldValue) return TooLarge();
    }
    return true;
  }

  // Whether the archive (the file a link at path names) may be changed: an archive whose owner
  // write bit is clear is read-only for everyone. Judged by the bits, not by access(2), since
  // the rename that replaces the file needs only the folder's permission, and root passes any
  // permission check.
  [[nodiscard]] bool OwnerMayWrite() const {
    const std::optional<platform::FileInfo> info = platform::StatPath(path_);
    return !info || info->ownerWritable;
  }

  // Puts the finished temporary file in place of the archive. An archive that existed when the
  // hold began is still the one held and is replaced; where there was none, the new file is
  // placed only if no other program has created one meanwhile.
  bool Publish(const ArchiveLock& lock) {
    if (lock.exists()) {
      if (platform::ReplaceWith(tempPath_, path_)) return true;
      log_.Add(ErrorCode::ReplaceFile, {InUpperCase(path_)});
      return false;
    }
    switch (platform::PlaceNew(tempPath_, path_)) {
      case platform::PlaceResult::Placed:
        return true;
      case platform::PlaceResult::TargetExists:
        log_.Add(ErrorCode::ReplaceFile, {InUpperCase(path_)});
        log_.Add(ErrorCode::ArchiveBusy, {InUpperCase(path_)});
        return false;
      case platform::PlaceResult::Failed:
        break;
    }
    log_.Add(ErrorCode::ReplaceFile, {InUpperCase(path_)});
    return false;
  }

  bool TooLarge() {
    log_.Add(ErrorCode::ArchiveTooLarge);
    return false;
  }

  // Percent of report i (1-based) of count in one half of the band; integer arithmetic, so
  // no report comes out one short through rounding.
  [[nodiscard]] int HalfBandPercent(std::size_t i) const {
    return static_cast<int>(static_cast<std::int64_t>(i) * options_.progressSpan /
                            (2 * static_cast<std::int64_t>(Count()))) +
           options_.progressBase;
  }

  bool Report(int percent, TitleCode title, std::size_t i) {
    if (options_.sink == nullptr) return true;
    const std::string text =
        TitleText(context_, title, {std::to_string(i) + "/" + std::to_string(Count())});
    if (options_.sink->Report(percent, text)) return true;
    interrupted_ = true;
    log_.Add(ErrorCode::Interrupted);
    return false;
  }

  // Header, count and every index block, built in memory before any file is created. The
  // blocks are made on worker threads, a run of rows per task, and joined in order on this
  // thread, which alone reports (one report per record, as it joins them).
  bool BuildHead(Bytes& head) {
    const std::string headerText = ComposeHeaderText(kArchiveMagic, kFormatVersion);
    head.assign(headerText.begin(), headerText.end());
    head.push_back(kHeaderTerminator);
    little_endian::Append(head, static_cast<std::int32_t>(Count()));
    // Room for every record up front, more than a record usually takes: pages never written
    // cost nothing, while growing by doubling would hold the old and the new head at once.
    head.reserve(head.size() + Count() * 128);

    std::vector<std::int32_t> offsets(Count());
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < Count(); ++i) {
      const IndexEntry& row = index_.entries[i];
      offsets[i] = row.dataOffset;
      if (!index_.dataArea) {
        offsets[i] = static_cast<std::int32_t>(offset);  // CheckSizes bounded it
        offset += row.storedSize;
      }
    }
    Bytes loaded;
    if (!ReadLoadedRecords(loaded)) {
      log_.Add(ErrorCode::WriteData);
      return false;
    }

    const std::size_t tasks = (Count() + kRowsPerTask - 1) / kRowsPerTask;
    const unsigned workers = WorkerThreads(context_);
    // One context per worker for all its records: a context per record costs more than the
    // record.
    std::vector<Compressor> compressors(workers);
    // And one decoder per worker for the loaded frames that are not raw (DecompressReused).
    std::vector<DataOps> decoders(workers);
    // Two tasks per worker in flight: enough to keep them busy while this thread joins, and a
    // change that re-encodes every row never holds the new index twice.
    OrderedWork<std::optional<Bytes>> work(
        tasks, {.workers = workers, .maxAhead = std::size_t{2} * workers},
        [](std::size_t) -> std::uint64_t { return kRowsPerTask; },
        [&](std::size_t task, unsigned worker) -> std::optional<Bytes> {
          Bytes blocks;
          const std::size_t end = std::min(Count(), (task + 1) * kRowsPerTask);
          for (std::size_t i = task * kRowsPerTask; i < end; ++i) {
            const IndexEntry& row = index_.entries[i];
            const Bytes record = EncodeEntryRecord(row, offsets[i]);
            if (AppendKeptBlock(decoders[worker], row, record, loaded, blocks)) continue;
            const ByteView frame = compressors[worker].CompressInPlace(record);
            if (frame.empty()) return std::nullopt;
            little_endian::Append(blocks, static_cast<std::int32_t>(frame.size()));
            blocks.insert(blocks.end(), frame.begin(), frame.end());
          }
          return blocks;
        });
    for (std::size_t task = 0; task < tasks; ++task) {
      const std::size_t end = std::min(Count(), (task + 1) * kRowsPerTask);
      for (std::size_t i = task * kRowsPerTask; i < end; ++i) {
        if (!Report(HalfBandPercent(i + 1), TitleCode::PreparingWrite, i + 1)) return false;
      }
      const std::optional<Bytes> blocks = work.Take();
      if (!blocks) {
        log_.Add(ErrorCode::WriteData);
        return false;
      }
      head.insert(head.end(), blocks->begin(), blocks->end());
    }
    return true;
  }

  // The loaded archive's index blocks into loaded when rows may keep theirs (else nothing);
  // false when they cannot be read, a failure of the write like any read of the old file.
  [[nodiscard]] bool ReadLoadedRecords(Bytes& loaded) const {
    const bool anyKept = std::any_of(index_.entries.begin(), index_.entries.end(),
                                     [](const IndexEntry& row) { return row.recordLength > 0; });
    if (!index_.loadedRecords || !anyKept) return true;
    const BytePlace& place = *index_.loadedRecords;
    return ByteSource::Placed(*place.file, place.offset, place.length).ReadInto(loaded);
  }

  // Appends the row's loaded index block (length field and frame) to blocks when it can stand
  // for record, the bytes the row is to be written with, and says whether it did. Exact, never
  // a guess: a frame that is not raw is decoded (with decoder, the calling thread's own) and
  // must hold record; a raw frame is compared byte for byte, all but the data offset, which is
  // the record's last field and the frame's last bytes: a row whose block only moved (a delete
  // or a grown block before it) keeps its frame with the new offset written in, still a raw
  // frame of exactly record.
  [[nodiscard]] static bool AppendKeptBlock(DataOps& decoder, const IndexEntry& row,
                                            const Bytes& record, const Bytes& loaded,
                                            Bytes& blocks) {
    if (row.recordLength <= kLengthFieldSize || row.recordAt < 0 ||
        static_cast<std::uint64_t>(row.recordAt) + row.recordLength > loaded.size() ||
        record.size() < kOffsetFieldSize) {
      return false;
    }
    const ByteView block =
        ByteView(loaded).subspan(static_cast<std::size_t>(row.recordAt), row.recordLength);
    const ByteView frame = block.subspan(kLengthFieldSize);
    if (little_endian::Read<std::int32_t>(block) != static_cast<std::int32_t>(frame.size())) {
      return false;
    }
    if (const std::optional<ByteView> raw = RawFrameContent(frame, kMaxRecordSize)) {
      const std::size_t fixed = record.size() - kOffsetFieldSize;
      if (raw->size() != record.size() ||
          !std::equal(raw->begin(), raw->begin() + static_cast<std::ptrdiff_t>(fixed),
                      record.begin())) {
        return false;
      }
      blocks.insert(blocks.end(), block.begin(), block.end());
      std::copy(record.end() - static_cast<std::ptrdiff_t>(kOffsetFieldSize), record.end(),
                blocks.end() - static_cast<std::ptrdiff_t>(kOffsetFieldSize));
      return true;
    }
    const ByteView decoded = decoder.DecompressReused(frame, kMaxRecordSize);
    if (decoded.empty() ||
        !std::equal(decoded.begin(), decoded.end(), record.begin(), record.end())) {
      return false;
    }
    blocks.insert(blocks.end(), block.begin(), block.end());
    return true;
  }

  // The data offset: the last field of a record (format.h).
  static constexpr std::size_t kOffsetFieldSize = 4;

  // Rows per task of the index build: enough to make a task worth a hand-off, few enough to
  // keep both cores busy on an archive of some thousands of entries.
  static constexpr std::size_t kRowsPerTask = 2048;

  // Creates the temporary file beside the file the archive path finally names, writes the
  // whole archive into it, syncs it and gives it the archive's permission bits. False on any
  // failure (18 recorded when the file cannot be created) or an interrupt.
  bool WriteTemporary(const Bytes& head) {
    const std::string target = platform::ResolveFinalTarget(path_);
    std::string created;
    auto file = platform::File::CreateTemporary(platform::ParentFolder(target),
                                                platform::LastLevel(target), &created);
    if (!file) {
      log_.Add(ErrorCode::OpenTemporaryFile);
      return false;
    }
    tempPath_ = std::move(created);

    bool ok = file->Write(head);
    index_.dataAreaStart = static_cast<std::int64_t>(head.size());
    if (ok) ok = WriteDataArea(*file);
    if (ok) ok = file->Sync();
    if (ok) ok = file->SetMode(platform::ReplacementMode(path_));
    // A close error can mean the data never reached the disk: it fails the write too.
    const bool closed = file->Close();
    return ok && closed;
  }

  // Blocks in memory go out with one write each. Blocks kept in files are copied from there;
  // neighbours in one file are copied together, up to kCopyRun bytes, so a change that keeps
  // most of an archive copies it in a few large steps rather than one per entry.
  bool WriteDataArea(platform::File& file) {
    if (index_.dataArea) return WriteSource(file, *index_.dataArea);
    const int secondHalf = options_.progressSpan / 2;
    CopyRun run;
    for (std::size_t i = 0; i < Count(); ++i) {
      if (!Report(HalfBandPercent(i + 1) + secondHalf, TitleCode::WritingData, i + 1)) return false;
      const ByteSource& block = index_.entries[i].block;
      if (block.inFile()) {
        const BytePlace& place = block.place();
        const auto size = static_cast<std::uint64_t>(place.length);
        if (!run.Extends(place) || run.length + size > kCopyRun) {
          if (!run.Flush(file)) return false;
          run.from = place.file;
          run.offset = static_cast<std::uint64_t>(place.offset);
        }
        run.length += size;
        continue;
      }
      if (!run.Flush(file) || !WriteSource(file, block)) return false;
    }
    return run.Flush(file);
  }

  static bool WriteSource(platform::File& file, const ByteSource& source) {
    if (source.size() == 0) return true;
    if (source.inFile()) {
      const BytePlace& place = source.place();
      return file.CopyFrom(*place.file, static_cast<std::uint64_t>(place.offset),
                           static_cast<std::uint64_t>(place.length));
    }
    return file.Write(source.bytes());
  }

  // Neighbouring blocks of one file not copied yet.
  struct CopyRun {
    const platform::File* from = nullptr;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    [[nodiscard]] bool Extends(const BytePlace& place) const {
      return place.file == from && static_cast<std::uint64_t>(place.offset) == offset + length;
    }
    bool Flush(platform::File& to) {
      const bool ok = length == 0 || to.CopyFrom(*from, offset, length);
      from = nullptr;
      length = 0;
      return ok;
    }
  };
  static constexpr std::uint64_t kCopyRun = std::uint64_t{8} << 20;

  void RemoveTemporary() {
    if (tempPath_.empty()) return;
    (void)platform::RemoveFile(tempPath_);
    tempPath_.clear();
  }

  AppContext& context_;
  ArchiveIndex& index_;
  const std::string& path_;
  const WriteOptions& options_;
  Status& log_;
  std::string tempPath_;  // "" when no temporary file exists
  bool interrupted_ = false;
};

}  // namespace

Status WriteArchive(AppContext& context, ArchiveIndex& index, const std::string& path,
                    const WriteOptions& options) {
  Status log;
  try {
    // The writer's destructor removes a temporary file left by any failure.
    if (!Writer(context, index, path, options, log).Run() && log.ok()) {
      log.Add(ErrorCode::WriteData);  // never a failure without its message
    }
  } catch (const std::exception&) {
    log.Add(ErrorCode::WriteData);
  }
  return log;
}

}  // namespace tovask
