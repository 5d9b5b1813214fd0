#include "operations/create_from_entries.h"

#include <cstddef>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/archive_index.h"
#include "archive/block_spill.h"
#include "archive/entry_names.h"
#include "archive/format.h"
#include "core/message_codes.h"
#include "core/messages.h"
#include "core/ordered_work.h"
#include "operations/archive_change.h"
#include "operations/entry_encoding.h"

namespace tovask {
namespace {

// Contents read ahead of the encoding hold at most this many bytes together (one larger entry
// is read alone).
constexpr std::uint64_t kWindowBudget = std::uint64_t{16} << 20;

// A name an entry can hold so that extraction restores it; extraction skips names with "?".
bool StorableName(const std::string& name) {
  return IsSafeEntryName(name) && name.find('?') == std::string::npos;
}

class StreamRun {
 public:
  StreamRun(AppContext& context, EntryStreamRequest request, EntrySource& source,
            ProgressSink* sink, EntryStreamReport& report)
      : context_(context),
        request_(std::move(request)),
        source_(source),
        sink_(sink),
        report_(report) {}

  // The run's messages; cancelled() tells a declined question from a failure.
  Status Run() {
    Status log;
    if (sink_ != nullptr && !sink_->Report(1, TitleText(context_, TitleCode::PreparingCompression)))
      return ErrorCode::Interrupted;
    if (Status path = CheckArchivePath(request_.archivePath); !path) return path;
    spill_.emplace(BlockSpill::FolderFor(request_.archivePath), context_.blockMemoryBudget);
    encoder_.emplace(context_, request_.password, request_.level);
    if (Status encoded = EncodeAll(log); !encoded) {
      log.Add(std::move(encoded));
      return log;
    }
    if (incoming_.empty()) {
      log.Add(ErrorCode::NoSources);
      return log;
    }
    if (Status folder = MakeArchiveFolder(request_.archivePath); !folder) {
      log.Add(std::move(folder));
      return log;
    }
    const std::int64_t stored = static_cast<std::int64_t>(incoming_.size());
    std::uint64_t bytes = 0;
    for (const IndexEntry& entry : incoming_)
      bytes += static_cast<std::uint32_t>(entry.originalSize);
    if (Status written = Write(); !written) {
      log.Add(std::move(written));
      return log;
    }
    report_.written = true;
    report_.stored = stored;
    report_.bytes = bytes;
    return log;
  }

  [[nodiscard]] bool cancelled() const { return cancelled_; }

  // The source's notices of entries it passed over (118), then 120 counting every entry
  // passed over, when there was one.
  [[nodiscard]] Status TakeNotices() {
    if (report_.skipped > 0) {
      notices_.Add(ErrorCode::EntriesSkipped, {std::to_string(report_.skipped)});
    }
    return std::move(notices_);
  }

 private:
  // An entry read and waiting for a worker, and what the worker makes of it.
  struct Pending {
    Bytes content;
    IndexEntry entry;  // named, timed and with its attribute bits
  };
  struct Encoded {
    Status status;
    IndexEntry entry;
  };

  // A source's failure as it told it; one that said nothing still fails the run.
  static Status Told(Status notice) {
    if (notice.ok()) notice.Add(ErrorCode::InternalFailure, {"读取压缩包"});
    return notice;
  }

  void Skip(Status& log, const std::string& name, NotConvertibleReason reason) {
    log.Add(ErrorCode::NotConvertible, {name, std::string(NotConvertibleReasonText(reason))});
    ++report_.skipped;
  }

  bool ReportEntry(const std::string& name, std::int64_t number) {
    if (sink_ == nullptr) return true;
    const ChangeBands bands = ChangeBandsOf(ChangeKind::Add);
    const SourcePosition position = source_.Position();
    int percent = bands.editBase;
    if (position.total > 0 && position.done <= position.total) {
      percent += static_cast<int>(position.done * static_cast<std::uint64_t>(bands.editSpan) /
                                  position.total);
    }
    std::string count = std::to_string(number);
    if (const auto total = source_.Count(); total && *total >= number) {
      count += '/';
      count += std::to_string(*total);
    }
    return sink_->Report(percent, TitleText(context_, TitleCode::Compressing, {name, count}));
  }

  // The one item taken next from the workers: its entry joins the new ones (at the place of
  // the earlier entry it replaces), its block goes to the spill.
  Status TakeOne(OrderedWork<Encoded>& work) {
    Encoded encoded = work.Take();
    const std::size_t target = targets_.front();
    targets_.pop_front();
    if (!encoded.status) return std::move(encoded.status);
    Bytes block = std::move(encoded.entry.block.bytes());
    encoded.entry.block = ByteSource{};
    if (target == incoming_.size()) {
      incoming_.push_back(std::move(encoded.entry));
    } else {
      incoming_[target] = std::move(encoded.entry);
    }
    return spill_->Keep(std::move(block), incoming_[target].block);
  }

