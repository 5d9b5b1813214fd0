#include "operations/compress_add.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/archive_index.h"
#include "archive/block_spill.h"
#include "archive/format.h"
#include "core/data_ops.h"
#include "core/message_codes.h"
#include "core/messages.h"
#include "core/ordered_work.h"
#include "operations/archive_change.h"
#include "operations/entry_encoding.h"
#include "operations/source_collection.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/times.h"

namespace tovask {
namespace {

// Files read ahead of the calling thread hold at most this many bytes together (one file
// larger than that is read alone).
constexpr std::uint64_t kWindowBudget = std::uint64_t{16} << 20;

// Neighbouring small files go to a worker together, up to this many bytes or files: one
// hand-off (and its two thread switches) per batch, not per file.
constexpr std::uint64_t kBatchBytes = std::uint64_t{256} << 10;
constexpr std::size_t kBatchFiles = 64;

// A large file is read in pieces of this size; the sink is asked between two of them.
constexpr std::size_t kPieceSize = std::size_t{2} << 20;

std::uint8_t AttributeFlags(const platform::FileInfo& info) {
  const platform::FileAttributes& a = info.attributes;
  return static_cast<std::uint8_t>(
      (a.readOnly ? EntryFlags::ReadOnly : 0) | (a.hidden ? EntryFlags::Hidden : 0) |
      (a.system ? EntryFlags::System : 0) | (a.archive ? EntryFlags::Archive : 0));
}

double ModificationTime(std::int64_t unixSeconds) {
  const auto local = platform::LocalFromUnix(unixSeconds);
  // A time outside the years 1..9999 has no date-time value; the format's day zero stands
  // in for it (such times come only from a deliberately set clock).
  return local ? DateTimeFromLocal(*local) : 0.0;
}

class CompressRun {
 public:
  CompressRun(AppContext& context, std::string password, bool newArchive, int level,
              std::uint64_t streamedSize, ProgressSink* sink, SourceReport* collected)
      : context_(context),
        password_(std::move(password)),
        newArchive_(newArchive),
        level_(level),
        streamedSize_(std::max<std::uint64_t>(streamedSize, 1)),
        sink_(sink),
        collected_(collected) {}

  Status Run(const std::vector<std::string>& sources, const std::string& archivePath) {
    if (sink_ != nullptr && !sink_->Report(1, TitleText(context_, TitleCode::PreparingCompression)))
      return ErrorCode::Interrupted;
    // The archive path is checked first: a run that cannot write gains nothing from a walk.
    if (Status path = CheckArchivePath(archivePath); !path) return path;
    std::vector<FileIdentity> skip;
    if (const auto archive = platform::StatPath(archivePath); archive && archive->isRegular) {
      skip.push_back({archive->device, archive->inode});
    }
    if (Status collected = CollectSources(sources, set_, sink_, skip); !collected) {
      return collected;
    }
    if (collected_ != nullptr) *collected_ = set_.report;
    if (set_.count <= 0) return ErrorCode::NoSources;
    if (Status sized = RefuseTooLargeFiles(); !sized) return sized;
    spill_.emplace(BlockSpill::FolderFor(archivePath), context_.blockMemoryBudget);
    // Entries the password already opens keep their salt for the new ones too.
    if (!newArchive_) {
      if (Status reused = ReuseArchiveSalt(context_, archivePath, password_); !reused)
        return reused;
    }
    if (Status compressed = CompressFiles(); !compressed) return compressed;
    // Only the names are needed from here on (the load's exclusions and the new entries).
    set_.fullPaths = {};
    sizes_ = {};
    batches_ = {};
    // The paths (tens of bytes per file) were taken before the blocks and are freed as one
    // stretch of the heap: given back, they do not add to the writer's peak.
    platform::ReturnFreeMemory();
    if (Status folder = MakeArchiveFolder(archivePath); !folder) return folder;
    return LoadAndWrite(archivePath);
  }

