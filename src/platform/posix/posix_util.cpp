/*
 * Implements the shared POSIX helpers: a descriptor owner that closes without disturbing errno,
 * read and write loops that resume after partial transfers and signals, write and close calls
 * routed through the fault hook, and lookups of the umask, home folder and XDG base folders. The
 * hooked calls ask the hook first and still do the real write or close, so a test sees the partial
 * data or released descriptor that a real failure would leave.
 */
#include "platform/posix/posix_util.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/paths.h"

namespace tovask::platform::posix {

void UniqueFd::Reset() {
  if (fd_ >= 0) {
    const int saved = errno;
    ::close(fd_);
    errno = saved;
  }
  fd_ = -1;
}

bool Injected(FileOp op, const std::string& path) {
  const int fault = InjectedFault(op, path);
  if (fault == 0) return false;
  errno = fault;
  return true;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = RetryOnEintr([&] { return ::write(fd, data, size); });
    if (written < 0) return false;
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

std::optional<std::size_t> ReadAllAt(int fd, std::uint64_t position, std::uint8_t* buffer,
                                     std::size_t count) {
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t got = RetryOnEintr([&] {
      // The offset is position plus what is already filled, so a retry after a partial read
      // continues where the last one stopped; pread leaves the descriptor's own offset untouched.
      return ::pread(fd, buffer + filled, count - filled, static_cast<off_t>(position + filled));
    });
    if (got < 0) return std::nullopt;
    if (got == 0) break;  // end of file
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

bool HookedWrite(int fd, const std::string& path, ByteView bytes) {
  if (const int fault = InjectedFault(FileOp::Write, path); fault != 0) {
    (void)WriteAll(fd, bytes.data(), bytes.size() / 2);
    errno = fault;
    return false;
  }
  return WriteAll(fd, bytes.data(), bytes.size());
}

bool HookedClose(int fd, const std::string& path) {
  const int fault = InjectedFault(FileOp::Close, path);
  const bool closed = ::close(fd) == 0 || errno == EINTR;
  if (fault != 0) {
    errno = fault;
    return false;
  }
  return closed;
}

unsigned CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<unsigned>(mask);
}

std::string HomeDirectory() {
  // Only an absolute HOME counts: an empty or relative value such as "~" falls through to the
  // password database.
  if (const char* env = std::getenv("HOME"); env != nullptr && env[0] == '/') return env;
  // Room for the passwd entry's strings; if they need more, getpwuid_r fails (ERANGE) and the
  // result is "".
  std::string buffer(16384, '\0');
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return "";
}

std::string XdgBaseDirectory(const char* variable, std::string_view belowHome) {
  // An empty or relative value is invalid by the XDG rules and ignored.
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  const std::string home = HomeDirectory();
  // For example, with the variable unset, HOME=/home/u and belowHome ".config", the result is
  // .config joined below /home/u.
  return home.empty() ? "" : JoinPath(home, belowHome);
}

}  // namespace tovask::platform::posix
