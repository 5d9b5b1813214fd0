// tvk behaving as command-line archivers do: unknown commands and help, names that match
// nothing, where extraction goes, archives into themselves, one entry to standard output, the
// test summary and -q, what an archive cannot keep, and progress on an 80-column terminal.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/progress_line.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tovask::testing {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

class ConventionsTest : public ::testing::Test {
 protected:
  // Files are made 0644 and tvk runs with that umask, so only what a test makes otherwise is
  // noticed as not kept.
  void SetUp() override {
    savedMask_ = ::umask(022);
    WriteFile(dir_ / "src/a.txt", "abc");
    WriteFile(dir_ / "src/b.txt", "hello");
    ASSERT_EQ(Tvk({"create", "x.tvk", "src"}).exitCode, 0);
  }

  void TearDown() override { ::umask(savedMask_); }

  // tvk in the test folder (relative arguments resolve there).
  ProcessResult Tvk(const Args& args, const std::string& cwd = "") {
    ProcessOptions options;
    options.workingDirectory = cwd.empty() ? dir_.path() : cwd;
    options.env = {{"TZ", "UTC"}};
    return RunTvk(args, options);
  }

  // The entry names tvk list shows, one per line.
  std::string Names(const std::string& archive = "x.tvk") {
    const ProcessResult listed = Tvk({"list", archive});
    std::string names;
    std::size_t line = listed.out.find('\n') + 1;  // after the titles
    while (line < listed.out.size()) {
      const std::size_t end = listed.out.find('\n', line);
      names += listed.out.substr(line, listed.out.find('\t', line) - line) + "\n";
      line = end + 1;
    }
    return names;
  }

  TempDir dir_;
  mode_t savedMask_ = 0;
};

