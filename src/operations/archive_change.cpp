#include "operations/archive_change.h"

#include <optional>
#include <utility>

#include "archive/archive_lock.h"
#include "archive/writer.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace tovask {

ChangeBands ChangeBandsOf(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Add:  // the files first, then the kept entries, then the writer
      return {.editBase = 5,
              .editSpan = 50,
              .loadBase = 55,
              .loadSpan = 20,
              .writeBase = 75,
              .writeSpan = 25};
    case ChangeKind::Delete:
    case ChangeKind::Rename:  // the main window gives it no sink: it reports nothing there
      return {.loadBase = 0, .loadSpan = 40, .writeBase = 40, .writeSpan = 60};
    case ChangeKind::Encrypt:
      return {.editBase = 20,
              .editSpan = 40,
              .loadBase = 0,
              .loadSpan = 20,
              .writeBase = 60,
              .writeSpan = 40};
  }
  return {};
}

Status ChangeArchive(AppContext& context, ArchiveChange change,
                     const std::function<Status(ArchiveIndex&)>& edit) {
  const ChangeBands bands = ChangeBandsOf(change.kind);
  const std::string& path = change.archivePath;
  std::optional<ArchiveLock> lock;
  if (Status held =
          ArchiveLock::Acquire(path, ArchiveLock::Purpose::Change, change.refusalCode, lock);
      !held) {
    return held;
  }
  ArchiveIndex index;
  index.entries.reserve(change.rowsToAppend);  // a new archive: the load below does not run
  const bool load = change.start == ChangeStart::Existing ||
                    (change.start == ChangeStart::ExistingOrNew && lock->exists());
  if (load) {
    LoadOptions load;
    load.mode = change.mode;
    load.exclusions = std::move(change.exclusions);
    load.spareRows = change.rowsToAppend;
    load.sink = change.sink;
    load.progressBase = bands.loadBase;
    load.progressSpan = bands.loadSpan;
    load.lock = &*lock;
    if (Status loaded = LoadArchiveIndex(context, index, path, load); !loaded) return loaded;
  }
  if (Status edited = edit(index); !edited) return edited;
  WriteOptions write;
  write.sink = change.sink;
  write.progressBase = bands.writeBase;
  write.progressSpan = bands.writeSpan;
  write.lock = &*lock;
  return WriteArchive(context, index, path, write);
}

Status CheckArchivePath(const std::string& archivePath) {
  // An empty path (files dropped with no archive open) gets its own message rather than the
  // folder's (12) or the temporary file's (18), which would name nothing.
  if (archivePath.empty()) return ErrorCode::ArchivePathEmpty;
  if (!platform::IsAbsolutePath(archivePath)) return {ErrorCode::PathNotAbsolute, {archivePath}};
  // A closing separator names a folder: "x.tvk/" is never the file x.tvk, and its folder part
  // must not be created as a folder named after the archive.
  if (archivePath.back() == platform::kSeparator) {
    return {ErrorCode::OpenFile, {InUpperCase(archivePath)}};
  }
  return {};
}

Status MakeArchiveFolder(const std::string& archivePath) {
  const std::string folder = platform::ParentFolder(archivePath);
  if (platform::FolderExists(folder)) return {};
  if (platform::EnsureFolderPath(folder)) return {};
  return {ErrorCode::CreateFolder, {InUpperCase(folder)}};
}

}  // namespace tovask
