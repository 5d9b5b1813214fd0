#include "platform/file_handle.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/posix/posix_util.h"
#include "platform/temporary_names.h"

namespace tovask::platform {
namespace {

using posix::Injected;
using posix::RetryOnEintr;
using posix::UniqueFd;
using posix::WriteAll;

// Copies length bytes at offset of in to the current position of out, without moving in's
// position. In the kernel first; a file system or kernel that cannot (another volume on an old
// kernel, a special file system) answers with an error or a copy of nothing, and the rest goes
// through a buffer. False on an error or when in ends early (errno EIO).
bool CopyBytes(int in, int out, off_t offset, std::uint64_t length) {
  std::uint64_t left = length;
  while (left > 0) {
    const auto chunk =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, std::uint64_t{1} << 30));
    const ssize_t copied =
        RetryOnEintr([&] { return ::copy_file_range(in, &offset, out, nullptr, chunk, 0); });
    if (copied <= 0) {
      if (copied < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL &&
          errno != EOPNOTSUPP && errno != ETXTBSY && errno != EPERM) {
        return false;
      }
      break;
    }
    left -= static_cast<std::uint64_t>(copied);
  }
  if (left == 0) return true;
  constexpr std::uint64_t kBufferSize = std::uint64_t{1} << 20;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(left, kBufferSize)));
  while (left > 0) {
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    const ssize_t got = RetryOnEintr([&] { return ::pread(in, buffer.data(), chunk, offset); });
    if (got < 0) return false;
    if (got == 0) {
      errno = EIO;
      return false;
    }
    if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(got))) return false;
    offset += static_cast<off_t>(got);
    left -= static_cast<std::uint64_t>(got);
  }
  return true;
}

bool LockExclusive(int fd) {
  return RetryOnEintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0;
}

// Makes a new directory entry in folder durable. The data is already in place when this
// runs, so a failing sync does not turn the placement into a failure.
void SyncFolder(const std::string& folder) {
  if (Injected(FileOp::Sync, folder)) return;
  const UniqueFd fd(
      RetryOnEintr([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!fd.valid()) return;
  (void)RetryOnEintr([&] { return ::fsync(fd.get()); });
}

}  // namespace

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

std::optional<File> File::OpenLocked(const std::string& path, LockKind kind, OpenFailure* why) {
  OpenFailure ignored{};
  OpenFailure& failure = why != nullptr ? *why : ignored;
  failure = OpenFailure::Other;
  if (Injected(FileOp::OpenRead, path)) return std::nullopt;
  // Each round opens the file the path names now. A writer that replaced the file between
  // our open and our lock makes the round start over with the new file; a path that keeps
  // changing under us counts as busy.
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    // O_NONBLOCK keeps a FIFO at the path from blocking the open; it is refused just below.
    UniqueFd fd(
        RetryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }));
    if (!fd.valid()) {
      if (errno == ENOENT) failure = OpenFailure::Missing;
      return std::nullopt;
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) return std::nullopt;
    if (!S_ISREG(opened.st_mode)) {
      errno = S_ISDIR(opened.st_mode) ? EISDIR : EINVAL;
      return std::nullopt;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags != -1) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    if (Injected(FileOp::Lock, path)) return std::nullopt;
    const int operation = (kind == LockKind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    if (RetryOnEintr([&] { return ::flock(fd.get(), operation); }) != 0) {
      if (errno == EWOULDBLOCK) failure = OpenFailure::Busy;
      return std::nullopt;
    }
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
      return File(fd.Release(), path);
    }
    // Replaced (or removed) meanwhile: the descriptor goes, and the next round goes by what
    // the path names now.
  }
  failure = OpenFailure::Busy;
  errno = EWOULDBLOCK;
  return std::nullopt;
}

std::optional<File> File::CreateTemporary(const std::string& folder, std::string_view baseName,
                                          std::string* createdPath) {
  if (Injected(FileOp::CreateTemp, folder)) return std::nullopt;
  // Another writer cleaning up leftovers in this folder (RemoveStaleTemporaries) may take the
  // new file for one in the moment before it is locked, and remove it; then a new name is
  // drawn, so the file written is never one that no longer has a name.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name =
        JoinPath(folder, std::string(".").append(TemporaryNameBase(baseName)).append("-XXXXXX"));
    // mkostemp creates the file with mode 0600 and never reuses an existing name.
    UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    if (Injected(FileOp::Lock, name) || !LockExclusive(fd.get())) {
      fd.Reset();
      ::unlink(name.c_str());
      return std::nullopt;
    }
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd.get(), &opened) == 0 && ::stat(name.c_str(), &named) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
      if (createdPath != nullptr) *createdPath = name;
      return File(fd.Release(), std::move(name));
    }
  }
  errno = EBUSY;
  return std::nullopt;
}

std::optional<std::uint64_t> File::Size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool File::Seek(std::uint64_t position) {
  if (Injected(FileOp::Seek, path_)) return false;
  if (fd_ < 0 || position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    errno = EINVAL;
    return false;
  }
  return ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) != -1;
}

std::optional<std::size_t> File::ReadAt(std::uint64_t position, std::uint8_t* buffer,
                                        std::size_t count) const {
  if (Injected(FileOp::Read, path_)) return std::nullopt;
  if (fd_ < 0) {
    errno = EBADF;
    return std::nullopt;
  }
  return posix::ReadAllAt(fd_, position, buffer, count);
}