TEST_F(ConventionsTest, UnknownCommandsAreToldWithTheNearestAndHelpNamesACommand) {
  struct Case {
    Args args;
    std::string err;
  };
  const Case cases[] = {
      {{"crate", "a.tvk"}, "tvk: unknown command 'crate'; did you mean 'create'?\n"},
      {{"lsit"}, "tvk: unknown command 'lsit'; did you mean 'list'?\n"},
      {{"frobnicate"}, "tvk: unknown command 'frobnicate'; run 'tvk --help' for the commands\n"},
      {{"help", "extarct"}, "tvk: unknown command 'extarct'; did you mean 'extract'?\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult result = Tvk(c.args);
    EXPECT_EQ(result.exitCode, 2) << c.args[0];
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
  const ProcessResult help = Tvk({"help", "extract"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out, Tvk({"extract", "--help"}).out);
  EXPECT_NE(help.out.find("default: the current directory"), std::string::npos) << help.out;
  EXPECT_EQ(Tvk({"help"}).out, Tvk({"--help"}).out);
}

TEST_F(ConventionsTest, NamesThatMatchNothingAreToldAfterTheOthersAreDone) {
  const std::string missing = "72:文件 nope 没有在压缩包中找到。\n";
  // Extract: the matching entry is written (letter case ignored), the other told.
  ProcessResult result = Tvk({"extract", "x.tvk", "SRC\\A.TXT", "nope", "-o", "out"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, missing);
  EXPECT_EQ(ReadFile(dir_ / "out/src/a.txt"), "abc");
  EXPECT_FALSE(fs::exists(dir_ / "out/src/b.txt"));

  // Encrypt and delete: done for the matching name, then told.
  result = Tvk({"encrypt", "x.tvk", "src\\b.txt", "nope", "-p", "pw"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, missing);
  const std::string listed = Tvk({"list", "x.tvk"}).out;
  const std::size_t row = listed.find("src\\b.txt\t");
  ASSERT_NE(row, std::string::npos) << listed;
  EXPECT_NE(listed.find("\tY\t", row), std::string::npos) << listed;  // encrypted
  EXPECT_EQ(listed.find("\tY\t"), listed.find("\tY\t", row));         // a.txt is not
  result = Tvk({"delete", "x.tvk", "src\\a.txt", "nope", "nope"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, missing);
  EXPECT_EQ(Names(), "src\\b.txt\n");

  // Nothing matches: nothing is done, every name told.
  const std::string before = ReadFile(dir_ / "x.tvk");
  for (const char* command : {"delete", "extract"}) {
    result = Tvk({command, "x.tvk", "nope", "other"});
    EXPECT_EQ(result.exitCode, 1) << command;
    EXPECT_EQ(result.err, missing + "72:文件 other 没有在压缩包中找到。\n");
  }
  EXPECT_EQ(ReadFile(dir_ / "x.tvk"), before);
}

TEST_F(ConventionsTest, ExtractionWithoutOutputGoesToTheCurrentDirectory) {
  fs::create_directories(dir_ / "elsewhere");
  const ProcessResult result = Tvk({"extract", dir_ / "x.tvk"}, dir_ / "elsewhere");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(ReadFile(dir_ / "elsewhere/src/a.txt"), "abc");
  EXPECT_EQ(ReadFile(dir_ / "elsewhere/src/b.txt"), "hello");
}

TEST_F(ConventionsTest, CreateReplacesArchivesOnlyAndNeverStoresItself) {
  WriteFile(dir_ / "notes.txt", "my notes");
  ProcessResult result = Tvk({"create", "notes.txt", "src"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "tvk create: " + (dir_ / "notes.txt") +
                            " exists and is not a .tvk archive; it is not replaced (remove it "
                            "first)\n");
  EXPECT_EQ(ReadFile(dir_ / "notes.txt"), "my notes");
  // An archive of ours and an empty file are replaced.
  WriteFile(dir_ / "empty.tvk", "");
  for (const char* archive : {"x.tvk", "empty.tvk"}) {
    result = Tvk({"create", archive, "src/a.txt"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Names(archive), "a.txt\n");
  }

  // The archive inside its own sources: never a copy of itself, at create or add.
  for (const Args& args :
       {Args{"create", "src/self.tvk", "src"}, Args{"create", "src/self.tvk", "src"},
        Args{"add", "src/self.tvk", "src/"}}) {
    result = Tvk(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
  }
  EXPECT_EQ(Names("src/self.tvk"), "src\\a.txt\nsrc\\b.txt\na.txt\nb.txt\n");
}

TEST_F(ConventionsTest, OneEntryToStandardOutputIsVerified) {
  ProcessResult result = Tvk({"extract", "x.tvk", "src\\b.txt", "--stdout"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "hello");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Tvk({"extract", "x.tvk", "--stdout"}).exitCode, 2);

  // "hello" is stored as it is (compression would not shorten it): damage it.
  std::string bytes = ReadFile(dir_ / "x.tvk");
  const std::size_t at = bytes.find("hello");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'j';
  WriteFile(dir_ / "x.tvk", bytes);
  result = Tvk({"extract", "x.tvk", "src\\b.txt", "--stdout"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "39:MD5效验失败，压缩包数据被破坏。\n");
}

TEST_F(ConventionsTest, TestSummarisesInOneLineAndQuietSilences) {
  ProcessResult result = Tvk({"test", "x.tvk"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "tvk test: 2 entries, 8 bytes, no errors\n");
  result = Tvk({"test", "x.tvk", "-q"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out + result.err, "");
}

TEST_F(ConventionsTest, WhatAnArchiveCannotKeepIsCountedInOneNotice) {
  WriteFile(dir_ / "tree/run.sh", "#!/bin/sh\n");
  fs::permissions(dir_ / "tree/run.sh", fs::perms::owner_exec, fs::perm_options::add);
  WriteFile(dir_ / "tree/private", "p");
  fs::permissions(dir_ / "tree/private", fs::perms::owner_read | fs::perms::owner_write);
  WriteFile(dir_ / "tree/plain.txt", "x");
  fs::create_symlink("plain.txt", dir_ / "tree/link");
  fs::create_directories(dir_ / "tree/empty");
  ASSERT_EQ(::mkfifo((dir_ / "tree/pipe").c_str(), 0644), 0);
  WriteFile(dir_ / "tree/.cache/kept-out", "c");
  const std::string notice =
      "tvk create: an archive keeps a file's time and read-only state only; not kept: 1 file's "
      "executable bits, 1 file's permissions narrower than the umask gives, 1 symbolic link "
      "(stored as its target's content), 1 empty folder, 1 special file skipped (FIFO, socket "
      "or device), 1 folder skipped as its name starts with a dot\n";
  ProcessResult result = Tvk({"create", "t.tvk", "tree"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, notice);
  result = Tvk({"add", "t.tvk", "tree", "-q"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Tvk({"add", "t.tvk", "src"}).err, "");  // nothing lost, nothing said
}

TEST_F(ConventionsTest, AskingForANewPasswordNeedsATerminal) {
  const ProcessResult result = Tvk({"create", "e.tvk", "src", "-e"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err,
            "tvk create: no password: give -p PASSWORD or --password-stdin (standard input is "
            "not a terminal, so it cannot be asked for)\n");
  EXPECT_FALSE(fs::exists(dir_ / "e.tvk"));
}

// 300 entries with long Chinese names on an 80-column terminal: every drawn line fits in 79
// columns, each replaces the one before (no line feed until the summary), and the run ends with
// the one summary line. Which reports are drawn depends on the clock; the shape does not.
TEST_F(ConventionsTest, ProgressIsOneLineCutToTheTerminalEndingWithASummary) {
  std::string longName;
  for (int i = 0; i < 5; ++i) longName += "很长的文件名";
  for (int i = 0; i < 300; ++i) WriteFile(dir_ / ("many/" + longName + std::to_string(i)), "x");
  ProcessOptions options;
  options.workingDirectory = dir_.path();
  options.stderrIsTerminal = true;
  options.terminalColumns = 80;
  const ProcessResult result = RunTvk({"create", "many.tvk", "many"}, options);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The last line: the summary, after the progress line is cleared.
  const std::size_t last = result.err.rfind("\r\033[K");
  ASSERT_NE(last, std::string::npos);
  EXPECT_TRUE(std::regex_match(result.err.substr(last),
                               std::regex("\r\033\\[Ktvk create: 300 entries, 300 bytes, "
                                          "[0-9]+\\.[0-9] s\n")))
      << result.err.substr(last);
  // Before it: redrawn lines only, each starting at the line's start and clearing its rest.
  const std::string drawing = result.err.substr(0, last);
  ASSERT_FALSE(drawing.empty());
  EXPECT_EQ(drawing.find('\n'), std::string::npos);
  EXPECT_EQ(drawing.front(), '\r');
  EXPECT_EQ(drawing.substr(drawing.size() - 3), "\033[K");
  std::size_t start = 0;
  while ((start = result.err.find('\r', start)) != std::string::npos) {
    const std::size_t end = result.err.find_first_of("\r\n", start + 1);
    std::string drawn = result.err.substr(start + 1, end - start - 1);
    if (drawn.size() >= 3 && drawn.compare(drawn.size() - 3, 3, "\033[K") == 0) {
      drawn.resize(drawn.size() - 3);
    }
    EXPECT_LE(TerminalColumns(drawn), 79) << drawn;
    start = end;
  }
}

// The bash completion offers exactly the commands tvk has (and help), and bash reads it.
TEST_F(ConventionsTest, BashCompletionKnowsEveryCommand) {
  const std::string completion = std::string(TOVASK_SOURCE_DIR) + "/packaging/tvk.bash-completion";
  const std::string text = ReadFile(completion);
  std::smatch offered;
  ASSERT_TRUE(std::regex_search(text, offered, std::regex("local commands=\"([^\"]*)\"")));
  const std::string help = Tvk({"--help"}).out;
  std::string commands;
  const std::size_t listing = help.find("Subcommands:\n");
  ASSERT_NE(listing, std::string::npos);
  std::istringstream lines(help.substr(listing));
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch name;
    if (std::regex_match(line, name, std::regex("  ([a-z]+) +.*"))) commands += name[1].str() + " ";
  }
  EXPECT_EQ(offered[1].str() + " ", commands + "help ");
  EXPECT_EQ(RunProcess("/bin/bash", {"-n", completion}).exitCode, 0);
}

}  // namespace
}  // namespace tovask::testing
