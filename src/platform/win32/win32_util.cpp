/*
 * Helpers that the Windows implementation files share. They convert between the program's UTF-8
 * and the UTF-16 of the wide file APIs, handle extended paths, own handles, map system errors to
 * errno, identify and lock files, change attributes, make random name suffixes and do FILETIME
 * arithmetic. A path reaches the system only after passing through ExtendedPath. The file helpers
 * report failure through the thread's last error, except Unhide and Injected, which set errno. The
 * only state kept between calls is the fallback counter of RandomBytes.
 */
#include "platform/win32/win32_util.h"

#include <ntsecapi.h>

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <vector>

namespace tovask::platform::win32 {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // Two passes: the first call with no buffer returns the count of UTF-16 units, and the second
  // fills a string of exactly that size. A count of 0 leaves the result empty.
  const int count = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(count > 0 ? count : 0), L'\0');
  if (count > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), count);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  // Same two-pass sizing as Widen, counting UTF-8 bytes this time.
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
  // Slashes are turned into backslashes before the prefix checks, so "//srv/share/a" is recognised
  // as UNC and becomes "\\?\UNC\srv\share\a".
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  if (path.starts_with(LR"(\\?\)")) return path;
  if (path.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + path.substr(2);
  // Only "X:\..." counts as absolute here. "C:a" (relative to the drive's current folder) and
  // "a\b" are returned widened but without a prefix.
  const bool driveAbsolute = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
  return driveAbsolute ? LR"(\\?\)" + path : path;
}

std::string PlainPath(std::wstring_view path) {
  // The prefix "\\?\UNC\" is 8 units long, so "\\?\UNC\srv\share" turns back into "\\srv\share".
  // "\\?\C:\a" loses its 4-unit prefix and becomes "C:\a".
  if (path.starts_with(LR"(\\?\UNC\)")) return Narrow(std::wstring(LR"(\\)") += path.substr(8));
  if (path.starts_with(LR"(\\?\)")) path.remove_prefix(4);
  return Narrow(path);
}

std::optional<std::string> EnvironmentVariable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length =
        ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // A value that does not fit comes back as the size it needs, the closing zero counted.
    if (length < value.size()) {
      value.resize(length);
      return Narrow(value);
    }
    // Example: with 256 units and a 300-character value, the call returns 301. The buffer grows to
    // 301, the next call returns 300 (which is less than 301), and the string is cut to 300.
    value.resize(length);
  }
}

void UniqueHandle::Reset() {
  if (valid()) {
    // The last error and errno are restored after closing, so a caller that closes the handle
    // while reporting a failure still reports that failure's reason.
    const DWORD lastError = ::GetLastError();
    const int savedErrno = errno;
    ::CloseHandle(handle_);
    ::SetLastError(lastError);
    errno = savedErrno;
  }
  // The handle is marked invalid in both branches, so a second Reset or the destructor after
  // Release closes nothing.
  handle_ = INVALID_HANDLE_VALUE;
}

int SetErrnoFromWin32(DWORD error) {
  // Any code not listed below becomes EIO.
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
  // InjectedFault returns 0 for "no fault"; any other value is the errno the operation must fail
  // with.
  if (fault == 0) return false;
  errno = fault;
  return true;
}

