#include "platform/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/file_handle.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/posix/posix_util.h"

namespace tovask::platform {
namespace {

using posix::Injected;
using posix::RetryOnEintr;

// The text of a symbolic link, or nullopt.
std::optional<std::string> ReadLink(const char* path) {
  std::string text(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink(path, text.data(), text.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < text.size()) {
      text.resize(static_cast<std::size_t>(length));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

}  // namespace

std::string ExecutableDirectory() {
  const std::string exe = ExecutablePath();
  return exe.empty() ? "" : ParentFolder(exe);
}

std::string ExecutablePath() {
  const std::optional<std::string> exe = ReadLink("/proc/self/exe");
  if (!exe || exe->empty() || exe->front() != '/') return "";
  // A program file replaced while it runs (a rebuild, an upgrade) is reported with this
  // suffix; the path names the new file, which is what a later start runs.
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe->ends_with(kDeleted) && !PathExists(*exe)) {
    return exe->substr(0, exe->size() - kDeleted.size());
  }
  return *exe;
}

std::string UserConfigDirectory() {
  const std::string config = posix::XdgBaseDirectory("XDG_CONFIG_HOME", ".config");
  return config.empty() ? "" : JoinPath(config, "tovask");
}

std::string CurrentDirectory() {
  std::string buffer(4096, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      // Linux prefixes "(unreachable)" when the folder lies outside the process's root.
      return buffer.empty() || buffer.front() != '/' ? "" : buffer;
    }
    if (errno != ERANGE) return "";
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<FileInfo> StatPath(const std::string& path) {
  struct stat linkStat {};
  if (::lstat(path.c_str(), &linkStat) != 0) return std::nullopt;
  struct stat st = linkStat;
  const bool isLink = S_ISLNK(linkStat.st_mode);
  if (isLink && ::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileInfo info;
  info.isRegular = S_ISREG(st.st_mode);
  info.isDirectory = S_ISDIR(st.st_mode);
  info.isLink = isLink;
  info.ownerWritable = (st.st_mode & S_IWUSR) != 0;
  info.permissions = static_cast<unsigned>(st.st_mode & 0777);
  info.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  info.modifiedUnix = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  info.attributes.readOnly = !info.ownerWritable;
  info.attributes.hidden = FileName(path).starts_with('.');
  info.attributes.archive = info.isRegular;
  return info;
}

unsigned CreationMask() {
  // umask() can only be read by setting it, which races with other threads creating files;
  // the kernel tells it in /proc/self/status ("Umask:\t0022") since Linux 4.7.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    constexpr std::string_view kKey = "Umask:";
    if (line.compare(0, kKey.size(), kKey) != 0) continue;
    const std::size_t digits = line.find_first_not_of(" \t", kKey.size());
    unsigned mask = 0;
    if (digits != std::string::npos &&
        std::from_chars(line.data() + digits, line.data() + line.size(), mask, 8).ec ==
            std::errc{}) {
      return mask & 0777;
    }
    break;
  }
  return posix::CurrentUmask();
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

namespace {

// Opens path for reading when it is a regular file (fstat's answer in *st), with the faults of
// OpenRead and Read; an invalid descriptor otherwise (errno EISDIR or EINVAL for a folder or
// another kind of file). O_NONBLOCK: a FIFO must not hang the open.
posix::UniqueFd OpenRegularForRead(const std::string& path, struct stat* st) {
  if (Injected(FileOp::OpenRead, path)) return {};
  posix::UniqueFd file(
      RetryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }));
  if (!file.valid() || ::fstat(file.get(), st) != 0) return {};
  if (!S_ISREG(st->st_mode)) {
    errno = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
    return {};
  }
  if (Injected(FileOp::Read, path)) return {};
  return file;
}

}  // namespace

std::optional<std::size_t> ReadFileInto(const std::string& path, Bytes& buffer,
                                        std::size_t sizeHint) {
  struct stat st {};
  const posix::UniqueFd file = OpenRegularForRead(path, &st);
  if (!file.valid()) return std::nullopt;
  const int fd = file.get();
  try {
    // One byte past the expected length lets the end be seen without a second growth; the
    // file may still grow or shrink while it is read.
    const std::size_t first = std::max(sizeHint, static_cast<std::size_t>(st.st_size)) + 1;
    if (buffer.size() < first) buffer.resize(first);
    std::size_t filled = 0;
    for (;;) {
      if (filled == buffer.size()) buffer.resize(buffer.size() * 2);
      const ssize_t got =
          RetryOnEintr([&] { return ::read(fd, buffer.data() + filled, buffer.size() - filled); });
      if (got < 0) return std::nullopt;
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    return filled;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return std::nullopt;
  } catch (const std::length_error&) {
    errno = EFBIG;
    return std::nullopt;
  }
}

std::optional<std::uint64_t> ReadFileInPieces(const std::string& path, Bytes& buffer,
                                              std::size_t pieceSize,
                                              const std::function<bool(ByteView piece)>& take) {
  struct stat st {};
  const posix::UniqueFd file = OpenRegularForRead(path, &st);
  if (!file.valid()) return std::nullopt;
  const int fd = file.get();
  pieceSize = std::max<std::size_t>(pieceSize, 1);
  try {
    if (buffer.size() < pieceSize) buffer.resize(pieceSize);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return std::nullopt;
  }
  // The file is read once, front to back: the kernel may read ahead generously.
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::uint64_t total = 0;
  for (;;) {
    std::size_t filled = 0;
    // A piece is filled whole where the file allows, so the pieces do not follow the
    // kernel's short reads.
    while (filled < pieceSize) {
      const ssize_t got =
          RetryOnEintr([&] { return ::read(fd, buffer.data() + filled, pieceSize - filled); });
      if (got < 0) return std::nullopt;
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    if (filled == 0) return total;
    total += filled;
    if (!take(ByteView(buffer.data(), filled))) return total;
    if (filled < pieceSize) return total;
  }
}

bool CreateFolder(const std::string& path) {
  if (Injected(FileOp::CreateFolder, path)) return false;
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  const int saved = errno;
  if (saved == EEXIST && FolderExists(path)) return true;
  errno = saved;
  return false;
}

bool RemoveFile(const std::string& path) {
  if (Injected(FileOp::Remove, path)) return false;
  if (::unlink(path.c_str()) == 0) return true;
  return errno == ENOENT;
}

bool SetModifiedTime(const std::string& path, std::int64_t unixSeconds) {
  if (Injected(FileOp::SetTime, path)) return false;
  struct timespec times[2]{};
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time stays as it is
  times[1].tv_sec = static_cast<time_t>(unixSeconds);
  times[1].tv_nsec = 0;
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool SetReadOnly(const std::string& path, bool readOnly) {
  if (Injected(FileOp::SetMode, path)) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  mode = readOnly ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  return ::chmod(path.c_str(), mode) == 0;
}

std::optional<std::vector<std::string>> ListFolder(const std::string& path) {
  if (Injected(FileOp::ReadFolder, path)) return std::nullopt;
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) return std::nullopt;
  struct DirCloser {
    DIR* dir;
    ~DirCloser() { ::closedir(dir); }
  } closer{folder};
  try {
    std::vector<std::string> names;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(folder);
      if (entry == nullptr) {
        if (errno != 0) return std::nullopt;  // a folder read part-way is not a listing
        break;
      }
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      names.emplace_back(name);
    }
    // The order readdir gives is arbitrary; std::string compares bytewise (char_traits<char>
    // compares as unsigned char).
    std::sort(names.begin(), names.end());
    return names;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return std::nullopt;
  }
}

std::optional<FileStamp> StampFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  const auto nanoseconds = [](const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 +
           static_cast<std::int64_t>(time.tv_nsec);
  };
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::int64_t>(st.st_size);
  stamp.modifiedNanoseconds = nanoseconds(st.st_mtim);
  stamp.changedNanoseconds = nanoseconds(st.st_ctim);
  return stamp;
}

}  // namespace tovask::platform
