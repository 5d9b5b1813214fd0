// ExtractEntries: decodes, verifies and writes the entries of one archive below a target
// folder, with restored times and attributes, asking before it replaces an existing file.
//
// Each entry is verified (digest, then length) and handed to the EntryWriter
// (entry_writer.h), which holds every rule that keeps the disk safe: name checks, links never
// followed, no partial file, the overwrite question. The archive is opened read-only with a
// shared hold, so read-only archives extract. Entries whose name holds "?" are skipped.
//
// Threads (WorkerThreads): with more than one, entries up to 4 MiB are read, decoded and
// verified ahead on workers, runs of neighbouring entries as one task with one read; where the
// system allows, the workers also write each verified entry into an unnamed file
// (platform/safe_write.h, PreparedFile), so the calling thread only names the files, in index
// order and by every rule of entry_writer.h. A larger entry is decoded and written on the calling
// thread while a helper digests it. Messages, questions, progress and files are the same whatever
// the number of threads.
//
// Messages: 100 relative archive path or target; the reader's own; 2 archive cannot be
// opened; 35 target or sub-folder cannot be created (a sub-folder failure still tries the
// write, which then fails with 41); 36 password prompt cancelled (run ends) or overwrite
// question cancelled (run ends, result true); 37 a block outside the archive file or a read
// error (run ends); 38 / 39 digest mismatch of an encrypted / plain entry (run ends); 40
// length mismatch (run ends); 41 a file cannot be written (next entry); 31 its time cannot be
// set; 107 interrupted at a progress report (files already written stay); 113 an encrypted
// entry met without a password when the caller's password is final (run ends); with a busy
// archive, 2 followed by 112.
//
// Outcome: Done when nothing was recorded; Cancelled after "取消" in the overwrite question
// (36 recorded, the files written so far stay); Interrupted at a progress report the sink
// answered false (107); Failed otherwise, also when the password prompt was cancelled (36):
// the encrypted entries could not be extracted, which the user must be told about.
//
// The archive is held shared from the load of its index to the last block read, so a change
// cannot replace it in between (archive_lock.h). Requests, seams, threads and lifetimes as
// operation.h says: progress, the password prompt (null: a needed password counts as
// cancelled) and the overwrite question (null: a needed question counts as "no").
//
// Progress: the load reports 0..50; entry i of N (from 1) reports 50 + i * 50 / N with title
// 32, also when it is skipped; a run without errors ends with 100 and title 33.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archive/entry_names.h"
#include "core/app_context.h"
#include "core/data_ops.h"
#include "core/operation.h"
#include "core/status.h"

namespace tovask {

struct ExtractRequest {
  std::string archivePath;
  std::string password;      // "" = none given yet (asked once at the first encrypted entry)
  std::string targetFolder;  // "" or blanks: the archive's folder
  bool askBeforeOverwrite = true;
  std::optional<std::vector<std::string>> selection;   // absent: every entry
  std::optional<std::vector<std::string>> exclusions;  // used only without a selection
  // True: the password is all there is (a script gave it, possibly empty), so no one is
  // asked; an encrypted entry met without a password ends the run with 113.
  bool passwordIsFinal = false;
};

// The request is copied at the start; nothing of the caller's record is used afterwards. The
// overwrite question is asked with its record's answer reset to AnswerNone, so a question left
// without an answer is seen as such: the entry is skipped (the existing file is neither
// overwritten nor renamed, and the run goes on).
[[nodiscard]] Outcome ExtractEntries(AppContext& context, ExtractRequest request,
                                     const OperationSeams& seams);

// What every extraction checks first, of a .tvk or another format: the archive path absolute, a
// blank target replaced by the archive's folder, any other target absolute. False with 141 (the
// path as given) in log.
[[nodiscard]] bool SettleExtractionPaths(ExtractRequest& request, Status& log);

// Which entries a request extracts, by name: never one with "?"; else those it selects, or all
// but those it excludes, or all. Names match without regard to letter case.
class ExtractedNames {
 public:
  explicit ExtractedNames(const ExtractRequest& request);
  [[nodiscard]] bool Contains(const std::string& name) const;

 private:
  bool selects_;
  bool excludes_;
  EntryNameSet selection_;
  EntryNameSet exclusions_;
};

// Sets the file's last-write time from a local date-time value (access time unchanged).
// Fails with 1 (path as given) or 31.
[[nodiscard]] Status RestoreFileTime(const std::string& path, double dateTime);

struct TestRequest {
  std::string archivePath;
  std::string password = {};     // as in ExtractRequest
  bool passwordIsFinal = false;  // as in ExtractRequest
};

// Decodes and verifies every entry (names with "?" too) without writing anything; records one
// message per failing entry (38, 39, 40, 37) and goes on with the next. The password is asked
// once, at the first encrypted entry (cancel: 36, stop); progress as in ExtractEntries. Done
// when every entry verified. Seams: progress and password.
[[nodiscard]] Outcome TestEntries(AppContext& context, TestRequest request,
                                  const OperationSeams& seams);

struct StreamRequest {
  std::string archivePath;
  std::vector<std::string> names;  // the entries to write, matched as a selection is
  std::string password = {};       // as in ExtractRequest
  bool passwordIsFinal = false;    // as in ExtractRequest
};

// Hands the content of the named entries, in archive order, to out (a program's standard
// output), each verified as extraction verifies it. An entry up to the in-memory limit is
// verified before any of it is handed over; a larger one is streamed, so its pieces are out
// before its check, and a failing check ends the run with its message (38, 39, 40, 37) after
// them. Names that match nothing are passed over without a message (the caller tells them);
// nothing is written to disk. Password, messages, progress and outcome as in ExtractEntries.
[[nodiscard]] Outcome ExtractToStream(AppContext& context, StreamRequest request,
                                      const PieceSink& out, const OperationSeams& seams);

}  // namespace tovask
