#include "platform/temporary_folders.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "platform/file_handle.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/posix/posix_util.h"
#include "platform/temporary_names.h"

namespace tovask::platform {
namespace {

using posix::Injected;
using posix::RetryOnEintr;
using posix::UniqueFd;

// The folder at path opened (never through a symbolic link) and locked exclusively without
// waiting; an invalid descriptor when either fails.
UniqueFd OpenLockedFolder(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.valid() && RetryOnEintr([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0) {
    fd.Reset();
  }
  return fd;
}

// path still names the folder open at fd.
bool NamesOpenFolder(const std::string& path, int fd) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The names in a folder without "." and ".."; what could be read when reading fails part-way
// (the removal of the folder itself then tells). Fault hook: ReadFolder (the folder).
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (Injected(FileOp::ReadFolder, folder)) return names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace

std::string TemporaryFilesFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && IsAbsolutePath(tmpdir) && FolderExists(tmpdir)) {
    std::string folder = AbsoluteNormalPath(tmpdir, "/");
    folder.resize(WithoutClosingSeparators(folder).size());
    return folder;
  }
  return "/tmp";
}

struct HeldFolder::Hold {
  UniqueFd fd;
};

std::optional<HeldFolder> CreateHeldFolder(const std::string& parent, std::string_view prefix) {
  if (Injected(FileOp::CreateFolder, parent)) return std::nullopt;
  // Between mkdtemp and the lock another program's RemoveUnheldFolders may take the new folder
  // for a leftover and remove it; then a new one is made.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string pattern = JoinPath(parent, std::string(prefix) + "XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    UniqueFd fd = OpenLockedFolder(pattern);
    if (fd.valid() && NamesOpenFolder(pattern, fd.get())) {
      return HeldFolder(std::make_shared<HeldFolder::Hold>(HeldFolder::Hold{std::move(fd)}),
                        std::move(pattern));
    }
  }
  errno = EBUSY;
  return std::nullopt;
}

int RemoveUnheldFolders(const std::string& parent, std::string_view prefix) {
  int removed = 0;
  for (const std::string& path : TemporaryPathsIn(parent, prefix)) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
      continue;
    }
    // The lock is held while the folder is removed, so no program can take it up meanwhile.
    const UniqueFd held = OpenLockedFolder(path);
    if (held.valid() && NamesOpenFolder(path, held.get()) && RemoveTree(path)) ++removed;
  }
  return removed;
}

bool CreatePrivateFolder(const std::string& path) {
  if (Injected(FileOp::CreateFolder, path)) return false;
  return ::mkdir(path.c_str(), 0700) == 0;
}

bool RemoveTree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) {
    if (Injected(FileOp::Remove, path)) return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  }
  // Listing needs read and search permission, removing the names write permission.
  if ((st.st_mode & S_IRWXU) != S_IRWXU && !Injected(FileOp::SetMode, path))
    (void)::chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
  bool removed = true;
  for (const std::string& name : NamesIn(path))
    removed = RemoveTree(JoinPath(path, name)) && removed;
  if (Injected(FileOp::Remove, path)) return false;
  return (::rmdir(path.c_str()) == 0 || errno == ENOENT) && removed;
}

}  // namespace tovask::platform
