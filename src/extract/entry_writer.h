// EntryWriter: writes the entries of one extraction run below a target folder, safely, whatever
// archive they come from. A reader describes each entry (EntryToWrite) and hands over its
// content (EntryContent); everything that keeps the disk safe is here, once.
//
// Safety: every name is checked before anything is written: entry names by IsSafeEntryName
// (106 naming the entry), typed rename names (must be a plain file name) and numbered names by
// the same rule (110 naming the name); the run goes on with the next entry. A folder level
// inside the target that is a symbolic link is never followed (106); an existing link at the
// file's own name is replaced, never written through. The folders reached and made are kept
// from one entry to the next (safe_write.h says why that is safe); they are looked at afresh
// after the user was asked anything, when the tree may have changed meanwhile. A file is written
// without a name (or under a hidden temporary one) in its folder with its mode and time set, and
// given its name only once its content is verified and written (SafeFolder), so a failing entry
// or a full disk leaves no partial file; a file its reader prepared on another thread
// (EntryContent::TakePrepared) is named by the same rules. An
// existing file without owner write permission is refused with 41 (judged by its bits, so also
// as root). Whether a file exists is asked through the overwrite question (seven answers, the
// "all" ones remembered for the rest of the run); without a question seam the answer is "no".
//
// Messages (into the run's log): 35 the target or a sub-folder cannot be made (a sub-folder
// failure still tries the write, which then fails with 41); 41 a file cannot be written (next
// entry); 31 its time cannot be set; 36 the overwrite question was cancelled (the run ends);
// whatever the entry's content reports (the run ends).
//
// Threads and lifetime: one thread, the operation's; the question seam is called on it and
// must outlive the writer. The log must outlive the writer too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/app_context.h"
#include "core/data_ops.h"
#include "core/progress.h"
#include "core/prompts.h"
#include "core/status.h"
#include "platform/bytes.h"
#include "platform/safe_write.h"

namespace tovask {

// One entry as its archive describes it.
struct EntryToWrite {
  std::string name;             // "\" between folder levels, as stored
  std::int64_t size = 0;        // its content's length (shown in the overwrite question)
  double time = 0.0;            // last-write time, a date-time value (archive/format.h)
  std::uint8_t attributes = 0;  // EntryFlags attribute bits; ReadOnly is restored
};

// The content of one entry, decoded and verified by its reader. A failure reported by any of
// these ends the run: the entry is not written and nothing of it stays on disk.
class EntryContent {
 public:
  virtual ~EntryContent() = default;
  // Called once the entry's name is known to be usable, before the overwrite question: what
  // decoding needs from the user first (a password). askedUser: whether anyone was asked.
  [[nodiscard]] virtual Status Prepare(bool& askedUser) = 0;
  // True: the content is taken whole (Whole) before anything is made on disk; false: it is
  // handed over piece by piece (Stream) into the file being written.
  [[nodiscard]] virtual bool InMemory() const = 0;
  // The whole content, verified.
  [[nodiscard]] virtual Status Whole(Bytes& content) = 0;
  // The content in pieces; they count only when the result is ok (verification is at the end).
  [[nodiscard]] virtual Status Stream(const PieceSink& out) = 0;
  // After Whole: the content already written, verified, into a file prepared ahead with the
  // preparer EntryWriter::Preparer gave (Whole then gave no content). Not begun when there is
  // none.
  [[nodiscard]] virtual platform::PreparedFile TakePrepared() { return {}; }
};

// The mode and time an entry's file is given.
[[nodiscard]] platform::FileWriteOptions FileOptionsFor(const EntryToWrite& entry);

class EntryWriter {
 public:
  enum class Step {
    Next,       // the entry was written, or skipped with its message: go on
    EndRun,     // the run ends here (its message is in the log)
    Cancelled,  // the user answered "取消" (36 is in the log)
  };

  // askBeforeOverwrite false: existing files are replaced without a question.
  EntryWriter(Status& log, OverwriteQuestion* question, bool askBeforeOverwrite)
      : log_(log), question_(question), askBeforeOverwrite_(askBeforeOverwrite) {}

  // Makes the target folder (an absolute path) when it is missing and opens it. False with 35
  // naming it when either fails.
  [[nodiscard]] bool Open(const std::string& targetFolder);

  // Writes one entry below the target (Open first).
  [[nodiscard]] Step Write(const EntryToWrite& entry, EntryContent& content);

  // After Open: a preparer for the files of entries decoded ahead on other threads, finished
  // with FileOptionsFor their entry (platform/safe_write.h); nullopt where there is none.
  [[nodiscard]] std::optional<platform::FilePreparer> Preparer() const;

 private:
  enum class Decision { Write, Skip, Cancel };
  Decision DecideExisting(const EntryToWrite& entry, std::string* name);
  [[nodiscard]] bool Usable(const std::string& name) const;
  [[nodiscard]] bool Exists(const std::string& name) const;
  bool FolderUsable(platform::FolderStatus status, const std::string& name,
                    const std::string& folder);
  bool Written(platform::WriteStatus status, const std::string& name, const std::string& fullPath);
  Step WriteWhole(const EntryToWrite& entry, const std::string& name, EntryContent& content);
  Step WriteStreaming(const EntryToWrite& entry, const std::string& name, EntryContent& content);

  Status& log_;
  OverwriteQuestion* const question_;
  const bool askBeforeOverwrite_;
  // The record the overwrite question fills in; its answer is kept from one question to the
  // next (yes to all, no to all, rename all).
  OverwritePrompt prompt_;
  std::optional<platform::SafeFolder> root_;
};

// The per-entry progress of an extraction or a test, and its interrupt: each entry reports
// 50 + position * 50 / count (position counted from 1) with title 32 naming it; the first half
// of the bar is the reader's. Without a sink nothing is reported and nothing interrupts.
class EntryProgress {
 public:
  EntryProgress(const AppContext& context, ProgressSink* sink, Status& log)
      : context_(context), sink_(sink), log_(log) {}

  // The report of entry position (0-based) of count. False, with 107 in the log, when the user
  // interrupted: the run stops there.
  [[nodiscard]] bool Entry(std::size_t position, std::size_t count, const std::string& name);
  // The same report for a run that does not know its count: at 50 + share * 50, share (0..1)
  // being how much of the archive has been read.
  [[nodiscard]] bool EntryAtShare(double share, const std::string& name);
  // Within one entry, between pieces: whether the run may go on (no report is made).
  [[nodiscard]] bool KeepGoing() const { return sink_ == nullptr || sink_->ProcessEvents(); }
  // The closing report (100, title 33), made only when nothing was recorded.
  void Finished();
  [[nodiscard]] ProgressSink* sink() const { return sink_; }

 private:
  [[nodiscard]] bool ReportAt(int percent, const std::string& name);

  const AppContext& context_;
  ProgressSink* const sink_;
  Status& log_;
};

}  // namespace tovask
