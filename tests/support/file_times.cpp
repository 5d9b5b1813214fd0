/*
 * Reads and sets a file's access and last-write times in Unix seconds, through
 * GetFileTime/SetFileTime on Windows and stat/utimensat elsewhere.
 */
#include "support/file_times.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#endif

#include "support/test_paths.h"

namespace tovask::testing {

#ifdef _WIN32

namespace {

// FILETIME counts 100 ns from 1601-01-01 UTC.
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

// Integer division drops the sub-second part, and with ticks counted up from 1601 the cut goes
// towards the past: 0.5 s after 1970 is 116444736005000000 ticks, giving 0.
std::int64_t UnixOf(const FILETIME& time) {
  const auto ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return ticks / kTicksPerSecond - kSecondsFrom1601To1970;
}

// The inverse in whole seconds: Unix 0 becomes 116444736000000000 ticks, split into its low and
// high 32 bits.
FILETIME FileTimeOf(std::int64_t unixSeconds) {
  const auto ticks =
      static_cast<std::uint64_t>((unixSeconds + kSecondsFrom1601To1970) * kTicksPerSecond);
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

// A handle that may read or write the times of a file or a folder.
HANDLE OpenForTimes(const std::string& path, DWORD access) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder; the sharing flags let it
  // open a file another handle holds open.
  return ::CreateFileW(PathOf(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

std::optional<FileTimes> TimesOf(const std::string& path) {
  const HANDLE file = OpenForTimes(path, FILE_READ_ATTRIBUTES);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  FILETIME accessed{};
  FILETIME modified{};
  const bool read = ::GetFileTime(file, nullptr, &accessed, &modified) != 0;
  ::CloseHandle(file);
  if (!read) return std::nullopt;
  return FileTimes{UnixOf(accessed), UnixOf(modified)};
}

bool SetTimes(const std::string& path, std::optional<std::int64_t> accessed,
              std::int64_t modified) {
  const HANDLE file = OpenForTimes(path, FILE_WRITE_ATTRIBUTES);
  if (file == INVALID_HANDLE_VALUE) return false;
  const FILETIME modifiedTime = FileTimeOf(modified);
  // accessedTime is built from 0 when accessed is absent, but is then never passed.
  const FILETIME accessedTime = FileTimeOf(accessed.value_or(0));
  // A null time is left as it is.
  const bool set =
      ::SetFileTime(file, nullptr, accessed ? &accessedTime : nullptr, &modifiedTime) != 0;
  ::CloseHandle(file);
  return set;
}

#else

std::optional<FileTimes> TimesOf(const std::string& path) {
  struct stat st {};
  // stat, not lstat, so a link's target is read; tv_sec alone drops the nanoseconds.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileTimes{static_cast<std::int64_t>(st.st_atim.tv_sec),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec)};
}

bool SetTimes(const std::string& path, std::optional<std::int64_t> accessed,
              std::int64_t modified) {
  // UTIME_OMIT leaves the access time alone unless accessed replaces it; flags 0 makes utimensat
  // follow a link.
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(modified), 0}};
  if (accessed) times[0] = {static_cast<time_t>(*accessed), 0};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

#endif

}  // namespace tovask::testing
