#include "foreign/foreign_operations.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "archive/entry_names.h"
#include "archive/format.h"
#include "core/message_codes.h"
#include "core/messages.h"
#include "extract/entry_writer.h"
#include "foreign/foreign_reader.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tovask {
namespace {

// The first pass (counting) takes the first half of the bar, the entries the second.
constexpr int kSurveySpan = 50;

// An entry of a known size up to this is read whole and written in one go: a new file is then
// made without a name and linked into place, which costs less than a hidden name and a rename.
// Larger entries, and those whose size comes only after their content, stream.
constexpr std::int64_t kWholeLimit = std::int64_t{4} << 20;

// The size a listing row holds.
std::int32_t RowSize(std::int64_t size) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(size, 0, ForeignReader::kMaxEntrySize));
}

// The password of one run: given by the caller, or asked once at the first encrypted entry.
class RunPassword {
 public:
  RunPassword(const AppContext& context, PasswordPrompt* prompt, bool isFinal, std::string given)
      : context_(context), prompt_(prompt), isFinal_(isFinal), given_(std::move(given)) {}

  // Puts the caller's password into a freshly opened reader, and the asking behind it for
  // entries the format does not mark as encrypted.
  void Attach(ForeignReader& reader) {
    reader.SetPassword(given_);
    reader.SetPasswordSource([this](const std::string& name, std::string& password) {
      std::optional<std::string> typed;
      bool asked = false;
      Status settled = Settle(name, typed, asked);
      if (typed) password = *typed;
      return settled.ok() && !typed ? Status(ErrorCode::DigestEncrypted) : settled;
    });
  }

  // Before encrypted entry name is read: asks once per run when no password was given. 36
  // when the prompt is cancelled or there is no one to ask, 113 when the caller's password is
  // final and empty.
  Status Prepare(ForeignReader& reader, const std::string& name, bool& askedUser) {
    std::optional<std::string> typed;
    Status settled = Settle(name, typed, askedUser);
    if (typed) reader.SetPassword(*typed);
    return settled;
  }

 private:
  Status Settle(const std::string& name, std::optional<std::string>& typed, bool& askedUser) {
    askedUser = false;
    if (!given_.empty() || asked_) return {};
    if (isFinal_) return {ErrorCode::PasswordNeeded, {name}};
    asked_ = true;
    askedUser = prompt_ != nullptr;
    if (prompt_ != nullptr) {
      typed = prompt_->AskPassword(TitleText(context_, TitleCode::PasswordPrompt),
                                   TitleText(context_, TitleCode::PasswordCaption));
    }
    if (!typed) return ErrorCode::ExtractCancelled;
    return {};
  }

  const AppContext& context_;
  PasswordPrompt* const prompt_;
  const bool isFinal_;
  const std::string given_;
  bool asked_ = false;
};

// The first pass: counts the entries, reporting 0..50 percent. False with the reader's
// message in the log when the archive cannot be read through.
bool CountEntries(const AppContext& context, const std::string& path, ProgressSink* sink,
                  Status& log, std::size_t& count) {
  count = 0;
  std::optional<ForeignReader> reader;
  if (!log.Absorb(ForeignReader::Open(path, ForeignPurpose::Extraction, reader))) return false;
  for (;;) {
    std::optional<ForeignEntry> entry;
    if (!log.Absorb(reader->Next(entry))) return false;
    if (!entry) return true;
    ++count;
    const int percent = static_cast<int>(reader->FractionRead() * kSurveySpan);
    if (!sink->Report(percent,
                      TitleText(context, TitleCode::ReadingData, {std::to_string(count)}))) {
      log.Add(ErrorCode::Interrupted);
      return false;
    }
  }
}

// One pass over the archive's entries, for an extraction, a test or a stream: the reader, the
// run's password and progress. Each entry reports 50 + i * 50 / N when a sink counted them.
class Pass {
 public:
  Pass(AppContext& context, Status& log, ProgressSink* sink, const OperationSeams& seams,
       bool passwordIsFinal, std::string password)
      : context_(context),
        log_(log),
        sink_(sink),
        progress_(context, sink, log),
        password_(context, seams.password, passwordIsFinal, std::move(password)) {}

  // Opens, and with a sink counts the entries first where that reads no content (iso): a
  // compressed stream would be decompressed twice, and a zip read through twice. False when either
  // failed (the log says why).
  bool Open(const std::string& path) {
    if (!log_.Absorb(ForeignReader::Open(path, ForeignPurpose::Extraction, reader_))) {
      return false;
    }
    counted_ = sink_ != nullptr && reader_->ListsWithoutContent();
    if (counted_ && !CountEntries(context_, path, sink_, log_, count_)) return false;
    password_.Attach(*reader_);
    return true;
  }

