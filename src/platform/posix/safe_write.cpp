// SafeFolder's calls on POSIX (platform/safe_write_system.h): openat below held descriptors,
// O_NOFOLLOW, and files made unnamed (O_TMPFILE) where the file system has them.
#include "platform/safe_write.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "platform/file_handle.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/posix/posix_util.h"
#include "platform/safe_write_system.h"

namespace tovask::platform {
namespace safe_write_system {

using posix::RetryOnEintr;
using posix::UniqueFd;

bool IsPlainLevel(const std::string& level) {
  return !level.empty() && level != "." && level != ".." &&
         level.find(kSeparator) == std::string::npos;
}

std::string NameKey(const std::string& name) { return name; }

// One call for the usual case (a real folder), a look at what is there only when it is not one.
Step OpenLevel(int dir, const std::string& level, const std::string& /*fullPath*/, UniqueFd* out) {
  if (!IsPlainLevel(level)) {
    errno = EINVAL;
    return Step::Error;
  }
  const int fd = RetryOnEintr([&] {
    return ::openat(dir, level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  });
  if (fd >= 0) {
    *out = UniqueFd(fd);
    return Step::Ok;
  }
  if (errno == ENOENT) return Step::Missing;
  if (errno == ELOOP) return Step::Link;
  if (errno != ENOTDIR) return Step::Error;
  // Not a folder: a link (which O_DIRECTORY may report so) or anything else.
  struct stat st {};
  if (::fstatat(dir, level.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Step::Missing : Step::Error;
  }
  return S_ISLNK(st.st_mode) ? Step::Link : Step::NotFolder;
}

Step CreateLevel(int dir, const std::string& level, const std::string& fullPath, UniqueFd* out,
                 bool* created) {
  *created = ::mkdirat(dir, level.c_str(), 0777) == 0;
  if (!*created && errno != EEXIST) return Step::Error;
  return OpenLevel(dir, level, fullPath, out);
}

PathState LookAt(int dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return PathState::Exists;
  return errno == ENOENT || errno == ENOTDIR ? PathState::Missing : PathState::Unknown;
}

WriteStatus LookAtTarget(int dir, const std::string& name, int* mode) {
  *mode = -1;
  // A read-only file is refused by its bits, which holds for every user, root included.
  struct stat existing {};
  if (::fstatat(dir, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode)) return WriteStatus::Failed;
    if (S_ISREG(existing.st_mode)) {
      if ((existing.st_mode & S_IWUSR) == 0) return WriteStatus::ReadOnlyExisting;
      *mode = static_cast<int>(existing.st_mode & 07777);
    }
  }
  return WriteStatus::Written;
}

Created CreateTemporary(int dir, const std::string& name, bool replacing, UniqueFd* out) {
  // A new file takes its bits at creation (the umask applies); one that replaces another gets
  // that one's bits at the commit and is private until then.
  const mode_t mode = replacing ? 0600 : 0666;
  const int fd = RetryOnEintr([&] {
    return ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  });
  if (fd >= 0) {
    *out = UniqueFd(fd);
    return Created::Ok;
  }
  return errno == EEXIST ? Created::Taken : Created::Failed;
}

}  // namespace safe_write_system

namespace {

using posix::Injected;
using posix::RetryOnEintr;

// Gives an unnamed file (O_TMPFILE) the name `name` in dir; fails with EEXIST when the name
// is taken. Linking by the descriptor itself needs a capability (CAP_DAC_READ_SEARCH); without
// it the file is linked by its /proc/self/fd path. Which one works is learnt once.
bool LinkUnnamed(int fd, int dir, const char* name) {
  static std::atomic<bool> byDescriptor{true};
  if (byDescriptor.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM && errno != EACCES) return false;
    byDescriptor.store(false, std::memory_order_relaxed);
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), dir, name, AT_SYMLINK_FOLLOW) == 0;
}

// Gives the open file its last-write time (the access time stays as it is).
bool SetModifiedTimeOf(int fd, std::int64_t unixSeconds) {
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(unixSeconds);
  return ::futimens(fd, times) == 0;
}

// Whether unnamed files can be named in this process at all: by the descriptor or through
// /proc. Without /proc a file made unnamed could end up with no name to give it.
bool UnnamedFilesLinkable() {
  static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
  return linkable;
}

}  // namespace

std::optional<SafeFolder> SafeFolder::Open(const std::string& path) {
  if (Injected(FileOp::OpenRead, path)) return std::nullopt;
  const int fd =
      RetryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return std::nullopt;
  return SafeFolder(fd, path);
}