UniqueHandle OpenForAttributes(const std::string& path) {
  // Desired access 0 with every share mode means this open conflicts with no other open.
  // FILE_FLAG_BACKUP_SEMANTICS is needed before CreateFileW will open a folder.
  return UniqueHandle(::CreateFileW(ExtendedPath(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::optional<std::vector<std::string>> NamesInFolder(HANDLE handle) {
  // Records of varying length; kept in 8-byte words for the alignment of their fields.
  std::vector<std::uint64_t> buffer(64 * 1024 / 8);
  std::vector<std::string> names;
  // The first request restarts the listing at the folder's first entry; later requests switch to
  // FileFullDirectoryInfo and continue where the previous buffer ended.
  FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;
  for (;;) {
    if (!::GetFileInformationByHandleEx(handle, kind, buffer.data(),
                                        static_cast<DWORD>(buffer.size() * 8))) {
      // ERROR_NO_MORE_FILES is the normal end of the listing. Any other failure discards the names
      // gathered so far.
      if (::GetLastError() == ERROR_NO_MORE_FILES) return names;
      return std::nullopt;
    }
    kind = FileFullDirectoryInfo;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
    for (;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(bytes);
      // FileNameLength is in bytes and the name has no closing zero, so the view is cut to
      // FileNameLength / 2 units.
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") names.push_back(Narrow(name));
      // Records are chained by byte offsets from one record to the next; an offset of 0 marks the
      // last record in this buffer.
      if (entry->NextEntryOffset == 0) break;
      bytes += entry->NextEntryOffset;
    }
  }
}

std::optional<FileId> IdOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  // The 32-bit serial number is widened to 64 bits. The two 32-bit halves of the index are joined
  // with the high half shifted up by 32.
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::optional<FileId> IdOfPath(const std::string& path) {
  const UniqueHandle handle = OpenForAttributes(path);
  // The handle is closed when the function returns, so the identity describes the file at the
  // moment of the call.
  if (!handle.valid()) return std::nullopt;
  return IdOfHandle(handle.get());
}

bool LockWholeFile(HANDLE handle, LockKind kind) {
  // 2^62: past any file a volume holds, and below 2^63, where some servers stop taking locks.
  constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 62;
  OVERLAPPED at{};
  // 2^62 splits into Offset 0 and OffsetHigh 0x40000000. The lock covers 1 byte at that offset.
  at.Offset = static_cast<DWORD>(kLockOffset & 0xffffffffU);
  at.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
  if (kind == LockKind::Exclusive) flags |= LOCKFILE_EXCLUSIVE_LOCK;
  // LOCKFILE_FAIL_IMMEDIATELY makes a held conflicting lock fail at once instead of waiting.
  if (::LockFileEx(handle, flags, 0, 1, 0, &at)) return true;
  // An asynchronous handle reports a lock it could not take at once as pending.
  if (::GetLastError() == ERROR_IO_PENDING) {
    (void)::CancelIoEx(handle, &at);
    ::SetLastError(ERROR_LOCK_VIOLATION);
  }
  return false;
}

bool SetReadOnlyAttribute(HANDLE handle, bool readOnly) {
  FILE_BASIC_INFO info{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info)) return false;
  DWORD attributes = info.FileAttributes;
  attributes = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY)
                        : (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  // When the bit already has the wanted value, nothing is written and the call succeeds.
  if (attributes == info.FileAttributes) return true;
  // Zero times leave the file's times alone; zero attributes would too, so a file left with
  // none is given the one that says so.
  FILE_BASIC_INFO change{};
  change.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(handle, FileBasicInfo, &change, sizeof change) != 0;
}

bool DeleteEvenReadOnly(const std::wstring& wide, DWORD attributes) {
  if (::DeleteFileW(wide.c_str())) return true;
  const DWORD error = ::GetLastError();
  // The attribute is touched only when the first deletion failed with ERROR_ACCESS_DENIED on a
  // file marked read-only. In every other case the first error is handed back unchanged.
  if (error != ERROR_ACCESS_DENIED || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      !::SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    ::SetLastError(error);
    return false;
  }
  if (::DeleteFileW(wide.c_str())) return true;
  // The error of the second deletion is the one reported, even after the original attributes have
  // been written back.
  const DWORD again = ::GetLastError();
  (void)::SetFileAttributesW(wide.c_str(), attributes);
  ::SetLastError(again);
  return false;
}

bool Unhide(const std::string& path) {
  const std::wstring wide = ExtendedPath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  // A file that is not hidden counts as success without a write. Only a failed read or a failed
  // write sets errno.
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      ((attributes & FILE_ATTRIBUTE_HIDDEN) == 0 ||
       ::SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_HIDDEN))) {
    return true;
  }
  (void)SetErrnoFromWin32(::GetLastError());
  return false;
}

namespace {

// Sixteen bytes that no other program draws as well: the system's random source
// (RtlGenRandom, which rand_s uses too), or where that fails, which it is not known to do,
// the time, the process and a count mixed (the finaliser of splitmix64).
void RandomBytes(unsigned char (&bytes)[16]) {
  if (::RtlGenRandom(bytes, sizeof bytes)) return;
  static std::atomic<std::uint64_t> counter{0};
  for (std::size_t half = 0; half < 2; ++half) {
    // Each half mixes the tick count, the process id in the high 32 bits and a fresh count, so two
    // calls within one tick still differ.
    std::uint64_t x = ::GetTickCount64() ^ (std::uint64_t{::GetCurrentProcessId()} << 32) ^
                      (++counter * 0x9E3779B97F4A7C15ULL);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    x ^= x >> 31;
    std::memcpy(bytes + half * 8, &x, 8);
  }
}

}  // namespace

std::string RandomSuffix() {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // File names are compared without regard to case, which leaves 36 choices of 62 per
  // letter; CREATE_NEW refuses a name in use all the same. Bytes from 248 (4 x 62) on are
  // passed by, so that no letter is favoured.
  std::string suffix;
  // Each round draws 16 bytes and keeps those below 248 until six letters are in hand. A round
  // whose bytes are all rejected just draws again.
  while (suffix.size() < 6) {
    unsigned char bytes[16];
    RandomBytes(bytes);
    for (const unsigned char b : bytes) {
      // 248 is 4 × 62, so each of the 62 letters is reached by exactly 4 byte values. For example,
      // 62 and 124 both give 'A', and 247 gives '9'.
      if (b < 248 && suffix.size() < 6) suffix.push_back(kAlphabet[b % kAlphabet.size()]);
    }
  }
  return suffix;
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
  // C++ division truncates toward zero. Example: -5 steps gives 0 with a remainder of -5, which is
  // decremented to -1 second.
  if (sinceUnix % kStepsPerSecond < 0) --seconds;
  return seconds;
}

std::int64_t UnixNanosecondsFromFileTime(std::int64_t steps) {
  // Each step is 100 nanoseconds, so subtracting the 1970 offset and multiplying by 100 gives
  // nanoseconds since 1970.
  return (steps - kUnixEpochInFileTime) * 100;
}

FILETIME FileTimeFromUnix(std::int64_t unixSeconds) {
  // Example: 0 Unix seconds gives 116444736000000000 steps, which is split into its low and high
  // 32-bit halves below.
  const auto steps =
      static_cast<std::uint64_t>(unixSeconds * kStepsPerSecond + kUnixEpochInFileTime);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(steps & 0xffffffffU);
  time.dwHighDateTime = static_cast<DWORD>(steps >> 32);
  return time;
}

}  // namespace tovask::platform::win32