  // The next entry, reported (by its number of the count, or else by how much of the file has
  // been read); empty at the end, on a failure (in the log) or an interrupt.
  std::optional<ForeignEntry> Next() {
    std::optional<ForeignEntry> entry;
    if (!log_.Absorb(reader_->Next(entry)) || !entry) return std::nullopt;
    const std::size_t position = index_++;
    const bool reported = counted_
                              ? progress_.Entry(position, std::max(count_, index_), entry->name)
                              : progress_.EntryAtShare(reader_->FractionRead(), entry->name);
    if (!reported) return std::nullopt;
    return entry;
  }

  Status Prepare(const ForeignEntry& entry, bool& askedUser) {
    askedUser = false;
    // Content the reader cannot decrypt anyway fails with 117 without asking.
    if (!entry.encrypted || !reader_->CanDecrypt()) return {};
    return password_.Prepare(*reader_, entry.name, askedUser);
  }

  Status Read(const PieceSink& out) {
    return reader_->Read(out, [this] { return progress_.KeepGoing(); });
  }

  void Finished() { progress_.Finished(); }
  [[nodiscard]] bool Spent() const { return reader_->Spent(); }

 private:
  AppContext& context_;
  Status& log_;
  ProgressSink* const sink_;
  EntryProgress progress_;
  RunPassword password_;
  std::optional<ForeignReader> reader_;
  bool counted_ = false;
  std::size_t count_ = 0;
  std::size_t index_ = 0;
};

// One entry as the writer takes it: the password settled first, the content whole (small
// entries) or streamed.
class ForeignContent final : public EntryContent {
 public:
  ForeignContent(Pass& pass, const ForeignEntry& entry) : pass_(pass), entry_(entry) {}
  Status Prepare(bool& askedUser) override { return pass_.Prepare(entry_, askedUser); }
  [[nodiscard]] bool InMemory() const override {
    return entry_.sizeKnown && entry_.size <= kWholeLimit;
  }
  Status Whole(Bytes& content) override {
    content.reserve(static_cast<std::size_t>(std::max<std::int64_t>(entry_.size, 0)));
    return pass_.Read(
        [&content](ByteView piece) { content.insert(content.end(), piece.begin(), piece.end()); });
  }
  Status Stream(const PieceSink& out) override { return pass_.Read(out); }

 private:
  Pass& pass_;
  const ForeignEntry& entry_;
};

// The notices of entries skipped by rule (links, devices): 118 each, then 120 with their
// count, after whatever the outcome already holds; the outcome's kind stays.
Outcome WithNotices(Outcome outcome, Status notices, int skipped) {
  if (skipped == 0) return outcome;
  notices.Add(ErrorCode::EntriesSkipped, {std::to_string(skipped)});
  for (Message& message : std::move(notices).TakeMessages()) {
    outcome.messages.push_back(std::move(message));
  }
  return outcome;
}

class Extraction {
 public:
  Extraction(AppContext& context, Status& log, ExtractRequest request, ProgressSink* sink,
             const OperationSeams& seams)
      : log_(log),
        request_(std::move(request)),
        pass_(context, log, sink, seams, request_.passwordIsFinal, request_.password),
        writer_(log, seams.overwrite, request_.askBeforeOverwrite),
        extracted_(request_) {}

  void Run() {
    if (!SettleExtractionPaths(request_, log_)) return;
    if (!pass_.Open(request_.archivePath) || !writer_.Open(request_.targetFolder)) return;
    while (const std::optional<ForeignEntry> entry = pass_.Next()) {
      if (entry->type == ForeignEntryType::Folder || !extracted_.Contains(entry->name)) continue;
      if (entry->type != ForeignEntryType::File) {
        notices_.Add(ErrorCode::LinkSkipped, {entry->name});
        ++skipped_;
        continue;
      }
      ForeignContent content(pass_, *entry);
      const EntryWriter::Step step =
          writer_.Write({entry->name, entry->size, entry->time, entry->attributes}, content);
      if (step == EntryWriter::Step::Cancelled) {
        cancelled_ = true;
        return;
      }
      if (step == EntryWriter::Step::EndRun) break;
    }
    pass_.Finished();
  }

  [[nodiscard]] bool cancelled() const { return cancelled_; }
  [[nodiscard]] Status TakeNotices() { return std::move(notices_); }
  [[nodiscard]] int skipped() const { return skipped_; }

 private:
  Status& log_;
  ExtractRequest request_;
  Pass pass_;
  EntryWriter writer_;
  const ExtractedNames extracted_;  // as for .tvk
  Status notices_;
  int skipped_ = 0;
  bool cancelled_ = false;
};

}  // namespace

