// tvk convert, run as a separate process on archives made in the test by Debian's own tools:
// the new archive lists every file and extracts to exactly the bytes that went in; refusals,
// skipped entries and passwords show in the exit status and on stderr.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tovask::testing {
namespace {

namespace fs = std::filesystem;

// Relative path -> content: a text, incompressible noise in a sub-folder, an empty file, a
// Chinese name.
std::map<std::string, std::string> Tree() {
  std::string noise(200 * 1024, '\0');
  std::uint32_t x = 88172645u;
  for (char& c : noise) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return {{"a.txt", "alpha\n"},
          {"sub/noise.bin", noise},
          {"sub/deeper/empty", ""},
          {"中文/名字.txt", std::string(5000, 'z') + "汉字"}};
}

bool HaveTool(const std::string& tool) {
  return RunProcess("/bin/sh", {"-c", "command -v " + tool}).exitCode == 0;
}

class ConvertCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, content] : Tree()) WriteFile(dir_ / ("src/" + name), content);
  }

  ProcessResult Shell(const std::string& command) {
    ProcessOptions options;
    options.workingDirectory = dir_.path();
    return RunProcess("/bin/sh", {"-c", command}, options);
  }

  ProcessResult Tvk(const std::vector<std::string>& args) {
    ProcessOptions options;
    options.workingDirectory = dir_.path();
    options.env = {{"TZ", "UTC"}};
    return RunTvk(args, options);
  }

  // The first column of tvk list (names), without the title line.
  std::set<std::string> ListedNames(const std::string& archive) {
    const ProcessResult r = Tvk({"list", archive});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> names;
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) names.insert(line.substr(0, line.find('\t')));
    return names;
  }

  // Extracts the archive into a fresh folder and compares every file with the tree.
  void ExpectExtractsToTree(const std::string& archive, const std::vector<std::string>& extra) {
    const std::string out = dir_ / ("out-" + archive);
    std::vector<std::string> args = {"extract", archive, "-o", out, "-q"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ProcessResult r = Tvk(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
      if (entry.is_regular_file()) ++files;
    }
    EXPECT_EQ(files, Tree().size());
    for (const auto& [name, content] : Tree()) {
      EXPECT_TRUE(ReadFile(out + "/" + name) == content) << archive << ": " << name;
    }
  }

  TempDir dir_;
};

TEST_F(ConvertCommandTest, EveryFileComesBackExactly) {
  struct Case {
    std::string tool;
    std::string make;     // run in the test folder, the tree in src/
    std::string archive;  // what it makes
    std::string target;   // the name tvk convert gives the new archive
  };
  const std::vector<Case> cases = {
      {"zip", "cd src && zip -q -r ../x.zip .", "x.zip", "x.tvk"},
      {"tar", "tar czf y.tar.gz -C src .", "y.tar.gz", "y.tvk"},
      {"7zz", "cd src && 7zz a -bd -bso0 ../z.7z .", "z.7z", "z.tvk"},
  };
  const std::set<std::string> names = {"a.txt", "sub\\noise.bin", "sub\\deeper\\empty",
                                       "中文\\名字.txt"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    if (!HaveTool(c.tool)) GTEST_SKIP() << "needs " << c.tool << " (scripts/setup.sh)";
    ASSERT_EQ(Shell(c.make).exitCode, 0);
    const ProcessResult r = Tvk({"convert", c.archive, "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(ListedNames(c.target), names);
    ExpectExtractsToTree(c.target, {});
  }
  // With a password for the new archive and a name of its own.
  const ProcessResult r = Tvk({"convert", "y.tar.gz", "sub/new.tvk", "-p", "secret", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ExpectExtractsToTree("sub/new.tvk", {"-p", "secret"});
  EXPECT_EQ(Tvk({"extract", "sub/new.tvk", "-o", "nopw", "-p", "wrong"}).exitCode, 1);
}

TEST_F(ConvertCommandTest, RefusalsAndSkipsSetTheExitStatus) {
  ASSERT_EQ(Shell("ln -s a.txt src/link && tar cf t.tar -C src a.txt link").exitCode, 0);
  WriteFile(dir_ / "t.tvk", "my notes");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    std::string errPart;
  };
  const std::vector<Case> cases = {
      {"a file that is no archive at the new name",
       {"convert", "t.tar"},
       1,
       "t.tvk exists and is not a .tvk archive; it is not replaced"},
      {"an empty password", {"convert", "t.tar", "n.tvk", "-p", ""}, 2, "must not be empty"},
      {"a link is skipped, the rest written",
       {"convert", "t.tar", "n.tvk"},
       1,
       "118:link 是链接或设备文件，没有解压。\n120:共有 1 个文件被跳过。\n"},
      {"a .tvk archive", {"convert", "n.tvk", "m.tvk"}, 1, "已经是 Tvk 压缩包，不需要转换。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = Tvk(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadFile(dir_ / "t.tvk"), "my notes");
  EXPECT_EQ(ListedNames("n.tvk"), std::set<std::string>{"a.txt"});
  EXPECT_FALSE(fs::exists(dir_ / "m.tvk"));
}

}  // namespace
}  // namespace tovask::testing
