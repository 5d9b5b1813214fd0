/*
 * Tests the text helpers for desktop entries and mimeapps.list. ExecProgramWord turns a program
 * path into the first word of an Exec line, ExecProgram reads that path back, and WithExecProgram
 * swaps the program in an entry. WithDefaultApplication and DefaultApplication write and read a
 * type's default. Each writer is checked against its reader, and applying a change twice must give
 * the same text as applying it once.
 */
#include "platform/posix/freedesktop_text.h"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tovask::platform::freedesktop {
namespace {

TEST(FreedesktopTextTest, ExecProgramWordQuotesAndEscapes) {
  // Expected texts as they stand in the file: quoting first, then the string escapes.
  const struct {
    std::string_view path;
    std::optional<std::string_view> word;
  } cases[] = {
      {"/usr/bin/tovask", "/usr/bin/tovask"},
      {"/opt/中文/tovask", "/opt/中文/tovask"},
      {"/opt/my apps/tovask", R"("/opt/my apps/tovask")"},
      {"/o/it's", R"("/o/it's")"},
      {"/o/a;b", R"("/o/a;b")"},
      {"/o/a\"b", R"("/o/a\\"b")"},
      {"/o/$HOME", R"("/o/\\$HOME")"},
      {"/o/`x`", R"("/o/\\`x\\`")"},
      {"/o/a\\b", R"("/o/a\\\\b")"},
      {"/o/100%", "/o/100%%"},
      {"/o/50% off", R"("/o/50%% off")"},
      {"/o/a\nb\tc", R"("/o/a\nb\tc")"},
      {"/o/a\rb", R"("/o/a\rb")"},
      {"/o/\x01", std::nullopt},
      {"/o/\x7f", std::nullopt},
      {"/o/\xff\xfe", std::nullopt},
  };
  // A path needing no quotes stays bare, except that "%" doubles. A space, an apostrophe, ";" and
  // the like cause quoting. Inside quotes, the double quote, $, the backtick and the backslash get
  // a backslash, then the string escape doubles every backslash, so a double quote is stored as
  // two backslashes and the quote. Newline, tab and CR are written as \n, \t and \r. Other control
  // bytes and invalid UTF-8 give no word.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExecProgramWord(c.path), c.word);
    // Read back from an entry, the word gives the path again.
    if (c.word) {
      // Rewrites a sample entry with the path and reads the program back, which must undo both
      // escaping layers.
      EXPECT_EQ(ExecProgram(WithExecProgram("[Desktop Entry]\nExec=tovask %f\n", c.path)), c.path);
    }
  }
  // An Exec line outside the Desktop Entry group is not read, and an unclosed quote gives no
  // program.
  EXPECT_EQ(ExecProgram("[Desktop Entry]\nName=x\n[Other]\nExec=/a\n"), std::nullopt);
  EXPECT_EQ(ExecProgram("[Desktop Entry]\nExec=\"/a b %f\n"), std::nullopt);
  // String escapes are undone before the line is split into words: \s becomes a space, which stays
  // in the path inside quotes but, unquoted, ends the word at "/a".
  EXPECT_EQ(ExecProgram("[Desktop Entry]\nExec=\"/a\\sb\" %f\n"), "/a b");
  EXPECT_EQ(ExecProgram("[Desktop Entry]\nExec=/a\\sb %f\n"), "/a");
}

TEST(FreedesktopTextTest, WithExecProgramReplacesTheEntrysAndItsActionsProgram) {
  const std::string entry =
      "[Desktop Entry]\nName=Tovask\nExec=tovask %f\r\nIcon=tovask\n"
      "[Desktop Action New]\nExec=tovask --new\n[Other]\nExec=tovask\n";
  // Exec lines in the Desktop Entry and Desktop Action groups get the new program with their
  // arguments and CR LF endings kept; other groups are left alone.
  EXPECT_EQ(WithExecProgram(entry, "/opt/my apps/tovask"),
            "[Desktop Entry]\nName=Tovask\nExec=\"/opt/my apps/tovask\" %f\r\nIcon=tovask\n"
            "[Desktop Action New]\nExec=\"/opt/my apps/tovask\" --new\n[Other]\nExec=tovask\n");
  // A last line without a line end stays without one.
  EXPECT_EQ(WithExecProgram("[Desktop Entry]\nExec=tovask", "/b/tovask"),
            "[Desktop Entry]\nExec=/b/tovask");
  // A path no entry can hold leaves the entry as it was: the program is found on PATH.
  EXPECT_EQ(WithExecProgram(entry, "/o/\x01/tovask"), entry);
}

TEST(FreedesktopTextTest, WithDefaultApplicationKeepsEveryOtherLine) {
  const struct {
    std::string_view name;
    std::string_view before;
    std::string_view after;
    // Defaults to no value, for cases whose before text names no default.
    std::optional<std::string_view> chosen = std::nullopt;  // the default in before
  } cases[] = {
      {"no file", "", "[Default Applications]\napplication/x-tovask=tovask.desktop\n"},
      {"other group only", "[Added Associations]\ntext/plain=a.desktop;\n",
       "[Added Associations]\ntext/plain=a.desktop;\n\n"
       "[Default Applications]\napplication/x-tovask=tovask.desktop\n"},
      {"no line end at the end", "# mine",
       "# mine\n\n[Default Applications]\napplication/x-tovask=tovask.desktop\n"},
      {"header alone", "[Default Applications]",
       "[Default Applications]\napplication/x-tovask=tovask.desktop\n"},
      {"added after the group's last line",
       "[Default Applications]\ntext/plain=b.desktop\n\n[Added Associations]\nx/y=z;\n",
       "[Default Applications]\ntext/plain=b.desktop\napplication/x-tovask=tovask.desktop\n\n"
       "[Added Associations]\nx/y=z;\n"},
      {"other default replaced, CR LF kept",
       "[Default Applications]\r\napplication/x-tovask=other.desktop\r\n# note\r\n",
       "[Default Applications]\r\napplication/x-tovask=tovask.desktop\r\n# note\r\n",
       "other.desktop"},
      {"ours first already", "[Default Applications]\napplication/x-tovask = tovask.desktop;b;\n",
       "[Default Applications]\napplication/x-tovask = tovask.desktop;b;\n", "tovask.desktop"},
      {"duplicates and case",
       "[Default Applications]\nApplication/X-Tovask=a.desktop\napplication/x-tovask=b.desktop\n",
       "[Default Applications]\napplication/x-tovask=tovask.desktop\n", "a.desktop"},
      {"empty list", "[Default Applications]\napplication/x-tovask=\n",
       "[Default Applications]\napplication/x-tovask=tovask.desktop\n"},
      {"comment and other group untouched",
       "[Added Associations]\napplication/x-tovask=a.desktop;\n"
       "[Default Applications]\n#application/x-tovask=x.desktop\n",
       "[Added Associations]\napplication/x-tovask=a.desktop;\n"
       "[Default Applications]\n#application/x-tovask=x.desktop\n"
       "application/x-tovask=tovask.desktop\n"},
  };
  // Key matching ignores case, and duplicate lines fold into one. DefaultApplication returns the
  // first listed name of the first matching line, and an empty list counts as none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string once =
        WithDefaultApplication(c.before, "application/x-tovask", "tovask.desktop");
    EXPECT_EQ(once, c.after);
    EXPECT_EQ(DefaultApplication(c.before, "application/x-tovask"), c.chosen);
    EXPECT_EQ(WithDefaultApplication(once, "application/x-tovask", "tovask.desktop"), once);
  }
}

}  // namespace
}  // namespace tovask::platform::freedesktop
