#include "extract/extraction.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <thread>

#include "archive/archive_index.h"
#include "archive/entry_names.h"
#include "archive/format.h"
#include "archive/reader.h"
#include "core/message_codes.h"
#include "core/messages.h"
#include "core/ordered_work.h"
#include "extract/entry_decoder.h"
#include "extract/entry_writer.h"
#include "platform/file_handle.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/safe_write.h"
#include "platform/text.h"
#include "platform/times.h"

namespace tovask {
namespace {

// Loading takes the first half of the bar, the entries the second.
constexpr int kLoadSpan = 50;

// Entries up to this original size are decoded whole in memory (ahead, on workers, when there
// are any); larger ones are decoded piece by piece straight into their file on the calling
// thread, which checks for an interrupt between pieces, and digested on a helper thread when
// there are workers.
constexpr std::int64_t kInMemoryLimit = std::int64_t{4} << 20;
// What the entries decoded ahead may hold together, and how many of their batches there may be
// (fewer when each of their entries holds a prepared file open: see StartAhead).
constexpr std::uint64_t kAheadBudget = std::uint64_t{64} << 20;
constexpr std::size_t kAheadCount = 256;
// Counted per entry decoded ahead besides its content: names, buffers, bookkeeping.
constexpr std::uint64_t kAheadEntryCost = 4096;
// Neighbouring entries decoded ahead go to a worker together, as one task of at most this many
// entries and this much content: one hand-over per run of small entries, not one per entry.
constexpr std::size_t kBatchEntries = 64;
constexpr std::uint64_t kBatchCost = std::uint64_t{256} << 10;

bool IsBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

// What extraction and testing share: the loaded index, the open archive, the password asked
// once per run, and the reading and verifying of one entry.
class Session {
 public:
  // log is the run's: the session adds its messages there. progress: the run's (its sink
  // also gets the load's reports, and is asked between the pieces of a large entry).
  Session(AppContext& context, Status& log, const EntryProgress& progress,
          PasswordPrompt* passwordPrompt, bool passwordIsFinal, std::string archivePath,
          std::string password)
      : context_(context),
        log_(log),
        progress_(progress),
        passwordPrompt_(passwordPrompt),
        passwordIsFinal_(passwordIsFinal),
        archivePath_(std::move(archivePath)),
        password_(std::move(password)) {}

  ~Session() { Close(); }

  // Loads the records (0..50 percent) and opens the archive. False when either failed.
  bool Open() {
    LoadOptions options;
    options.sink = progress_.sink();
    options.progressBase = 0;
    options.progressSpan = kLoadSpan;
    // One shared hold from the load to the last block read: the blocks are read from the very
    // file the index came from, and no change can replace it meanwhile.
    if (!log_.Absorb(ArchiveLock::Acquire(archivePath_, ArchiveLock::Purpose::Read,
                                          ErrorCode::ReadFile, lock_))) {
      return false;
    }
    options.lock = &*lock_;
    if (!log_.Absorb(LoadArchiveRecords(context_, records_, archivePath_, options))) return false;
    const platform::File& archive = lock_->file();
    const std::optional<std::uint64_t> size = archive.Size();
    if (!size) {
      log_.Add(ErrorCode::ReadFile, {InUpperCase(archivePath_)});
      return false;
    }
    source_ = {&archive, *size};
    return true;
  }

  void Close() {
    // The workers read the archive and the index: they stop first.
    ahead_.reset();
    current_.reset();
    source_ = {};
    lock_.reset();
    records_.Clear();
  }

  [[nodiscard]] const ArchiveRecords& records() const { return records_; }

  // The entry as the writer sees it.
  [[nodiscard]] EntryToWrite ToWrite(std::size_t i) const {
    const ArchiveEntry& entry = records_.entries[i];
    return {entry.path, entry.originalSize, entry.time, entry.flags};
  }

