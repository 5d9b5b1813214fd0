// Local time through the system's zone, whatever zone the machine (or Wine) has: conversions
// agree with the C runtime where it works (1970 on), go both ways over years 1..9999, and
// refuse what is outside.
#include "platform/times.h"

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace tovask::platform {
namespace {

// Seconds of the same fields read as UTC.
std::int64_t AsUtc(const LocalDateTime& t) {
  using namespace std::chrono;
  const sys_days day =
      year(t.year) / month(static_cast<unsigned>(t.month)) / static_cast<unsigned>(t.day);
  return static_cast<std::int64_t>(day.time_since_epoch().count()) * 86400 + t.hour * 3600 +
         t.minute * 60 + t.second;
}

std::string Show(const LocalDateTime& t) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

// Times in the C runtime's range, in both seasons: the C runtime reads the same zone from the
// system when TZ is unset, and must agree.
TEST(WindowsTimesTest, AgreesWithTheCRuntimeFrom1970) {
  _putenv("TZ=");
  _tzset();
  const std::int64_t cases[] = {0,          86399,      951782400,  962409600,  1078470489,
                                1719835200, 1735689599, 1735689600, 2147483647, 4102444800};
  for (const std::int64_t unix : cases) {
    SCOPED_TRACE(std::to_string(unix));
    const __time64_t seconds = unix;
    tm fields{};
    ASSERT_EQ(_localtime64_s(&fields, &seconds), 0);
    const LocalDateTime expected{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                                 fields.tm_hour,        fields.tm_min,     fields.tm_sec};
    EXPECT_EQ(LocalFromUnix(unix), expected) << Show(expected);
    EXPECT_EQ(UnixFromLocal(expected), unix);
  }
}

// Both ways over the whole range, before 1970 and before 1601 (FILETIME's first year) too.
// A zone is less than a day from UTC.
TEST(WindowsTimesTest, RoundTripsOverYearsOneTo9999) {
  const LocalDateTime cases[] = {
      {1, 1, 1, 0, 0, 0},      {1, 1, 1, 12, 0, 0},        {4, 2, 29, 6, 30, 0},
      {1000, 6, 15, 12, 0, 0}, {1600, 2, 29, 23, 0, 0},    {1600, 12, 31, 23, 59, 59},
      {1601, 1, 1, 0, 0, 0},   {1601, 12, 31, 23, 0, 0},   {1602, 1, 1, 0, 0, 0},
      {1899, 12, 30, 0, 0, 0}, {1969, 12, 31, 23, 59, 59}, {2004, 3, 5, 7, 8, 9},
      {2024, 1, 15, 12, 0, 0}, {9999, 12, 31, 23, 59, 59},
  };
  for (const LocalDateTime& local : cases) {
    SCOPED_TRACE(Show(local));
    const std::optional<std::int64_t> unix = UnixFromLocal(local);
    ASSERT_TRUE(unix.has_value());
    EXPECT_LT(std::abs(*unix - AsUtc(local)), 86400);
    EXPECT_EQ(LocalFromUnix(*unix), local);
  }
}

TEST(WindowsTimesTest, RefusesWhatIsNoTimeOfYearsOneTo9999) {
  const LocalDateTime invalid[] = {
      {0, 12, 31, 12, 0, 0},  {10000, 1, 1, 0, 0, 0}, {1900, 2, 29, 0, 0, 0},
      {2023, 4, 31, 0, 0, 0}, {2023, 13, 1, 0, 0, 0}, {2023, 1, 1, 24, 0, 0},
      {2023, 1, 1, 0, 60, 0}, {2023, 1, 1, 0, 0, 60}, {2023, 1, 1, -1, 0, 0},
  };
  for (const LocalDateTime& local : invalid) EXPECT_FALSE(UnixFromLocal(local)) << Show(local);
  const std::int64_t yearOne = AsUtc({1, 1, 1, 0, 0, 0});
  const std::int64_t year10000 = AsUtc({10000, 1, 1, 0, 0, 0});
  EXPECT_FALSE(LocalFromUnix(yearOne - 2 * 86400));
  EXPECT_FALSE(LocalFromUnix(year10000 + 2 * 86400));
  EXPECT_FALSE(LocalFromUnix(INT64_MIN));
  EXPECT_FALSE(LocalFromUnix(INT64_MAX));
}

}  // namespace
}  // namespace tovask::platform