 private:
  // Every file's size before any of them is read: a file the fields cannot hold ends the run
  // before anything is read or written, not after minutes of compression.
  Status RefuseTooLargeFiles() {
    Status status;
    sizes_.clear();
    sizes_.reserve(set_.fullPaths.size());
    for (const std::string& path : set_.fullPaths) {
      const auto info = platform::StatPath(path);
      sizes_.push_back(info ? info->size : 0);  // the workers' window is measured by them
      // A file gone since the walk is reported by the compression loop (11).
      if (info && info->size >= kFirstTooLargeSize) status.Add(ErrorCode::FileTooLarge, {path});
    }
    return status;
  }

  // One file as a worker encoded it: the entry it becomes (named later, its block in memory),
  // or the message of why it cannot be stored; or, for a large file, only the mark that the
  // calling thread encodes it.
  struct EncodedFile {
    Status status;
    IndexEntry entry;
    bool inPieces = false;
  };

  // Files [first, end) of the collection, handed to one worker together; a large file is a
  // batch of its own, which the workers leave to the calling thread.
  struct Batch {
    std::size_t first = 0;
    std::size_t end = 0;
    std::uint64_t bytes = 0;
    bool inPieces = false;
  };

  // The batches, from the sizes checked before the loop (so from nothing but the files).
  void PlanBatches() {
    batches_.clear();
    Batch open;
    for (std::size_t k = 0; k < sizes_.size(); ++k) {
      const bool large = sizes_[k] >= streamedSize_;
      if (open.end > open.first &&
          (large || open.end - open.first >= kBatchFiles || open.bytes + sizes_[k] > kBatchBytes)) {
        batches_.push_back(open);
        open = Batch{.first = k, .end = k};
      }
      if (large) {
        batches_.push_back(Batch{.first = k, .end = k + 1, .bytes = 0, .inPieces = true});
        open = Batch{.first = k + 1, .end = k + 1};
        continue;
      }
      open.end = k + 1;
      open.bytes += sizes_[k];
    }
    if (open.end > open.first) batches_.push_back(open);
  }

  // A batch's files, encoded in order up to the first that fails (the calling thread stops
  // there). Runs on a worker.
  std::vector<EncodedFile> EncodeBatch(const Batch& batch, EncoderState& state) const {
    std::vector<EncodedFile> files;
    files.reserve(batch.end - batch.first);
    if (batch.inPieces) {
      files.emplace_back().inPieces = true;
      return files;
    }
    for (std::size_t k = batch.first; k < batch.end; ++k) {
      files.push_back(EncodeFile(set_.fullPaths[k], state));
      if (!files.back().status) break;
    }
    return files;
  }

  // A large file, on the calling thread: read in pieces, its block written into the spill.
  EncodedFile EncodeLargeFile(const std::string& path) {
    const auto info = platform::StatPath(path);
    // One that shrank below the size since the check is encoded whole after all.
    if (info && info->isRegular && info->size < streamedSize_) return EncodeFile(path, ownState_);
    EncodedFile encoded;
    if (!info || !info->isRegular) {
      encoded.status = Status(ErrorCode::FileChanged, {path});
      return encoded;
    }
    if (info->size >= kFirstTooLargeSize) {
      encoded.status = Status(ErrorCode::FileTooLarge, {path});
      return encoded;
    }
    const std::uint64_t length = info->size;
    IndexEntry& result = encoded.entry;
    result.time = ModificationTime(info->modifiedUnix);
    result.flags = AttributeFlags(*info);
    const ContentReader read = [&](const std::function<bool(ByteView)>& take) -> Status {
      bool stopped = false;
      bool interrupted = false;
      bool grew = false;
      std::uint64_t seen = 0;
      const std::optional<std::uint64_t> got =
          platform::ReadFileInPieces(path, pieceBuffer_, kPieceSize, [&](ByteView piece) {
            seen += piece.size();
            if (seen > length) {
              grew = true;
              return false;
            }
            if (!take(piece)) {
              stopped = true;
              return false;
            }
            if (sink_ != nullptr && seen < length && !sink_->ProcessEvents()) {
              interrupted = true;
              return false;
            }
            return true;
          });
      if (interrupted) return ErrorCode::Interrupted;
      if (stopped) return {};
      if (!got) return Status(ErrorCode::ReadFile, {InUpperCase(path)});
      if (grew || *got != length) return Status(ErrorCode::FileChanged, {path});
      return {};
    };
    encoded.status =
        encoder_->EncodeInPieces(read, length, WorkerThreads(context_), *spill_, result, path);
    if (pieceBuffer_.size() > kPieceSize) Bytes().swap(pieceBuffer_);
    return encoded;
  }