Status ListForeignArchive(AppContext&, const std::string& path, ArchiveListing& listing) {
  try {
    std::optional<ForeignReader> reader;
    if (Status opened = ForeignReader::Open(path, ForeignPurpose::Listing, reader); !opened) {
      return opened;
    }
    ArchiveListing listed;
    listed.readOnlyFormat = true;
    for (;;) {
      std::optional<ForeignEntry> entry;
      if (Status next = reader->Next(entry); !next) return next;
      if (!entry) break;
      if (entry->type != ForeignEntryType::File) continue;
      std::int64_t size = entry->size;
      if (!entry->sizeKnown && !entry->encrypted) {
        size = 0;
        if (Status read = reader->Read([&size](ByteView piece) { size += std::ssize(piece); }, {});
            !read) {
          return read;
        }
      }
      ArchiveEntry row;
      row.path = std::move(entry->name);
      row.time = entry->time;
      row.originalSize = RowSize(size);
      row.storedSize = kUnknownStoredSize;
      row.flags = static_cast<std::uint8_t>(entry->attributes |
                                            (entry->encrypted ? EntryFlags::Encrypted : 0));
      listed.summary.totalOriginalSize += row.originalSize;
      listed.entries.push_back(std::move(row));
    }
    listed.summary.version = reader->FormatName();
    listed.summary.entryCount = static_cast<std::int64_t>(listed.entries.size());
    const std::optional<platform::FileInfo> info = platform::StatPath(path);
    listed.summary.archiveFileSize = info ? static_cast<std::int64_t>(info->size) : 0;
    listing = std::move(listed);
    return {};
  } catch (const std::bad_alloc&) {
    return {ErrorCode::InternalFailure, {"分配内存"}};
  }
}

Outcome ExtractForeignEntries(AppContext& context, ExtractRequest request,
                              const OperationSeams& seams) {
  InterruptWatch watch(seams.progress);
  Status log;
  Status notices;
  int skipped = 0;
  bool cancelled = false;
  try {
    Extraction extraction(context, log, std::move(request), watch.sink(), seams);
    extraction.Run();
    cancelled = extraction.cancelled();
    skipped = extraction.skipped();
    notices = extraction.TakeNotices();
  } catch (const std::bad_alloc&) {
    log.Add(ErrorCode::InternalFailure, {"分配内存"});
  } catch (const std::exception&) {
    log.Add(ErrorCode::InternalFailure, {"解压缩"});
  }
  return WithNotices(OutcomeOf(std::move(log), watch, cancelled), std::move(notices), skipped);
}

Outcome TestForeignEntries(AppContext& context, TestRequest request, const OperationSeams& seams) {
  InterruptWatch watch(seams.progress);
  Status log;
  try {
    if (!platform::IsAbsolutePath(request.archivePath)) {
      return OutcomeOf(Status(ErrorCode::PathNotAbsolute, {request.archivePath}), watch);
    }
    Pass pass(context, log, watch.sink(), seams, request.passwordIsFinal,
              std::move(request.password));
    if (!pass.Open(request.archivePath)) return OutcomeOf(std::move(log), watch);
    while (const std::optional<ForeignEntry> entry = pass.Next()) {
      if (entry->type != ForeignEntryType::File) continue;
      bool askedUser = false;
      if (!log.Absorb(pass.Prepare(*entry, askedUser))) break;
      // A failing entry is recorded; the next one is tested all the same.
      Status checked = pass.Read([](ByteView) {});
      const bool stopped =
          !checked.ok() && checked.messages().front().code == ErrorCode::Interrupted;
      log.Add(std::move(checked));
      if (stopped || pass.Spent()) break;
    }
    pass.Finished();
  } catch (const std::bad_alloc&) {
    log.Add(ErrorCode::InternalFailure, {"分配内存"});
  } catch (const std::exception&) {
    log.Add(ErrorCode::InternalFailure, {"测试"});
  }
  return OutcomeOf(std::move(log), watch);
}

Outcome ExtractForeignToStream(AppContext& context, StreamRequest request, const PieceSink& out,
                               const OperationSeams& seams) {
  InterruptWatch watch(seams.progress);
  Status log;
  try {
    if (!platform::IsAbsolutePath(request.archivePath)) {
      return OutcomeOf(Status(ErrorCode::PathNotAbsolute, {request.archivePath}), watch);
    }
    const EntryNameSet wanted(request.names);
    Pass pass(context, log, watch.sink(), seams, request.passwordIsFinal,
              std::move(request.password));
    if (!pass.Open(request.archivePath)) return OutcomeOf(std::move(log), watch);
    while (const std::optional<ForeignEntry> entry = pass.Next()) {
      if (entry->type != ForeignEntryType::File || !wanted.Contains(entry->name)) continue;
      bool askedUser = false;
      if (!log.Absorb(pass.Prepare(*entry, askedUser))) break;
      if (!log.Absorb(pass.Read(out))) break;
    }
    pass.Finished();
  } catch (const std::bad_alloc&) {
    log.Add(ErrorCode::InternalFailure, {"分配内存"});
  } catch (const std::exception&) {
    log.Add(ErrorCode::InternalFailure, {"解压缩"});
  }
  return OutcomeOf(std::move(log), watch);
}

}  // namespace tovask
