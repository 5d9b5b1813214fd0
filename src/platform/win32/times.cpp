// Local time through the system's own zone (the one the clock shows, from the registry):
// SystemTimeToTzSpecificLocalTime and TzSpecificLocalTimeToSystemTime, which apply the zone's
// daylight saving rules for the year they convert. The C runtime's _localtime64_s and
// _mktime64 are not used: they refuse every time before 1970.
//
// Range: the system converts from 1601 on (FILETIME's first year). A time before 1602 is
// converted 400 years (or a multiple) later and moved back, which is exact for the calendar:
// the Gregorian calendar repeats itself every 400 years to the weekday. The zone's offset is
// then the one of that later year (1602..2001), which the system takes from its earliest rules
// for most zones.
#include "platform/times.h"

#include <windows.h>

#include <chrono>

#include "platform/win32/win32_util.h"

namespace tovask::platform {
namespace {

// Times before this year are moved by whole cycles first (see above).
constexpr int kFirstDirectYear = 1602;
constexpr int kCycleYears = 400;
constexpr std::int64_t kCycleSeconds = 146097LL * 86400;  // 400 Gregorian years, in days

// Seconds since 1970 of midnight UTC starting the given day (proleptic Gregorian).
constexpr std::int64_t UnixDay(int year, unsigned month, unsigned day) {
  return static_cast<std::int64_t>(
             std::chrono::sys_days(std::chrono::year(year) / std::chrono::month(month) /
                                   std::chrono::day(day))
                 .time_since_epoch()
                 .count()) *
         86400;
}

// A day's margin on both sides: no zone is a day away from UTC, so a UTC time outside these
// is a local time outside years 1..9999 in every zone.
constexpr std::int64_t kEarliestUtc = UnixDay(kMinLocalYear, 1, 1) - 86400;
constexpr std::int64_t kLatestUtc = UnixDay(kMaxLocalYear + 1, 1, 1) + 86400;
constexpr std::int64_t kFirstDirectUtc = UnixDay(kFirstDirectYear, 1, 1);

// The whole 400-year cycles that bring a year to kFirstDirectYear or later.
int CyclesBefore(int year) {
  return year >= kFirstDirectYear ? 0 : (kFirstDirectYear - year + kCycleYears - 1) / kCycleYears;
}

}  // namespace

std::optional<LocalDateTime> LocalFromUnix(std::int64_t unixSeconds) {
  if (unixSeconds < kEarliestUtc || unixSeconds > kLatestUtc) return std::nullopt;
  int cycles = 0;
  while (unixSeconds < kFirstDirectUtc) {
    unixSeconds += kCycleSeconds;
    ++cycles;
  }
  const FILETIME fileTime = win32::FileTimeFromUnix(unixSeconds);
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!::FileTimeToSystemTime(&fileTime, &utc) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return std::nullopt;
  }
  const int year = local.wYear - cycles * kCycleYears;
  if (year < kMinLocalYear || year > kMaxLocalYear) return std::nullopt;
  LocalDateTime result;
  result.year = year;
  result.month = local.wMonth;
  result.day = local.wDay;
  result.hour = local.wHour;
  result.minute = local.wMinute;
  result.second = local.wSecond > 59 ? 59 : local.wSecond;
  return result;
}

std::optional<std::int64_t> UnixFromLocal(const LocalDateTime& local) {
  if (!IsValidLocal(local)) return std::nullopt;
  const int cycles = CyclesBefore(local.year);
  SYSTEMTIME fields{};
  fields.wYear = static_cast<WORD>(local.year + cycles * kCycleYears);
  fields.wMonth = static_cast<WORD>(local.month);
  fields.wDay = static_cast<WORD>(local.day);
  fields.wHour = static_cast<WORD>(local.hour);
  fields.wMinute = static_cast<WORD>(local.minute);
  fields.wSecond = static_cast<WORD>(local.second);
  SYSTEMTIME utc{};
  FILETIME fileTime{};
  if (!::TzSpecificLocalTimeToSystemTime(nullptr, &fields, &utc) ||
      !::SystemTimeToFileTime(&utc, &fileTime)) {
    return std::nullopt;
  }
  return win32::UnixFromFileTime(fileTime) - cycles * kCycleSeconds;
}

// The system's zone is read by the conversions above themselves; TZ only concerns the C
// runtime's own time functions, which the program does not use. Nothing to fix.
void FixLocalTimeZone() {}

}  // namespace tovask::platform