  // For encrypted entry i with no password yet, asks once per run. Fails when there is no
  // password to go on: 36 when the prompt is cancelled or there is no one to ask, 113 naming
  // the entry when the caller's password is final and empty.
  Status EnsurePassword(std::size_t i, bool& askedUser) {
    askedUser = false;
    if ((records_.entries[i].flags & EntryFlags::Encrypted) == 0 || PasswordSettled()) return {};
    if (passwordIsFinal_) return {ErrorCode::PasswordNeeded, {records_.entries[i].path}};
    passwordAsked_ = true;
    askedUser = passwordPrompt_ != nullptr;
    std::optional<std::string> typed;
    if (passwordPrompt_ != nullptr) {
      typed = passwordPrompt_->AskPassword(TitleText(context_, TitleCode::PasswordPrompt),
                                           TitleText(context_, TitleCode::PasswordCaption));
    }
    if (!typed) return ErrorCode::ExtractCancelled;
    password_ = std::move(*typed);
    PrimeKeys();
    return {};
  }

  // False (with 115 recorded) when the encrypted entries among those wanted need more distinct
  // keys than the run may derive (37 when the archive cannot be read for it). Checked before
  // any entry is decoded, so a hostile archive costs one small read per entry, not hours of
  // key derivation.
  bool WithinKeyLimit(const std::function<bool(std::size_t)>& wanted) {
    const auto limit = static_cast<std::size_t>(std::max(context_.keyDerivationLimit, 0));
    auto needed = KeyChoicesNeeded(source_, records_, wanted, limit);
    if (!needed) {
      log_.Add(ErrorCode::ExtractEndedEarly, {InUpperCase(archivePath_)});
      return false;
    }
    if (needed->size() <= limit) {
      keyChoices_ = std::move(*needed);
      if (PasswordSettled()) PrimeKeys();
      return true;
    }
    log_.Add(ErrorCode::TooManyKeys, {InUpperCase(archivePath_), std::to_string(limit)});
    return false;
  }

  // Derives the keys of the settled password for the key choices the entries need, on all
  // cores at once (only where several are needed is there a gain), before any of them is
  // decoded; once per run.
  void PrimeKeys() {
    if (keyChoices_.size() > 1 && !password_.empty()) {
      context_.dataOps.PrimeKeys(password_, keyChoices_, WorkerThreads(context_));
    }
    keyChoices_.clear();
  }

  // The files of entries decoded ahead are written by the workers with this preparer (the
  // extraction's target folder's), before StartAhead.
  void PrepareFilesWith(std::optional<platform::FilePreparer> preparer) {
    preparer_ = std::move(preparer);
  }

  // Starts decoding ahead on worker threads, when there are more than one: entries for which
  // wanted answers true and whose original size is within kInMemoryLimit, in index order, an
  // encrypted one only once the password is settled. keepContent: the results hold the content
  // (extraction) or only the verdict (test).
  void StartAhead(std::function<bool(std::size_t)> wanted, bool keepContent) {
    const unsigned workers = WorkerThreads(context_);
    if (workers <= 1 || records_.size() <= 1) return;
    wanted_ = std::move(wanted);
    workerScratch_ = std::vector<DecodeScratch>(workers);
    batchEnd_.assign(records_.size(), 0);
    // Each entry decoded ahead may hold its prepared file open: no further ahead than the
    // preparer may keep open, and two batches per worker at least.
    std::size_t maxAhead = kAheadCount;
    if (preparer_ && keepContent) {
      // The batch being taken apart holds its files too.
      const std::size_t fits =
          static_cast<std::size_t>(std::max(preparer_->capacity(), 0)) / kBatchEntries;
      maxAhead = std::max(std::min(fits > 0 ? fits - 1 : 0, kAheadCount), std::size_t{2} * workers);
    }
    ahead_ = std::make_unique<OrderedWork<Batch>>(
        OrderedWork<Batch>::Limits{
            .workers = workers, .budget = kAheadBudget, .maxAhead = maxAhead},
        [this, keepContent](std::size_t first, unsigned worker) {
          return DecodeBatch(first, batchEnd_[first], aheadPassword_, keepContent,
                             workerScratch_[worker], preparer_ ? &*preparer_ : nullptr);
        });
  }

