// Small helpers shared by the Windows implementation files; not part of the platform interface.
// Inside the program every path is UTF-8 (platform/paths.h); the wide-character file APIs of
// Windows are called with UTF-16 made here, at the boundary, and with the "\\?\" form so that
// paths longer than MAX_PATH work and no level is changed by the system's name rules.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_handle.h"

namespace tovask::platform::win32 {

// UTF-8 to UTF-16 and back. Bytes that are not UTF-8 (and unpaired surrogates the other way)
// come out as U+FFFD, so a conversion never fails; callers that must refuse such names check
// them before (IsValidUtf8).
[[nodiscard]] std::wstring Widen(std::string_view utf8);
[[nodiscard]] std::string Narrow(std::wstring_view utf16);

// The form of an absolute path that the wide file APIs take without a length limit and
// without changing a level: "C:\a" becomes "\\?\C:\a", "\\server\share\a" becomes
// "\\?\UNC\server\share\a"; "/" is taken as "\". A path already in that form, and a relative
// one (which the "\\?\" form cannot hold), are only widened.
[[nodiscard]] std::wstring ExtendedPath(std::string_view utf8Path);

// Owns one handle and closes it when dropped or reset; closing keeps the thread's last error
// and errno.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  [[nodiscard]] HANDLE get() const { return handle_; }
  [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  [[nodiscard]] HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  void Reset();

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Sets errno from a Windows error code (GetLastError()), so callers that report errno (the
// fault hook's contract, messages naming a reason) see one kind of value on every system.
// Returns the errno value set.
int SetErrnoFromWin32(DWORD error);

// The fault hook's verdict on op at path (platform/file_handle.h): true, with errno set to the
// injected value, when the operation is to fail.
[[nodiscard]] bool Injected(FileOp op, const std::string& path);

// FILETIME (100-nanosecond steps since 1601-01-01 UTC) and Unix seconds.
[[nodiscard]] std::int64_t UnixFromFileTime(const FILETIME& time);
[[nodiscard]] FILETIME FileTimeFromUnix(std::int64_t unixSeconds);

}  // namespace tovask::platform::win32