  // Reads, digests, compresses (when strictly shorter) and encrypts one file. Runs on a
  // worker: it touches only the file, its own state and thread-safe services.
  EncodedFile EncodeFile(const std::string& path, EncoderState& state) const {
    EncodedFile encoded;
    // Size, time and attributes as the file stands before it is read.
    const auto info = platform::StatPath(path);
    if (!info || !info->isRegular) {
      encoded.status = Status(ErrorCode::FileChanged, {path});
      return encoded;
    }
    if (info->size >= kFirstTooLargeSize) {  // grew since the check before the loop
      encoded.status = Status(ErrorCode::FileTooLarge, {path});
      return encoded;
    }
    // A file that cannot be opened or read is a read failure (2), unless it is empty: then its
    // whole content is known. One that reads to another length than its size changed (11).
    const auto size = static_cast<std::size_t>(info->size);
    const std::optional<std::size_t> read = platform::ReadFileInto(path, state.readBuffer, size);
    if (!read && size != 0) {
      encoded.status = Status(ErrorCode::ReadFile, {InUpperCase(path)});
      return encoded;
    }
    const std::size_t length = read.value_or(0);
    if (length != size) {
      encoded.status = Status(ErrorCode::FileChanged, {path});
      return encoded;
    }
    IndexEntry& result = encoded.entry;
    result.time = ModificationTime(info->modifiedUnix);
    result.flags = AttributeFlags(*info);
    encoded.status = encoder_->Encode(state.readBuffer, length, true, state, result, path);
    return encoded;
  }

  Status CompressFiles() {
    const std::int64_t count = set_.count;
    const ChangeBands bands = ChangeBandsOf(ChangeKind::Add);
    encoder_.emplace(context_, password_, level_);
    const unsigned workers = WorkerThreads(context_);
    std::vector<EncoderState> states(workers);
    PlanBatches();
    OrderedWork<std::vector<EncodedFile>> work(
        batches_.size(), {.workers = workers, .budget = kWindowBudget},
        [&](std::size_t b) { return batches_[b].bytes; },
        [&](std::size_t b, unsigned worker) { return EncodeBatch(batches_[b], states[worker]); });
    incoming_.reserve(static_cast<std::size_t>(count));
    std::vector<EncodedFile> batch;
    std::size_t nextInBatch = 0;
    for (std::int64_t i = 1; i <= count; ++i) {
      const std::string& path = set_.fullPaths[static_cast<std::size_t>(i - 1)];
      if (sink_ != nullptr) {
        const int percent = static_cast<int>(i * bands.editSpan / count + bands.editBase);
        const std::string position = std::to_string(i) + "/" + std::to_string(count);
        if (!sink_->Report(percent,
                           TitleText(context_, TitleCode::Compressing, {path, position}))) {
          return ErrorCode::Interrupted;
        }
      }
      if (nextInBatch == batch.size()) {
        batch = work.Take();
        nextInBatch = 0;
      }
      EncodedFile file = std::move(batch[nextInBatch++]);
      if (file.inPieces) file = EncodeLargeFile(path);
      if (!file.status) return std::move(file.status);
      if (file.entry.block.inFile()) {  // written into the spill already
        incoming_.push_back(std::move(file.entry));
        continue;
      }
      IndexEntry& entry = incoming_.emplace_back(std::move(file.entry));
      Bytes block = std::move(entry.block.bytes());
      if (Status kept = spill_->Keep(std::move(block), entry.block); !kept) return kept;
    }
    return spill_->Flush();  // every place readable before the write
  }

