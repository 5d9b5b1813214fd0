// ChangeArchive: the one sequence every change of an existing or new archive runs (add and
// create, delete, rename, set password): hold the archive exclusively, load its index, run the
// change's edit on the index in memory, write the new archive in place of the old one.
//
// The hold lasts from before the load until the new file has replaced the archive, so no other
// change can start from the contents this one builds on (archive_lock.h); a busy archive is
// refused with the change's refusal code and 112. Whatever fails, the archive on disk stays as
// it was. The progress bands of every change are in one table (ChangeBandsOf). Threads and
// lifetime as operation.h says; the edit runs on the calling thread, between load and write.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "archive/reader.h"
#include "core/app_context.h"
#include "core/message_codes.h"
#include "core/progress.h"
#include "core/status.h"

namespace tovask {

enum class ChangeKind { Add, Delete, Rename, Encrypt };

// What the change starts from.
enum class ChangeStart {
  Existing,       // the archive's entries; an archive that is missing cannot be read (2)
  ExistingOrNew,  // its entries when it exists, else nothing
  New,            // nothing, whatever the path holds (a new archive replaces the old file)
};

// Where each step of a change reports, in percent: the load, the edit (compressing or sealing)
// and the write. A span of 0 reports nothing there.
struct ChangeBands {
  int editBase = 0;
  int editSpan = 0;
  int loadBase = 0;
  int loadSpan = 0;
  int writeBase = 0;
  int writeSpan = 0;
};
[[nodiscard]] ChangeBands ChangeBandsOf(ChangeKind kind);

struct ArchiveChange {
  ChangeKind kind = ChangeKind::Add;
  std::string archivePath;
  // Recorded with the path when the archive cannot be held: 2, or 19 for a new archive.
  ErrorCode refusalCode = ErrorCode::ReadFile;
  // What the load keeps (WithBlocks: the writer rebuilds the data area; WithDataArea: carried
  // over) and which entries it leaves out.
  LoadMode mode = LoadMode::WithBlocks;
  std::vector<std::string> exclusions;
  // Rows the edit will append: the load reserves room for them too, so that appending never
  // moves the loaded rows (which would hold two copies of a large index at once).
  std::size_t rowsToAppend = 0;
  ChangeStart start = ChangeStart::Existing;
  ProgressSink* sink = nullptr;  // null: no reports
};

// Runs the change: hold, load (as start says), edit(index), write. Stops at the
// first step that fails and returns its status; an edit that fails writes nothing.
[[nodiscard]] Status ChangeArchive(AppContext& context, ArchiveChange change,
                                   const std::function<Status(ArchiveIndex&)>& edit);

// Before a change seals anything with password: when encrypted entries of the index open with
// it, their salt becomes the password's own (DataOps::AdoptSaltOf), so that an archive changed
// many times with one password keeps one salt and the run derives one key. The salts of the
// first encrypted entries (as many distinct ones as the run has workers) are derived at once
// and the smallest block of each is tried. When none opens, nothing changes: the password's
// salt is drawn as before. 2 with the archive path when a block cannot be read. The index's
// blocks lie in the archive at archivePath (the message names it).
[[nodiscard]] Status ReuseArchiveSalt(AppContext& context, const ArchiveIndex& index,
                                      const std::string& archivePath, const std::string& password);
// The same for the archive at path, read under a shared hold. A missing, busy or damaged
// archive changes nothing (the change's own load reports it); 2 when a block cannot be read.
[[nodiscard]] Status ReuseArchiveSalt(AppContext& context, const std::string& archivePath,
                                      const std::string& password);

// The path of an archive a run is about to write, checked before any work: 109 when empty,
// 100 when relative, 1 when it ends with the separator (it names a folder, never the file).
[[nodiscard]] Status CheckArchivePath(const std::string& archivePath);

// Creates the archive's folder (up to its last separator; the root is never created) when it
// is missing; 12 naming the folder when it cannot be made.
[[nodiscard]] Status MakeArchiveFolder(const std::string& archivePath);

}  // namespace tovask
