#include "platform/win32/win32_util.h"

#include <errno.h>

namespace tovask::platform::win32 {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int count = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(count > 0 ? count : 0), L'\0');
  if (count > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), count);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int count =
      ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(count > 0 ? count : 0), '\0');
  if (count > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), count, nullptr, nullptr);
  }
  return out;
}

std::wstring ExtendedPath(std::string_view utf8Path) {
  std::wstring path = Widen(utf8Path);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  if (path.starts_with(LR"(\\?\)")) return path;
  if (path.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + path.substr(2);
  const bool driveAbsolute = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
  return driveAbsolute ? LR"(\\?\)" + path : path;
}

void UniqueHandle::Reset() {
  if (valid()) {
    const DWORD lastError = ::GetLastError();
    const int savedErrno = errno;
    ::CloseHandle(handle_);
    ::SetLastError(lastError);
    errno = savedErrno;
  }
  handle_ = INVALID_HANDLE_VALUE;
}

int SetErrnoFromWin32(DWORD error) {
  int value = EIO;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      value = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      value = EACCES;
      break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      value = EBUSY;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      value = EEXIST;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      value = ENOSPC;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      value = ENOMEM;
      break;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      value = EINVAL;
      break;
    case ERROR_DIR_NOT_EMPTY:
      value = ENOTEMPTY;
      break;
    case ERROR_DIRECTORY:
      value = ENOTDIR;
      break;
    default:
      break;
  }
  errno = value;
  return value;
}

bool Injected(FileOp op, const std::string& path) {
  const int fault = InjectedFault(op, path);
  if (fault == 0) return false;
  errno = fault;
  return true;
}

namespace {
// 100-nanosecond steps between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpochInFileTime = 116444736000000000LL;
constexpr std::int64_t kStepsPerSecond = 10000000LL;
}  // namespace

std::int64_t UnixFromFileTime(const FILETIME& time) {
  const auto steps = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  const std::int64_t sinceUnix = steps - kUnixEpochInFileTime;
  // Floor division, so a time before 1970 that is not a whole second rounds down as stat does.
  std::int64_t seconds = sinceUnix / kStepsPerSecond;
  if (sinceUnix % kStepsPerSecond < 0) --seconds;
  return seconds;
}

FILETIME FileTimeFromUnix(std::int64_t unixSeconds) {
  const auto steps =
      static_cast<std::uint64_t>(unixSeconds * kStepsPerSecond + kUnixEpochInFileTime);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(steps & 0xffffffffU);
  time.dwHighDateTime = static_cast<DWORD>(steps >> 32);
  return time;
}

}  // namespace tovask::platform::win32