  Status EncodeAll(Status& log) {
    const unsigned workers = WorkerThreads(context_);
    std::vector<EncoderState> states(workers);
    std::mutex pendingMutex;
    std::map<std::size_t, Pending> pending;  // read, not yet picked up by a worker
    OrderedWork<Encoded> work(
        {.workers = workers, .budget = kWindowBudget}, [&](std::size_t item, unsigned worker) {
          Pending taken;
          {
            const std::lock_guard lock(pendingMutex);
            const auto found = pending.find(item);
            taken = std::move(found->second);
            pending.erase(found);
          }
          Encoded encoded{{}, std::move(taken.entry)};
          const std::size_t length = taken.content.size();
          encoded.status = encoder_->Encode(taken.content, length, false, states[worker],
                                            encoded.entry, encoded.entry.path);
          return encoded;
        });
    // Where each name went among the new entries (names compared exactly: a create stores
    // two files whose names differ in letter case only as two entries, and so does this).
    std::unordered_map<std::string, std::size_t> places;
    std::size_t entries = 0;  // new entries so far, replaced ones counted once
    std::int64_t number = 0;
    for (std::size_t item = 0;; ++item) {
      SourceEntry next;
      Status notice;
      const SourceStep step = source_.Next(next, notice);
      if (step == SourceStep::End) break;
      if (step == SourceStep::Skipped) {
        notices_.Add(std::move(notice));
        ++report_.skipped;
        continue;
      }
      if (step == SourceStep::Cancelled) cancelled_ = true;
      if (step != SourceStep::Entry) return Told(std::move(notice));
      ++number;
      if (!ReportEntry(next.name, number)) return ErrorCode::Interrupted;
      if (!StorableName(next.name)) {
        Skip(log, next.name, NotConvertibleReason::NameNotStorable);
        continue;
      }
      if (next.size && *next.size >= kFirstTooLargeSize) {
        Skip(log, next.name, NotConvertibleReason::TooLarge);
        continue;
      }
      // Room in the window before the content is read: an entry of unknown size is read only
      // when nothing else is in flight.
      const std::uint64_t declared = next.size.value_or(kWindowBudget + 1);
      while (work.Oldest() && !work.HasRoom(declared)) {
        if (Status taken = TakeOne(work); !taken) return taken;
      }
      Pending read;
      const auto keepGoing = [this] { return sink_ == nullptr || sink_->ProcessEvents(); };
      switch (source_.ReadContent(read.content, kFirstTooLargeSize - 1, keepGoing, notice)) {
        case ContentRead::Read:
          break;
        case ContentRead::TooLarge:
          Skip(log, next.name, NotConvertibleReason::TooLarge);
          continue;
        case ContentRead::Cancelled:
          cancelled_ = true;
          return Told(std::move(notice));
        case ContentRead::Failed:
          if (sink_ != nullptr && !sink_->ProcessEvents()) return ErrorCode::Interrupted;
          return Told(std::move(notice));
      }
      if (read.content.size() >= kFirstTooLargeSize) {  // a source that passed its limit
        Skip(log, next.name, NotConvertibleReason::TooLarge);
        continue;
      }
      const std::uint64_t cost = read.content.size();
      const auto [place, first] = places.try_emplace(next.name, entries);
      if (first) {
        ++entries;
      } else {
        // The earlier entry is the one passed over; its replacement takes its place.
        Skip(log, names_[place->second], NotConvertibleReason::SameNameLater);
      }
      if (first) {
        names_.push_back(next.name);
      } else {
        names_[place->second] = next.name;
      }
      targets_.push_back(place->second);
      read.entry.path = std::move(next.name);
      read.entry.time = next.time;
      read.entry.flags = next.attributes;
      {
        const std::lock_guard lock(pendingMutex);
        pending.emplace(item, std::move(read));
      }
      work.Submit(item, cost);
    }
    while (work.Oldest()) {
      if (Status taken = TakeOne(work); !taken) return taken;
    }
    return spill_->Flush();  // every place readable before the write
  }

  Status Write() {
    ArchiveChange change;
    change.kind = ChangeKind::Add;
    change.archivePath = request_.archivePath;
    change.refusalCode = ErrorCode::ReplaceFile;
    change.start = ChangeStart::New;
    change.mode = LoadMode::WithBlocks;
    change.rowsToAppend = incoming_.size();
    change.sink = sink_;
    return ChangeArchive(context_, std::move(change), [this](ArchiveIndex& index) -> Status {
      // The data offsets are placeholders: the writer's rebuilt layout computes every offset.
      for (IndexEntry& entry : incoming_) index.entries.push_back(std::move(entry));
      std::vector<IndexEntry>().swap(incoming_);
      return {};
    });
  }

  AppContext& context_;
  const EntryStreamRequest request_;
  EntrySource& source_;
  ProgressSink* const sink_;
  EntryStreamReport& report_;
  bool cancelled_ = false;
  Status notices_;  // entries the source passed over by its own rule (a link)
  std::optional<EntryEncoder> encoder_;
  std::optional<BlockSpill> spill_;   // outlives the writer: incoming_ places point into it
  std::vector<IndexEntry> incoming_;  // the new entries, in the order of their first names
  // Per new entry (by place): the name of the last entry submitted for it.
  std::vector<std::string> names_;
  std::deque<std::size_t> targets_;  // per submitted item, in order: its place
};

}  // namespace

Outcome CreateFromEntries(AppContext& context, EntryStreamRequest request, EntrySource& source,
                          const OperationSeams& seams) {
  InterruptWatch watch(seams.progress);
  EntryStreamReport ignored;
  EntryStreamReport& report = request.report != nullptr ? *request.report : ignored;
  report = {};
  Status status;
  Status notices;
  bool cancelled = false;
  try {
    StreamRun run(context, std::move(request), source, watch.sink(), report);
    status = run.Run();
    cancelled = run.cancelled();
    notices = run.TakeNotices();
  } catch (const std::bad_alloc&) {
    status = Status(ErrorCode::InternalFailure, {"分配内存"});
  } catch (const std::exception& e) {
    status = Status(ErrorCode::InternalFailure, {std::string("压缩 (") + e.what() + ")"});
  }
  // Notices follow the failures and leave the outcome's kind as it is: a run that stored every
  // entry it could and passed over only links is done.
  Outcome outcome = OutcomeOf(std::move(status), watch, cancelled);
  for (Message& message : std::move(notices).TakeMessages()) {
    outcome.messages.push_back(std::move(message));
  }
  return outcome;
}

}  // namespace tovask