std::optional<FilePreparer> SafeFolder::Preparer() const {
  if (unnamedUnsupported_ || !UnnamedFilesLinkable() || FaultHookSet()) return std::nullopt;
  const int dir = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (dir < 0) return std::nullopt;
  FilePreparer preparer;
  struct rlimit limit {};
  const rlim_t descriptors = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
  const int open = static_cast<int>(std::min<rlim_t>(descriptors / 4, 4096));
  preparer.shared_ =
      std::make_shared<PreparedFile::Shared>(dir, FilePreparer::kPreparedMisses, open);
  preparer.capacity_ = open;
  return preparer;
}

PreparedFile FilePreparer::Begin() const {
  PreparedFile file;
  if (!shared_ || shared_->missesLeft.load(std::memory_order_relaxed) <= 0) return file;
  if (shared_->openLeft.fetch_sub(1, std::memory_order_relaxed) <= 0) {
    shared_->openLeft.fetch_add(1, std::memory_order_relaxed);
    return file;
  }
  // Read and write: a file that cannot be named in place is read back (WritePrepared).
  const int fd = RetryOnEintr(
      [&] { return ::openat(shared_->dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode_t{0666}); });
  if (fd < 0) {
    shared_->openLeft.fetch_add(1, std::memory_order_relaxed);
    // A file system without unnamed files: no later call would make one either.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) shared_->missesLeft.store(0);
    return file;
  }
  file.file_ = fd;
  file.shared_ = shared_;
  return file;
}

bool PreparedFile::Write(ByteView piece) {
  if (!begun() || failed_ || finished_) return false;
  if (!posix::WriteAll(file_, piece.data(), piece.size())) failed_ = true;
  size_ += piece.size();
  return !failed_;
}

void PreparedFile::Finish(const FileWriteOptions& options) {
  if (!begun() || failed_ || finished_) {
    failed_ = true;
    return;
  }
  finished_ = true;
  options_ = options;
  if (options.modifiedUnix.has_value()) timeSet_ = SetModifiedTimeOf(file_, *options.modifiedUnix);
  if (options.readOnly) {
    struct stat st {};
    failed_ = ::fstat(file_, &st) != 0 || ::fchmod(file_, st.st_mode & 07777 & ~mode_t{0222}) != 0;
  }
}

WriteResult SafeFolder::WritePrepared(const std::string& relative, PreparedFile& prepared) {
  WriteResult result;
  if (!prepared.ready()) return result;
  Place place;
  result.status = FindPlace(relative, &place);
  if (result.status != WriteStatus::Written) return result;
  if (place.mode < 0 && (place.inRoot || place.placed != nullptr)) {
    if (LinkUnnamed(prepared.file_, place.dir, place.name.c_str())) {
      prepared.named_ = true;
      // Linked: a close that reports an error (a delayed write error) takes the name away again.
      if (::close(prepared.Release()) != 0 && errno != EINTR) {
        (void)::unlinkat(place.dir, place.name.c_str(), 0);
        return WriteResult{};
      }
      if (place.placed != nullptr) place.placed->insert(safe_write_system::NameKey(place.name));
      result.timeSet = prepared.timeSet_;
      result.modeSet = true;
      return result;
    }
    // The name was taken meanwhile, or the folder lies on another file system: written as
    // any other file.
  }
  Bytes content(static_cast<std::size_t>(prepared.size_));
  if (posix::ReadAllAt(prepared.file_, 0, content.data(), content.size()) != content.size()) {
    return WriteResult{};
  }
  const FileWriteOptions options = prepared.options_;
  prepared.Close();
  return WriteFile(relative, content, options);
}

WriteResult SafeFolder::WriteFile(const std::string& relative, ByteView content,
                                  const FileWriteOptions& options) {
  WriteResult result;
  Place place;
  result.status = FindPlace(relative, &place);
  if (result.status != WriteStatus::Written) return result;
  result.status = WriteStatus::Failed;

  PendingFile file;
  if (place.mode < 0 && !unnamedUnsupported_ && UnnamedFilesLinkable()) {
    if (Injected(FileOp::CreateTemp, place.folderPath)) return result;
    const int fd = RetryOnEintr(
        [&] { return ::openat(place.dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode_t{0666}); });
    if (fd >= 0) {
      file.dir_ = place.dir;
      file.file_ = fd;
      file.unnamed_ = true;
      file.name_ = place.name;
      file.finalPath_ = JoinPath(place.folderPath, place.name);
      file.tempPath_ = file.finalPath_;
      file.placed_ = place.placed;
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      unnamedUnsupported_ = true;  // this file system has no unnamed files
    } else {
      return result;
    }
  }
  if (!file.unnamed_) {
    result.status = BeginNamed(place, &file);
    if (result.status != WriteStatus::Written) return result;
  }
  if (!file.Write(content)) {
    file.Discard();
    result.status = WriteStatus::Failed;
    return result;
  }
  return file.Commit(options);
}