  // Submits what may be decoded ahead, from entry `from` (the consumer's position) on: runs of
  // neighbouring entries, each one worker's task.
  void Refill(std::size_t from) {
    if (!ahead_) return;
    planned_ = std::max(planned_, from);
    const auto count = records_.size();
    while (planned_ < count) {
      if (!Eligible(planned_)) {
        if (Waiting(planned_)) return;
        ++planned_;
        continue;
      }
      // The batch from planned_ on, made once and kept while it waits for room.
      if (nextBatchEnd_ <= planned_) {
        std::size_t end = planned_;
        std::uint64_t cost = 0;
        while (end < count && end - planned_ < kBatchEntries && Eligible(end)) {
          const std::uint64_t entryCost =
              static_cast<std::uint64_t>(records_.entries[end].originalSize) + kAheadEntryCost;
          if (end > planned_ && cost + entryCost > kBatchCost) break;
          cost += entryCost;
          ++end;
        }
        nextBatchEnd_ = end;
        nextBatchCost_ = cost;
      }
      const std::size_t end = nextBatchEnd_;
      const std::uint64_t cost = nextBatchCost_;
      if (!ahead_->HasRoom(cost)) return;
      batchEnd_[planned_] = end;
      ahead_->Submit(planned_, cost);
      planned_ = end;
    }
  }

  // Entry i will not be decoded any more: what was decoded ahead up to it is dropped.
  void Drop(std::size_t i) {
    if (!ahead_) return;
    if (current_ && current_->end <= i + 1) current_.reset();
    for (std::optional<std::size_t> oldest = ahead_->Oldest();
         oldest && batchEnd_[*oldest] <= i + 1; oldest = ahead_->Oldest()) {
      (void)ahead_->Take();
    }
  }

  // True when entry i is decoded whole in memory (Obtain), false when piece by piece
  // (DecodeStreaming).
  [[nodiscard]] bool InMemory(std::size_t i) const {
    return records_.entries[i].originalSize <= kInMemoryLimit;
  }

  // Entry i decoded whole and verified: taken from the workers when they decoded it, else
  // decoded here; content receives it when keepContent, or prepared (when given) the file a
  // worker wrote it into (see PrepareFilesWith).
  Status Obtain(std::size_t i, bool keepContent, Bytes& content,
                platform::PreparedFile* prepared = nullptr) {
    if (Decoded* ahead = Ahead(i); ahead != nullptr && !ahead->again) {
      content = std::move(ahead->content);
      if (prepared != nullptr) *prepared = std::move(ahead->prepared);
      return Verdict(i, ahead->check);
    }
    Batch alone = DecodeBatch(i, i + 1, password_, keepContent, scratch_, nullptr);
    Decoded& decoded = alone.items.front();
    content = std::move(decoded.content);
    return Verdict(i, decoded.check);
  }

  // Entry i decoded piece by piece on this thread and verified, each piece of content handed
  // to out. The run's progress is asked between pieces whether the user interrupted.
  Status DecodeStreaming(std::size_t i, const PieceSink& out) {
    const std::function<bool()> keepGoing = [this] { return progress_.KeepGoing(); };
    // With more than one thread to use, the digest runs beside the decoding and writing.
    const EntryDecodeResult decoded =
        WorkerThreads(context_) > 1 ? DecodeEntryPipelined(context_.dataOps, source_, records_, i,
                                                           password_, out, keepGoing, scratch_)
                                    : DecodeEntryData(context_.dataOps, source_, records_, i,
                                                      password_, out, keepGoing, scratch_);
    return Verdict(i, decoded.check);
  }

