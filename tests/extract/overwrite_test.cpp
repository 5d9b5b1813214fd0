// The overwrite question's decisions: the rename button's logic and automatic numbering. Plus
// RestoreFileTime.
#include "extract/overwrite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "archive/format.h"
#include "extract/extract_fixture.h"
#include "extract/extraction.h"

namespace tovask::testing {
namespace {

using ::testing::ElementsAre;

double DateTime(int y, int mo, int d, int h, int mi, int s) {
  return DateTimeFromLocal(platform::LocalDateTime{y, mo, d, h, mi, s});
}

// The typed text chooses the step. Empty gives NoAnswer and no candidate. A name already present
// in the existing file's folder gives ShowCandidate with its full path. A free name gives
// Answered, and only then are answer and newName set on the prompt.
TEST(DecideRenameTest, TheThreeOutcomes) {
  const std::set<std::string> onDisk = {"/t/sub/b.txt"};
  // Answers from onDisk, so only /t/sub/b.txt counts as present.
  const auto exists = [&](const std::string& path) { return onDisk.count(path) > 0; };
  struct Case {
    std::string typed;
    RenameStep step;
    std::string candidate;
  };
  const Case cases[] = {
      {"", RenameStep::NoAnswer, ""},
      {"b.txt", RenameStep::ShowCandidate, "/t/sub/b.txt"},
      {"c.txt", RenameStep::Answered, "/t/sub/c.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    OverwritePrompt prompt;
    prompt.existingPath = "/t/sub/a.txt";
    prompt.answer = AnswerNone;
    std::string candidate;
    EXPECT_EQ(DecideRename(prompt, c.typed, &candidate, exists), c.step);
    EXPECT_EQ(candidate, c.candidate);
    EXPECT_EQ(prompt.existingPath, "/t/sub/a.txt");  // never changed
    if (c.step == RenameStep::Answered) {
      EXPECT_EQ(prompt.answer, AnswerRename);
      EXPECT_EQ(prompt.newName, c.typed);
    } else {
      EXPECT_EQ(prompt.answer, AnswerNone);
      EXPECT_EQ(prompt.newName, "");
    }
  }
}

// "(n)" goes before the last dot of the whole name, even one in a folder, or in front when there
// is no dot. A taken candidate is numbered again, so numbers pile up. The last name checked
// through the callback must be the one returned.
TEST(NumberedNameTest, Table) {
  struct Case {
    std::string name;
    std::set<std::string> taken;
    std::string expected;
  };
  const Case cases[] = {
      {"a.txt", {}, "a(1).txt"},
      {"a.txt", {"a(1).txt"}, "a(1)(2).txt"},
      {"a.txt", {"a(1).txt", "a(1)(2).txt"}, "a(1)(2)(3).txt"},
      {"docs.old\\readme", {}, "docs(1).old\\readme"},
      {"readme", {}, "(1)readme"},
      {"readme", {"(1)readme"}, "(2)(1)readme"},
      {"sub\\a.tar.gz", {}, "sub\\a.tar(1).gz"},
      {".hidden", {}, "(1).hidden"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    const std::string result = NumberedName(c.name, [&](const std::string& candidate) {
      asked.push_back(candidate);
      return c.taken.count(candidate) > 0;
    });
    EXPECT_EQ(result, c.expected) << c.name;
    EXPECT_EQ(asked.back(), c.expected);
  }
}

// When every candidate is taken, the result is empty after 10000 checks.
TEST(NumberedNameTest, GivesUpWhenEverythingIsTaken) {
  int calls = 0;
  EXPECT_EQ(NumberedName("a.txt",
                         [&](const std::string&) {
                           ++calls;
                           return true;
                         }),
            "");
  EXPECT_EQ(calls, 10000);
}

class RestoreFileTimeTest : public ArchiveFixture {};

TEST_F(RestoreFileTimeTest, SetsTheLocalTimeAndLeavesAccessTime) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows converts with the system's zone, which TZ does not change";
#endif
  // CST-8 is eight hours ahead of UTC: 2005-03-07 09:05:02 local is 01:05:02 UTC, which is
  // 1110157502. The access time, set first to 1000000000, must stay unchanged.
  ScopedEnv zone("TZ", "CST-8");
  const std::string path = work / "f.txt";
  WriteFile(path, "x");
  ASSERT_TRUE(SetTimes(path, 1000000000, 1000000000));
  ASSERT_TRUE(RestoreFileTime(path, DateTime(2005, 3, 7, 9, 5, 2)));
  std::optional<FileTimes> times = TimesOf(path);
  ASSERT_TRUE(times.has_value());
  EXPECT_EQ(times->modified, 1110157502);
  EXPECT_EQ(times->accessed, 1000000000);
  // A fraction of a second rounds to the nearest second.
  ASSERT_TRUE(RestoreFileTime(path, DateTime(2005, 3, 7, 9, 5, 2) + 0.7 / 86400));
  times = TimesOf(path);
  ASSERT_TRUE(times.has_value());
  EXPECT_EQ(times->modified, 1110157503);
}

// The two failures give different codes: 1 for a missing file, 31 for a NaN time on an existing
// file.
TEST_F(RestoreFileTimeTest, Failures) {
  const std::string missing = work / "missing.txt";
  EXPECT_FALSE(Note(RestoreFileTime(missing, kExampleTime)));
  EXPECT_THAT(Codes(), ElementsAre(1));
  EXPECT_NE(Log().find(missing), std::string::npos);  // as given, not upper-cased

  const std::string path = work / "f.txt";
  WriteFile(path, "x");
  EXPECT_FALSE(Note(RestoreFileTime(path, std::nan(""))));
  EXPECT_THAT(Codes(), ElementsAre(31));
}

}  // namespace
}  // namespace tovask::testing