  // Kept entries first, then the incoming ones in collection order. A new archive holds the
  // old file too: it must not replace an archive in the middle of another change.
  Status LoadAndWrite(const std::string& archivePath) {
    ArchiveChange change;
    change.kind = ChangeKind::Add;
    change.archivePath = archivePath;
    change.refusalCode = newArchive_ ? ErrorCode::ReplaceFile : ErrorCode::ReadFile;
    change.start = newArchive_ ? ChangeStart::New : ChangeStart::ExistingOrNew;
    // Every stored entry whose name is being added is left out: it is replaced. The kept
    // blocks stay places in the held file, copied by the writer.
    change.mode = LoadMode::WithBlocks;
    change.exclusions = set_.relativeNames;
    // A new archive takes the new rows as they are (below): nothing to reserve.
    change.rowsToAppend = newArchive_ ? 0 : incoming_.size();
    change.sink = sink_;
    return ChangeArchive(context_, std::move(change), [this](ArchiveIndex& index) -> Status {
      // The data offsets are placeholders: the writer's rebuilt layout computes every offset.
      for (std::size_t k = 0; k < incoming_.size(); ++k) {
        incoming_[k].path = std::move(set_.relativeNames[k]);
      }
      set_ = SourceSet{};
      // Nothing kept (a new archive): the new rows become the index as they are, so the rows
      // are never held twice.
      if (index.entries.empty()) {
        index.entries.swap(incoming_);
      } else {
        index.entries.reserve(index.size() + incoming_.size());
        for (IndexEntry& entry : incoming_) index.entries.push_back(std::move(entry));
      }
      std::vector<IndexEntry>().swap(incoming_);
      platform::ReturnFreeMemory();  // what the load and the source list left, before the write
      return {};
    });
  }

  AppContext& context_;
  const std::string password_;
  const bool newArchive_;
  const int level_;
  const std::uint64_t streamedSize_;
  ProgressSink* const sink_;
  SourceReport* const collected_;
  std::optional<EntryEncoder> encoder_;  // made when the compression starts
  SourceSet set_;
  std::vector<std::uint64_t> sizes_;  // each file's size at the check before the loop
  std::vector<Batch> batches_;
  EncoderState ownState_;  // the calling thread's, for a large file encoded whole after all
  Bytes pieceBuffer_;      // the calling thread's pieces of a large file
  // The new entries in collection order, named when they join the index.
  std::vector<IndexEntry> incoming_;
  std::optional<BlockSpill> spill_;  // outlives the writer: incoming_ places point into it
};

}  // namespace

Outcome CompressAndAdd(AppContext& context, CompressRequest request, const OperationSeams& seams) {
  InterruptWatch watch(seams.progress);
  Status status;
  try {
    // The run owns the source list, the new entries and the index; all of it is released
    // when it ends, on every path.
    CompressRun run(context, std::move(request.password), request.newArchive, request.level,
                    request.streamedSize, watch.sink(), request.collected);
    status = run.Run(request.sources, request.archivePath);
  } catch (const std::bad_alloc&) {
    status = Status(ErrorCode::InternalFailure, {"分配内存"});
  } catch (const std::exception& e) {
    status = Status(ErrorCode::InternalFailure, {std::string("压缩 (") + e.what() + ")"});
  }
  return OutcomeOf(std::move(status), watch);
}

}  // namespace tovask