  // The message of a failing check: 37, 38/39, 40, or 107 when interrupted.
  [[nodiscard]] Status Verdict(std::size_t i, EntryCheck check) const {
    switch (check) {
      case EntryCheck::Ok:
        return {};
      case EntryCheck::ReadFailed:
        return {ErrorCode::ExtractEndedEarly, {InUpperCase(archivePath_)}};
      case EntryCheck::DigestMismatch:
        return (records_.entries[i].flags & EntryFlags::Encrypted) != 0 ? ErrorCode::DigestEncrypted
                                                                        : ErrorCode::DigestDamaged;
      case EntryCheck::LengthMismatch:
        return ErrorCode::LengthDamaged;
      case EntryCheck::Stopped:
        return ErrorCode::Interrupted;
    }
    return ErrorCode::ExtractEndedEarly;
  }

 private:
  // One entry decoded whole: its check, and its content when the check is Ok and it was kept,
  // in memory or in a prepared file (ready).
  struct Decoded {
    EntryCheck check = EntryCheck::ReadFailed;
    Bytes content;
    platform::PreparedFile prepared;
    bool inMemory = false;  // no file could be begun for it: the content is kept in memory
    bool again = false;     // its prepared file failed and its content is lost: decode again
  };

  // Entries first..end-1 decoded ahead by one worker.
  struct Batch {
    std::size_t first = 0;
    std::size_t end = 0;
    std::vector<Decoded> items;
  };

  [[nodiscard]] bool PasswordSettled() const { return !password_.empty() || passwordAsked_; }

  // Whether entry j may be decoded ahead now: wanted, small enough, and, when encrypted, its
  // password settled (the workers then read the copy made here once: once settled it never
  // changes).
  bool Eligible(std::size_t j) {
    const std::int64_t size = records_.entries[j].originalSize;
    if (!wanted_(j) || size < 0 || size > kInMemoryLimit) return false;
    if ((records_.entries[j].flags & EntryFlags::Encrypted) == 0) return true;
    if (!PasswordSettled()) return false;
    if (!aheadPasswordSet_) {
      aheadPassword_ = password_;
      aheadPasswordSet_ = true;
    }
    return true;
  }

  // Whether entry j, not eligible now, may become so: an encrypted entry waits there for the
  // password, which is asked when the consumer reaches it, as without workers.
  bool Waiting(std::size_t j) const {
    const std::int64_t size = records_.entries[j].originalSize;
    return (records_.entries[j].flags & EntryFlags::Encrypted) != 0 && !PasswordSettled() &&
           wanted_(j) && size >= 0 && size <= kInMemoryLimit;
  }

  // Entry i's result when a worker decoded it: the batches before it are passed over.
  Decoded* Ahead(std::size_t i) {
    if (!ahead_) return nullptr;
    for (;;) {
      if (current_ && current_->first <= i && i < current_->end) {
        return &current_->items[i - current_->first];
      }
      const std::optional<std::size_t> oldest = ahead_->Oldest();
      if (!oldest || *oldest > i) return nullptr;
      current_ = ahead_->Take();
    }
  }

