// Local civil time and its conversion to and from the file system's UTC seconds.
//
// Threads: both conversions may run on any number of threads at once (compression workers
// convert file times): the C library guards its time-zone state (tzset, localtime_r, mktime
// take its lock). Changing TZ itself (setenv) while they run is not safe; tests that do so run
// without workers.
//
// Windows (win32/times.cpp): the system's zone, through the system's own conversions, which
// are safe on any thread; TZ plays no part. The system converts from 1601 on; a year before
// 1602 is converted as the same day a multiple of 400 years later (in 1602..2001), with the
// zone's rules for that year.
#pragma once

#include <cstdint>
#include <optional>

namespace tovask::platform {

// A local date and time in whole seconds; month and day count from 1.
struct LocalDateTime {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// The years a LocalDateTime may hold.
inline constexpr int kMinLocalYear = 1;
inline constexpr int kMaxLocalYear = 9999;

// Whether the fields name a moment: a day of the calendar in years 1..9999 (February 29 only
// in leap years) and a time of day (0..23, 0..59, 0..59). A conversion would otherwise carry
// out-of-range fields into the next ones (month 13 as January of the next year).
[[nodiscard]] bool IsValidLocal(const LocalDateTime& local);

// UTC seconds to local time (localtime_r); nullopt outside years 1..9999.
[[nodiscard]] std::optional<LocalDateTime> LocalFromUnix(std::int64_t unixSeconds);

// Local time to UTC seconds (mktime, daylight saving decided by the C library); nullopt when
// the fields are out of range.
[[nodiscard]] std::optional<std::int64_t> UnixFromLocal(const LocalDateTime& local);

// Once at a program's start, before any thread: when TZ is not set, sets it to the system's
// zone file (":/etc/localtime"), the same zone. Without TZ the C library checks that file on
// disk at every conversion (several per archive entry); with it, once. A zone file changed
// while the program runs is then not seen, which only matters to programs that run for days.
void FixLocalTimeZone();

}  // namespace tovask::platform
