// Private temporary folders: a folder only its owner can enter, for copies the program makes
// for the desktop (entries opened with another program, entries dragged out), removed again
// with everything in it when the program ends.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tovask::platform {

// The folder for temporary files: $TMPDIR when it is an absolute path naming an existing
// folder, else "/tmp". No trailing separator (except for the root itself).
[[nodiscard]] std::string TemporaryFilesFolder();

// A folder made by CreateHeldFolder, held for as long as this object lives: an open descriptor
// of the folder carries an exclusive lock (flock), which the kernel drops when the process
// ends in any way, SIGKILL and crashes included. So a folder of this kind that can be locked
// belongs to no running program (RemoveUnheldFolders). Move-only; does not remove the folder.
// The descriptor is not inherited by programs started from this one.
class HeldFolder {
 public:
  struct Hold;  // the platform's open, locked folder (defined where it is made)
  HeldFolder(std::shared_ptr<Hold> hold, std::string path)
      : hold_(std::move(hold)), path_(std::move(path)) {}
  HeldFolder(HeldFolder&&) noexcept = default;
  HeldFolder& operator=(HeldFolder&&) noexcept = default;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  ~HeldFolder() = default;

  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::shared_ptr<Hold> hold_;
  std::string path_;
};

// Creates a new folder parent/prefix + six random letters and digits (mkdtemp), mode 0700, so
// no other user can list or enter it and no one can have made it in advance, and holds it.
// A folder removed by RemoveUnheldFolders in the moment before it is held is replaced by a
// new one. nullopt when it cannot be made (errno set). Fault hook: CreateFolder (the parent).
[[nodiscard]] std::optional<HeldFolder> CreateHeldFolder(const std::string& parent,
                                                         std::string_view prefix);

// Removes (RemoveTree) every folder parent/prefix + six letters and digits that belongs to the
// current user and that no running program holds (HeldFolder): what a program killed or
// crashed left behind. Another user's folders, symbolic links, files and held folders are
// left alone; each folder is held while it is removed. Returns how many were removed.
int RemoveUnheldFolders(const std::string& parent, std::string_view prefix);

// Creates the one folder level path with mode 0700. False when anything exists there already
// (a folder handed out twice would mix two copies) or it cannot be made. Fault hook:
// CreateFolder (the path).
[[nodiscard]] bool CreatePrivateFolder(const std::string& path);

// Removes path and everything below it. Symbolic links are removed themselves, never
// followed; a folder whose permission bits would stop the removal (no write or search
// permission for the owner) is given them back first; read-only files go like any other.
// Goes on past a failure and returns true when nothing is left at path, also when nothing
// was there. Fault hook: Remove (each file, link and folder removed), ReadFolder (each folder
// listed), SetMode (each folder given its permission bits back).
[[nodiscard]] bool RemoveTree(const std::string& path);

}  // namespace tovask::platform