  // Entries first..end-1 decoded whole, their neighbouring blocks read together; the content
  // is kept (up to each entry's original size: more fails the checks anyway) when keepContent:
  // written into a file of preparer, finished when the entry is Ok, or else in memory.
  // Runs on workers too: touches only the index, the archive file, the key cache and the
  // preparer.
  Batch DecodeBatch(std::size_t first, std::size_t end, const std::string& password,
                    bool keepContent, DecodeScratch& scratch,
                    const platform::FilePreparer* preparer) {
    Batch batch;
    batch.first = first;
    batch.end = end;
    batch.items.resize(end - first);
    if (!keepContent) preparer = nullptr;
    std::vector<EntryDecodeResult> results;
    const auto keep = [&](std::size_t i, ByteView piece) {
      Decoded& item = batch.items[i - first];
      const auto limit =
          static_cast<std::size_t>(std::max<std::int32_t>(records_.entries[i].originalSize, 0));
      if (!keepContent || item.content.size() + item.prepared.size() + piece.size() > limit) return;
      if (preparer != nullptr && !item.inMemory && !item.prepared.begun()) {
        item.prepared = preparer->Begin();
        item.inMemory = !item.prepared.begun();
      }
      if (item.prepared.begun()) {
        (void)item.prepared.Write(piece);  // a failure shows at Finish
      } else {
        item.content.insert(item.content.end(), piece.begin(), piece.end());
      }
    };
    DecodeEntryRun(context_.dataOps, source_, records_, first, end - first, password, keep, results,
                   scratch);
    for (std::size_t k = 0; k < results.size(); ++k) {
      Decoded& item = batch.items[k];
      item.check = results[k].check;
      if (results[k].decodedEmpty) {
        item.content.clear();
        item.prepared = {};
      }
      if (item.check != EntryCheck::Ok) {
        item.prepared = {};
      } else if (preparer != nullptr && !item.inMemory) {
        if (!item.prepared.begun()) item.prepared = preparer->Begin();  // empty content
        item.prepared.Finish(FileOptionsFor(ToWrite(first + k)));
        if (!item.prepared.ready()) {
          item.again = item.prepared.size() > 0;
          item.prepared = {};
        }
      }
    }
    return batch;
  }

  AppContext& context_;
  Status& log_;
  const EntryProgress& progress_;
  PasswordPrompt* const passwordPrompt_;
  const bool passwordIsFinal_;
  std::string archivePath_;
  std::string password_;
  bool passwordAsked_ = false;
  ArchiveRecords records_;
  std::optional<ArchiveLock> lock_;
  ArchiveSource source_;   // the held archive, while the session is open
  DecodeScratch scratch_;  // this thread's buffers for decoding
  // Decoding ahead (StartAhead): the workers and their buffers, which entries they may
  // decode, the next entry to consider for them, where each batch submitted ends (by its
  // first entry), the batch being taken apart, and the settled password they decode with.
  std::unique_ptr<OrderedWork<Batch>> ahead_;
  std::vector<DecodeScratch> workerScratch_;
  std::function<bool(std::size_t)> wanted_;
  std::size_t planned_ = 0;
  std::vector<std::size_t> batchEnd_;
  std::size_t nextBatchEnd_ = 0;  // the batch made at planned_ and not submitted yet, if above it
  std::uint64_t nextBatchCost_ = 0;
  std::optional<Batch> current_;
  std::optional<platform::FilePreparer> preparer_;
  std::string aheadPassword_;
  bool aheadPasswordSet_ = false;
  std::vector<DataOps::KeyChoice> keyChoices_;  // to derive at once when the password settles
};

// One entry of the open archive as the writer takes it: the password settled first, then its
// content decoded whole (often ahead, on workers) or piece by piece.
class ArchivedContent final : public EntryContent {
 public:
  ArchivedContent(Session& session, std::size_t i) : session_(session), i_(i) {}
  Status Prepare(bool& askedUser) override { return session_.EnsurePassword(i_, askedUser); }
  [[nodiscard]] bool InMemory() const override { return session_.InMemory(i_); }
  Status Whole(Bytes& content) override {
    return session_.Obtain(i_, /*keepContent=*/true, content, &prepared_);
  }
  Status Stream(const PieceSink& out) override { return session_.DecodeStreaming(i_, out); }
  platform::PreparedFile TakePrepared() override { return std::move(prepared_); }

 private:
  Session& session_;
  const std::size_t i_;
  platform::PreparedFile prepared_;
};

// The entry loop of one extraction run: which entries are written, in index order.
class Extraction {
 public:
  Extraction(AppContext& context, Status& log, ExtractRequest request, ProgressSink* sink,
             const OperationSeams& seams)
      : log_(log),
        request_(std::move(request)),
        progress_(context, sink, log),
        session_(context, log, progress_, seams.password, request_.passwordIsFinal,
                 request_.archivePath, request_.password),
        writer_(log, seams.overwrite, request_.askBeforeOverwrite),
        extracted_(request_) {}

