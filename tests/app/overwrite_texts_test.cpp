// The overwrite question's texts: the date format, the two files' details and the help.
#include "app/overwrite_texts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>

#include "archive/format.h"
#include "support/archive_builder.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tovask::testing {
namespace {

// Turns local calendar fields into the double time value through DateTimeFromLocal.
double DateTime(int y, int mo, int d, int h, int mi, int s) {
  return DateTimeFromLocal(platform::LocalDateTime{y, mo, d, h, mi, s});
}

TEST(FormatDateTimeTest, NoLeadingZeros) {
  struct Case {
    double value;
    std::string expected;
  };
  // A value of 0.0 reads as 1899-12-30 at midnight. NaN and 1e300 cannot be shown as a date and
  // give empty text.
  const Case cases[] = {
      {DateTime(2005, 3, 7, 9, 5, 2), "2005-3-7 9:5:2"},
      {DateTime(2004, 3, 5, 7, 8, 9), "2004-3-5 7:8:9"},
      {kExampleTime, "2004-3-5 7:8:9"},
      {DateTime(1999, 12, 31, 23, 59, 59), "1999-12-31 23:59:59"},
      {0.0, "1899-12-30 0:0:0"},
      {std::nan(""), ""},
      {1e300, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.value), c.expected) << c.value;
}

// The archived details take the base name of existingPath and the size and time stored in the
// prompt; the disk is not read.
TEST(FileDetailsTest, ArchivedDetailsComeFromThePrompt) {
  OverwritePrompt prompt;
  prompt.existingPath = "/some/folder/报告.doc";
  prompt.archivedSize = 1234567;
  prompt.archivedTime = DateTime(2005, 3, 7, 9, 5, 2);
  const FileDetails details = ArchivedFileDetails(prompt);
  EXPECT_EQ(details.fileName, "报告.doc");
  EXPECT_EQ(details.sizeText, "1,234,567 字节");
  EXPECT_EQ(details.timeText, "修改于 2005-3-7 9:5:2");
  // A size of zero is still written out, as "0 字节".
  prompt.archivedSize = 0;
  EXPECT_EQ(ArchivedFileDetails(prompt).sizeText, "0 字节");
  // The base name is taken after the last "/", and its control characters are escaped on both
  // sides.
  prompt.existingPath = "/some/folder/a\x1b[2J\nb.txt";
  EXPECT_EQ(ArchivedFileDetails(prompt).fileName, "a<U+001B>[2J<U+000A>b.txt");
  EXPECT_EQ(ExistingFileDetails(prompt.existingPath).fileName, "a<U+001B>[2J<U+000A>b.txt");
}

TEST(FileDetailsTest, ExistingDetailsComeFromTheDiskInLocalTime) {
  // In POSIX notation, "CST-8" means eight hours ahead of UTC.
  ScopedEnv zone("TZ", "CST-8");
  TempDir dir;
  const std::string path = dir / "big.bin";
  WriteFile(path, std::string(1234567, 'x'));
  // 2005-03-07 01:05:02 UTC is 09:05:02 at UTC+8.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1110157502, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const FileDetails details = ExistingFileDetails(path);
  EXPECT_EQ(details.fileName, "big.bin");
  EXPECT_EQ(details.sizeText, "1,234,567 字节");
  EXPECT_EQ(details.timeText, "修改于 2005-3-7 9:5:2");

  // A file that is not there keeps its name, but its size and time texts are empty.
  const FileDetails missing = ExistingFileDetails(dir / "missing");
  EXPECT_EQ(missing.fileName, "missing");
  EXPECT_EQ(missing.sizeText, "");
  EXPECT_EQ(missing.timeText, "");
}

TEST(OverwriteHelpTest, SevenLinesJoined) {
  EXPECT_EQ(OverwriteHelpText(),
            "是：覆盖当前文件\r\n否：保留当前文件\r\n全部选是：全部覆盖\r\n全部选否：全部保留\r\n"
            "取消：取消解压操作\r\n重命名：使用新的名字解压\r\n全部重命名：自动生成新的文件名");
  // The argument is the separator put between the seven lines, and "\r\n" is used when none is
  // given.
  EXPECT_EQ(OverwriteHelpText("\n"),
            "是：覆盖当前文件\n否：保留当前文件\n全部选是：全部覆盖\n全部选否：全部保留\n"
            "取消：取消解压操作\n重命名：使用新的名字解压\n全部重命名：自动生成新的文件名");
}

}  // namespace
}  // namespace tovask::testing
