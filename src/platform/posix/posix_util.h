// Small helpers shared by the POSIX implementation files; not part of the platform interface.
#pragma once

#include <errno.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_handle.h"

namespace tovask::platform::posix {

// Repeats a system call while it is interrupted by a signal.
template <typename Call>
auto RetryOnEintr(Call call) {
  for (;;) {
    auto result = call();
    if (!(result == -1 && errno == EINTR)) return result;
  }
}

// Owns one open descriptor and closes it when dropped or reset. Closing keeps errno, so the
// reason of a failure found just before the owner goes is still what the caller reads. Where
// the result of the close itself matters (a delayed write error shows there), the descriptor
// is released and closed by hand.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  // Hands the descriptor over; the owner holds none afterwards.
  [[nodiscard]] int Release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held (if any), errno kept, and holds none.
  void Reset();

 private:
  int fd_ = -1;
};

// The fault hook's verdict on op at path (platform/file_handle.h): true, with errno set to the
// injected value, when the operation is to fail.
[[nodiscard]] bool Injected(FileOp op, const std::string& path);

// Writes every byte, continuing after partial writes and signals. A write that makes no
// progress counts as a full disk (ENOSPC) rather than being retried forever.
[[nodiscard]] bool WriteAll(int fd, const std::uint8_t* data, std::size_t size);

// Reads count bytes from position on (pread), continuing after partial reads and signals:
// how many were read (fewer at the end of the file), or nullopt on an error.
[[nodiscard]] std::optional<std::size_t> ReadAllAt(int fd, std::uint64_t position,
                                                   std::uint8_t* buffer, std::size_t count);

// WriteAll behind the fault hook's Write check at path. An injected fault first writes half of
// the bytes, as a disk that fills up takes part of the data before it refuses the rest, and
// then fails with the injected errno.
[[nodiscard]] bool HookedWrite(int fd, const std::string& path, ByteView bytes);

// Closes fd behind the fault hook's Close check at path. The descriptor is released in every
// case, also when the hook injects a fault (as a delayed write error shows at close) or close
// reports EINTR (Linux releases it then; a retry could close a descriptor another part of the
// program has just opened). False when the close failed or a fault was injected, errno set.
[[nodiscard]] bool HookedClose(int fd, const std::string& path);

// The process's umask. The only way to read it is to set it and set it back: for that moment
// a file another thread creates would get no mask at all, so it is read only where no other
// thread of the program creates files.
[[nodiscard]] unsigned CurrentUmask();

// The user's home folder: $HOME when it is absolute, else the password database's; "" when
// neither tells.
[[nodiscard]] std::string HomeDirectory();

// An XDG base folder: the variable's value when it is an absolute path, else belowHome in the
// home folder ("" without one).
[[nodiscard]] std::string XdgBaseDirectory(const char* variable, std::string_view belowHome);

}  // namespace tovask::platform::posix
