// The progress line of a terminal: widths as terminals count them, cuts that keep characters
// whole, and the redraw rule under an injected clock.
#include "app/progress_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace tovask {
namespace {

using namespace std::chrono_literals;

TEST(ProgressLineTest, ColumnsAndCutsKeepWholeCharacters) {
  struct Case {
    std::string text;
    int columns;  // TerminalColumns(text)
    int fitTo;    // FitToColumns(text, fitTo)
    std::string fit;
  };
  const Case cases[] = {
      {"abcdef", 6, 6, "abcdef"},
      {"abcdefghij", 10, 9, "abc...hij"},
      // CJK characters take two columns; a cut never halves one (nor its three bytes).
      {"压缩文件", 8, 8, "压缩文件"},
      {"正在压缩: 文件夹\\长名字.txt", 27, 13, "正在...字.txt"},
      {"ab压缩cd", 8, 6, "a...cd"},
      {"压缩abc", 7, 6, "...abc"},
      // A combining accent and a zero-width joiner take none; a full-width letter two.
      {"e\u0301\u200dＡ", 3, 3, "e\u0301\u200dＡ"},
      // Bytes that are not UTF-8 count one each and are cut one by one.
      {"\xff\xfe"
       "abcdef",
       8, 7, "\xff\xfe...ef"},
      // Too narrow for the gap: the start alone.
      {"abcdef", 6, 3, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TerminalColumns(c.text), c.columns);
    const std::string fit = FitToColumns(c.text, c.fitTo);
    EXPECT_EQ(fit, c.fit);
    EXPECT_LE(TerminalColumns(fit), c.fitTo);
  }
}

TEST(ProgressLineTest, RedrawsAtMostTenTimesASecondWithinTheWidth) {
  auto now = std::chrono::steady_clock::time_point{};
  ProgressLine line([&now] { return now; });
  const std::string longName(200, 'x');
  // The first report draws at once, cut to 79 columns of an 80-column terminal.
  const std::optional<std::string> first = line.Update(5, longName, 80);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "\r[  5%] " + std::string(31, 'x') + "..." + std::string(38, 'x') + "\033[K");
  now += 99ms;
  EXPECT_FALSE(line.Update(6, "b", 80));
  now += 1ms;
  EXPECT_EQ(line.Update(100, "c", 80), "\r[100%] c\033[K");
  now += 50ms;
  EXPECT_FALSE(line.Update(100, "d", 0));
  now += 100ms;
  // Width unknown: taken as 80.
  EXPECT_EQ(line.Update(7, longName, 0), first->substr(0, 4) + "7" + first->substr(5));
  EXPECT_DOUBLE_EQ(line.Seconds(), 0.25);
}

// A report that came too soon is drawn by Pending once its time has come, only once; with no
// interval every report is drawn.
TEST(ProgressLineTest, AWithheldReportIsDrawnLaterAndAZeroIntervalDrawsEveryOne) {
  auto now = std::chrono::steady_clock::time_point{};
  ProgressLine line([&now] { return now; });
  EXPECT_FALSE(line.Pending(80));
  ASSERT_TRUE(line.Update(10, "a", 80));
  now += 10ms;
  EXPECT_FALSE(line.Update(20, "b", 80));
  EXPECT_FALSE(line.Update(30, "large.bin", 80));
  now += 89ms;
  EXPECT_FALSE(line.Pending(80));
  now += 1ms;
  EXPECT_EQ(line.Pending(80), "\r[ 30%] large.bin\033[K");
  now += 500ms;
  EXPECT_FALSE(line.Pending(80));

  ProgressLine every([&now] { return now; }, 0ms);
  for (int percent = 0; percent < 3; ++percent) EXPECT_TRUE(every.Update(percent, "x", 80));
}

TEST(ProgressLineTest, SummaryCountsEntriesBytesAndSeconds) {
  EXPECT_EQ(RunSummary(1, 0, 0.04), "1 entry, 0 bytes, 0.0 s");
  EXPECT_EQ(RunSummary(16262, 1234567, 12.25), "16262 entries, 1234567 bytes, 12.2 s");
}

}  // namespace
}  // namespace tovask