void PendingFile::Discard() {
  if (dir_ < 0) return;
  const int saved = errno;
  if (file_ >= 0) ::close(file_);
  // An unnamed file is gone with its descriptor.
  if (!unnamed_ && !Injected(FileOp::Remove, tempPath_)) ::unlinkat(dir_, tempName_.c_str(), 0);
  errno = saved;
  file_ = -1;
  dir_ = -1;
}

bool PendingFile::Write(ByteView piece) {
  if (file_ < 0 || failed_) return false;
  written_ = true;
  if (!posix::HookedWrite(file_, tempPath_, piece)) failed_ = true;
  return !failed_;
}

WriteResult PendingFile::Commit(const FileWriteOptions& options) {
  WriteResult result;
  // A file that saw no Write still meets the fault of its (empty) write here.
  if (!written_) (void)Write({});
  if (file_ < 0 || failed_) {
    Discard();
    return result;
  }
  // No fsync of the file or of its folder: the unnamed file or the temporary name, and the link
  // or the rename, are what keep a half-written file from ever standing under the final name,
  // and a flush per file would make extracting many small files wait on the disk for each.
  if (options.modifiedUnix.has_value()) {
    result.timeSet =
        !Injected(FileOp::SetTime, finalPath_) && SetModifiedTimeOf(file_, *options.modifiedUnix);
  }
  // A new file got its bits at creation; they change only for a read-only entry or to take
  // over the bits of the file replaced.
  result.modeSet = true;
  if (options.readOnly || mode_ >= 0) {
    mode_t mode = 0;
    if (mode_ >= 0) {
      mode = static_cast<mode_t>(mode_);
    } else {
      struct stat st {};
      mode = ::fstat(file_, &st) == 0 ? st.st_mode & 07777 : 0;
    }
    if (options.readOnly) mode &= ~mode_t{0222};
    result.modeSet = !Injected(FileOp::SetMode, finalPath_) && ::fchmod(file_, mode) == 0;
  }
  if (options.readOnly && !result.modeSet) {
    // It would stand writable, its read-only attribute lost without a word.
    Discard();
    return WriteResult{};
  }
  if (unnamed_) return CommitUnnamed(result);
  // A close error can mean the data never reached the disk: the file is not put in place.
  const bool closed = posix::HookedClose(std::exchange(file_, -1), tempPath_);
  if (!closed || Injected(FileOp::Rename, finalPath_) ||
      ::renameat(dir_, tempName_.c_str(), dir_, name_.c_str()) != 0) {
    Discard();
    return WriteResult{};
  }
  dir_ = -1;
  if (placed_ != nullptr) placed_->insert(name_);
  result.status = WriteStatus::Written;
  return result;
}

WriteResult PendingFile::CommitUnnamed(WriteResult result) {
  if (Injected(FileOp::Close, finalPath_) || Injected(FileOp::Rename, finalPath_)) {
    Discard();
    return WriteResult{};
  }
  if (!LinkUnnamed(file_, dir_, name_.c_str())) {
    if (errno != EEXIST) {
      Discard();
      return WriteResult{};
    }
    // The name was taken meanwhile: the file replaces what is there now, as a replacement does
    // (a folder or a read-only file there stays), under a hidden name first.
    if (placed_ != nullptr) placed_->insert(name_);
    int mode = -1;
    struct stat existing {};
    if (::fstatat(dir_, name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(existing.st_mode) ||
          (S_ISREG(existing.st_mode) && (existing.st_mode & S_IWUSR) == 0)) {
        Discard();
        return WriteResult{};
      }
      if (S_ISREG(existing.st_mode)) mode = static_cast<int>(existing.st_mode & 07777);
    }
    struct stat own {};
    if (mode >= 0 && ::fstat(file_, &own) == 0 && (own.st_mode & 0222) == 0) mode &= ~0222;
    if (mode >= 0) (void)::fchmod(file_, static_cast<mode_t>(mode));
    bool linked = false;
    for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
      tempName_ = safe_write_system::TemporaryName(name_);
      linked = LinkUnnamed(file_, dir_, tempName_.c_str());
      if (!linked && errno != EEXIST) break;
    }
    if (!linked) {
      Discard();
      return WriteResult{};
    }
    unnamed_ = false;  // named now: a failure removes the temporary name
    tempPath_ = JoinPath(ParentFolder(finalPath_), tempName_);
    if (::renameat(dir_, tempName_.c_str(), dir_, name_.c_str()) != 0) {
      Discard();
      return WriteResult{};
    }
  }
  // Linked: a close that reports an error (a delayed write error) takes the name away again.
  const int fd = std::exchange(file_, -1);
  if (::close(fd) != 0 && errno != EINTR) {
    (void)::unlinkat(dir_, name_.c_str(), 0);
    dir_ = -1;
    return WriteResult{};
  }
  dir_ = -1;
  if (placed_ != nullptr) placed_->insert(name_);
  result.status = WriteStatus::Written;
  return result;
}

}  // namespace tovask::platform