std::optional<Bytes> File::Read(std::size_t count) {
  if (Injected(FileOp::Read, path_)) return std::nullopt;
  if (fd_ < 0) {
    errno = EBADF;
    return std::nullopt;
  }
  try {
    // The buffer grows with the bytes actually read, so a count taken from a damaged record
    // never allocates more than the file holds (plus one growth step).
    constexpr std::size_t kFirstChunk = std::size_t{1} << 20;
    Bytes buffer(std::min(count, kFirstChunk));
    std::size_t filled = 0;
    while (filled < count) {
      if (filled == buffer.size()) buffer.resize(std::min(count, buffer.size() * 2));
      const ssize_t got =
          RetryOnEintr([&] { return ::read(fd_, buffer.data() + filled, buffer.size() - filled); });
      if (got < 0) return std::nullopt;
      if (got == 0) break;  // end of file
      filled += static_cast<std::size_t>(got);
    }
    buffer.resize(filled);
    return buffer;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return std::nullopt;
  }
}

bool File::Write(ByteView bytes) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  return posix::HookedWrite(fd_, path_, bytes);
}

bool File::Sync() {
  if (Injected(FileOp::Sync, path_)) return false;
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  return RetryOnEintr([&] { return ::fsync(fd_); }) == 0;
}

bool File::SetMode(unsigned mode) {
  if (Injected(FileOp::SetMode, path_)) return false;
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  return RetryOnEintr([&] { return ::fchmod(fd_, static_cast<mode_t>(mode & 07777)); }) == 0;
}

bool File::Close() {
  if (fd_ < 0) return true;
  return posix::HookedClose(std::exchange(fd_, -1), path_);
}

unsigned ReplacementMode(const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) return static_cast<unsigned>(st.st_mode & 07777);
  return 0666u & ~posix::CurrentUmask();
}

std::string ResolveFinalTarget(const std::string& path) {
  constexpr int kMaxSteps = 40;
  std::string current = path;
  for (int step = 0; step < kMaxSteps; ++step) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> text(std::max<std::size_t>(static_cast<std::size_t>(st.st_size), 255) + 1);
    ssize_t length;
    for (;;) {
      length = ::readlink(current.c_str(), text.data(), text.size());
      if (length < 0) return current;
      if (static_cast<std::size_t>(length) < text.size()) break;
      text.resize(text.size() * 2);  // the link changed between lstat and readlink
    }
    const std::string_view target(text.data(), static_cast<std::size_t>(length));
    if (target.empty()) return current;
    current = target.front() == '/' ? std::string(target) : JoinPath(ParentFolder(current), target);
  }
  // A chain that does not end (a loop of links): nothing final to replace but the path itself.
  return path;
}

bool ReplaceWith(const std::string& tempPath, const std::string& target) {
  const std::string finalTarget = ResolveFinalTarget(target);
  if (Injected(FileOp::Rename, finalTarget)) return false;
  if (::rename(tempPath.c_str(), finalTarget.c_str()) != 0) return false;
  SyncFolder(ParentFolder(finalTarget));
  return true;
}

PlaceResult PlaceNew(const std::string& tempPath, const std::string& target) {
  const std::string finalTarget = ResolveFinalTarget(target);
  if (Injected(FileOp::Rename, finalTarget)) return PlaceResult::Failed;
  if (::renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, finalTarget.c_str(), RENAME_NOREPLACE) !=
      0) {
    if (errno == EEXIST) return PlaceResult::TargetExists;
    if (errno != EINVAL && errno != ENOSYS) return PlaceResult::Failed;
    // A file system without the no-replace rename: a hard link refuses an existing name just
    // the same, and the temporary name goes once the link stands.
    if (::link(tempPath.c_str(), finalTarget.c_str()) != 0) {
      return errno == EEXIST ? PlaceResult::TargetExists : PlaceResult::Failed;
    }
    (void)::unlink(tempPath.c_str());
  }
  SyncFolder(ParentFolder(finalTarget));
  return PlaceResult::Placed;
}

bool RenameFile(const std::string& from, const std::string& to) {
  if (Injected(FileOp::Rename, to)) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

std::optional<File> File::CreateScratch(const std::string& folder) {
  if (Injected(FileOp::CreateTemp, folder)) return std::nullopt;
  // O_TMPFILE makes a file without a name; where the file system lacks it, a named file is
  // made and its name removed at once.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string name = JoinPath(folder, ".tovask-scratch-XXXXXX");
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    ::unlink(name.c_str());
  }
  return File(fd, JoinPath(folder, "(scratch)"));
}

bool File::CopyFrom(const File& from, std::uint64_t position, std::uint64_t length) {
  if (Injected(FileOp::Read, from.path_)) return false;
  if (fd_ < 0 || from.fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
      length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - position) {
    errno = EINVAL;
    return false;
  }
  if (const int fault = InjectedFault(FileOp::Write, path_); fault != 0) {
    // A disk that fills up takes part of the data before it refuses the rest.
    (void)CopyBytes(from.fd_, fd_, static_cast<off_t>(position), length / 2);
    errno = fault;
    return false;
  }
  return CopyBytes(from.fd_, fd_, static_cast<off_t>(position), length);
}

}  // namespace tovask::platform