  void Run() {
    if (!SettleExtractionPaths(request_, log_)) return;

    // Entries that are certain to be skipped by their name alone are neither counted for keys
    // nor decoded ahead.
    const auto wanted = [this](std::size_t j) {
      const std::string& name = session_.records().entries[j].path;
      return extracted_.Contains(name) && IsSafeEntryName(name);
    };
    if (!session_.Open() || !session_.WithinKeyLimit(wanted) ||
        !writer_.Open(request_.targetFolder)) {
      session_.Close();
      return;
    }

    const ArchiveRecords& index = session_.records();
    session_.PrepareFilesWith(writer_.Preparer());
    session_.StartAhead(wanted, /*keepContent=*/true);
    for (std::size_t i = 0; i < index.size(); ++i) {
      session_.Refill(i);
      const std::string& name = index.entries[i].path;
      if (!progress_.Entry(i, index.size(), name)) break;
      EntryWriter::Step step = EntryWriter::Step::Next;
      if (extracted_.Contains(name)) {
        ArchivedContent content(session_, i);
        step = writer_.Write(session_.ToWrite(i), content);
      }
      session_.Drop(i);
      if (step == EntryWriter::Step::Cancelled) {
        session_.Close();
        cancelled_ = true;
        return;
      }
      if (step == EntryWriter::Step::EndRun) break;
    }
    progress_.Finished();
    session_.Close();
  }

  // The user answered "取消" to the overwrite question: the run ended there, by choice.
  [[nodiscard]] bool cancelled() const { return cancelled_; }

