// Small helpers shared by the Windows implementation files; not part of the platform interface.
// Inside the program every path is UTF-8 (platform/paths.h); the wide-character file APIs of
// Windows are called with UTF-16 made here, at the boundary, and with the "\\?\" form so that
// paths longer than MAX_PATH work and no level is changed by the system's name rules.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_handle.h"

namespace tovask::platform::win32 {

// The share mode of every open that must not stand in another's way: others may read, write,
// rename and delete (as on POSIX, where an open file never blocks any of these).
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

// The inverse of ExtendedPath for paths the system hands out ("\\?\C:\a" from
// GetFinalPathNameByHandleW, a long current folder): the plain form the rest of the program
// shows and joins, in UTF-8.
[[nodiscard]] std::string PlainPath(std::wstring_view path);

// An environment variable's value in UTF-8; nullopt when it is not set.
[[nodiscard]] std::optional<std::string> EnvironmentVariable(const wchar_t* name);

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

// Opens path (links followed) for looking at it only: no read or write access, which no share
// mode of another open refuses, and folders too (backup semantics). An invalid handle when it
// cannot be opened, with the thread's last error set.
[[nodiscard]] UniqueHandle OpenForAttributes(const std::string& path);

// The names in the folder open at handle (with FILE_LIST_DIRECTORY access), without "." and
// "..", in the system's order; nullopt when the folder cannot be read to its end (last error
// set). Listing through a handle the caller opened keeps the listing free of the share modes
// FindFirstFileW would ask for, which a held folder refuses on some systems.
[[nodiscard]] std::optional<std::vector<std::string>> NamesInFolder(HANDLE handle);

// What tells one file from another on this computer: the volume's serial number and the
// file's index on it (device and inode).
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};
[[nodiscard]] std::optional<FileId> IdOfHandle(HANDLE handle);
// The identity of what path names now, links followed; nullopt when nothing is there.
[[nodiscard]] std::optional<FileId> IdOfPath(const std::string& path);

// The lock of File::OpenLocked and File::CreateTemporary, taken without waiting on an open
// handle and dropped when the handle closes. Windows locks byte ranges and a locked range
// refuses reads and writes through every other handle, the program's own included; so the
// lock covers one byte far past the end of any file, which no data ever occupies, and works
// as an advisory lock of the whole file among the programs that take it. False when another
// handle holds a lock that excludes this one (the last error ERROR_LOCK_VIOLATION) or the
// lock failed.
[[nodiscard]] bool LockWholeFile(HANDLE handle, LockKind kind);

// Sets or clears FILE_ATTRIBUTE_READONLY of the file open at handle (which needs
// FILE_READ_ATTRIBUTES and FILE_WRITE_ATTRIBUTES access); its other attributes and its times
// stay as they are.
[[nodiscard]] bool SetReadOnlyAttribute(HANDLE handle, bool readOnly);

// Deletes the file or link to a file at wide (an ExtendedPath) whose attributes are given; a
// read-only one too, as unlink does: the attribute goes first and comes back when the deletion
// fails all the same. False with the last error set.
[[nodiscard]] bool DeleteEvenReadOnly(const std::wstring& wide, DWORD attributes);

// Clears the hidden attribute of the file at path (links not followed), which a temporary file
// of File::CreateTemporary has and the file it is to become must not take along.
[[nodiscard]] bool Unhide(const std::string& path);

// Six random letters and digits, the part of a temporary name that makes it new.
[[nodiscard]] std::string RandomSuffix();

// FILETIME (100-nanosecond steps since 1601-01-01 UTC) and Unix seconds.
[[nodiscard]] std::int64_t UnixFromFileTime(const FILETIME& time);
[[nodiscard]] FILETIME FileTimeFromUnix(std::int64_t unixSeconds);
// A FILETIME-scaled count (as FILE_BASIC_INFO keeps its times) as nanoseconds since 1970.
[[nodiscard]] std::int64_t UnixNanosecondsFromFileTime(std::int64_t steps);

}  // namespace tovask::platform::win32