 private:
  Status& log_;
  ExtractRequest request_;
  EntryProgress progress_;
  Session session_;
  EntryWriter writer_;
  bool cancelled_ = false;
  const ExtractedNames extracted_;
};

}  // namespace

Outcome ExtractEntries(AppContext& context, ExtractRequest request, const OperationSeams& seams) {
  InterruptWatch watch(seams.progress);
  Status log;
  bool cancelled = false;
  try {
    Extraction extraction(context, log, std::move(request), watch.sink(), seams);
    extraction.Run();
    cancelled = extraction.cancelled();
  } catch (const std::bad_alloc&) {
    log.Add(ErrorCode::InternalFailure, {"分配内存"});
  } catch (const std::exception&) {
    log.Add(ErrorCode::InternalFailure, {"解压缩"});
  }
  return OutcomeOf(std::move(log), watch, cancelled);
}

bool SettleExtractionPaths(ExtractRequest& request, Status& log) {
  if (!platform::IsAbsolutePath(request.archivePath)) {
    log.Add(ErrorCode::PathNotAbsolute, {request.archivePath});
    return false;
  }
  if (IsBlank(request.targetFolder)) {
    request.targetFolder = platform::ParentFolder(request.archivePath);
  } else if (!platform::IsAbsolutePath(request.targetFolder)) {
    log.Add(ErrorCode::PathNotAbsolute, {request.targetFolder});
    return false;
  }
  return true;
}

ExtractedNames::ExtractedNames(const ExtractRequest& request)
    : selects_(request.selection.has_value()),
      excludes_(request.exclusions.has_value()),
      selection_(request.selection.value_or(std::vector<std::string>{})),
      exclusions_(request.exclusions.value_or(std::vector<std::string>{})) {}

bool ExtractedNames::Contains(const std::string& name) const {
  if (name.find('?') != std::string::npos) return false;
  if (selects_) return selection_.Contains(name);
  if (excludes_) return !exclusions_.Contains(name);
  return true;
}

Status RestoreFileTime(const std::string& path, double dateTime) {
  if (!platform::StatPath(path)) return {ErrorCode::OpenFile, {path}};
  const std::optional<platform::LocalDateTime> local = LocalFromDateTime(dateTime);
  const std::optional<std::int64_t> unix = local ? platform::UnixFromLocal(*local) : std::nullopt;
  if (!unix || !platform::SetModifiedTime(path, *unix)) return ErrorCode::SetFileTime;
  return {};
}

Outcome TestEntries(AppContext& context, TestRequest request, const OperationSeams& seams) {
  InterruptWatch watch(seams.progress);
  Status log;
  try {
    const std::string& archivePath = request.archivePath;
    if (!platform::IsAbsolutePath(archivePath)) {
      return OutcomeOf(Status(ErrorCode::PathNotAbsolute, {archivePath}), watch);
    }
    EntryProgress progress(context, watch.sink(), log);
    Session session(context, log, progress, seams.password, request.passwordIsFinal, archivePath,
                    std::move(request.password));
    const auto every = [](std::size_t) { return true; };
    if (!session.Open() || !session.WithinKeyLimit(every)) return OutcomeOf(std::move(log), watch);
    const ArchiveRecords& index = session.records();
    session.StartAhead(every, /*keepContent=*/false);
    for (std::size_t i = 0; i < index.size(); ++i) {
      session.Refill(i);
      if (!progress.Entry(i, index.size(), index.entries[i].path)) break;
      bool askedUser = false;
      if (!log.Absorb(session.EnsurePassword(i, askedUser))) break;
      // A failing entry is recorded; the next one is tested all the same.
      Bytes unused;
      Status checked = session.InMemory(i) ? session.Obtain(i, /*keepContent=*/false, unused)
                                           : session.DecodeStreaming(i, [](ByteView) {});
      const bool stopped =
          !checked.ok() && checked.messages().front().code == ErrorCode::Interrupted;
      log.Add(std::move(checked));
      if (stopped) break;
    }
    progress.Finished();
  } catch (const std::bad_alloc&) {
    log.Add(ErrorCode::InternalFailure, {"分配内存"});
  } catch (const std::exception&) {
    log.Add(ErrorCode::InternalFailure, {"测试"});
  }
  return OutcomeOf(std::move(log), watch);
}

Outcome ExtractToStream(AppContext& context, StreamRequest request, const PieceSink& out,
                        const OperationSeams& seams) {
  InterruptWatch watch(seams.progress);
  Status log;
  try {
    if (!platform::IsAbsolutePath(request.archivePath)) {
      return OutcomeOf(Status(ErrorCode::PathNotAbsolute, {request.archivePath}), watch);
    }
    const EntryNameSet wantedNames(request.names);
    EntryProgress progress(context, watch.sink(), log);
    Session session(context, log, progress, seams.password, request.passwordIsFinal,
                    request.archivePath, std::move(request.password));
    const auto wanted = [&](std::size_t j) {
      return wantedNames.Contains(session.records().entries[j].path);
    };
    if (!session.Open() || !session.WithinKeyLimit(wanted)) return OutcomeOf(std::move(log), watch);
    const ArchiveRecords& index = session.records();
    for (std::size_t i = 0; i < index.size(); ++i) {
      if (!progress.Entry(i, index.size(), index.entries[i].path)) break;
      if (!wanted(i)) continue;
      bool askedUser = false;
      if (!log.Absorb(session.EnsurePassword(i, askedUser))) break;
      Status checked;
      if (session.InMemory(i)) {
        Bytes content;
        checked = session.Obtain(i, /*keepContent=*/true, content);
        if (checked.ok()) out(ByteView(content.data(), content.size()));
      } else {
        checked = session.DecodeStreaming(i, out);
      }
      if (!log.Absorb(std::move(checked))) break;
    }
    progress.Finished();
  } catch (const std::bad_alloc&) {
    log.Add(ErrorCode::InternalFailure, {"分配内存"});
  } catch (const std::exception&) {
    log.Add(ErrorCode::InternalFailure, {"解压缩"});
  }
  return OutcomeOf(std::move(log), watch);
}

}  // namespace tovask
