// tvk on an archive of another format: the read commands work as on .tvk (exact output), the
// commands that change an archive refuse it with 116 before doing anything, and skipped links
// are told without failing the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foreign/foreign_fixture.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tovask::testing {
namespace {

class ForeignCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("tar")) GTEST_SKIP() << "needs tar (scripts/setup.sh)";
    WriteTree(dir / "src", {{"a.txt", "alpha"}, {"sub/b.txt", "bravo!"}});
    ASSERT_TRUE(Shell(dir.path(),
                      "ln -s ../a.txt src/sub/link && chmod 444 src/a.txt && "
                      "TZ=UTC touch -h -d '2004-03-05 07:08:09' src/a.txt src/sub/* && "
                      "tar czf x.tgz -C src a.txt sub && cp x.tgz before.tgz"));
    // TZ=UTC in the child makes tvk show the same wall-clock time that touch set in UTC above, so
    // the expected rows can name it literally.
    options.env = {{"TZ", "UTC"}};
    options.workingDirectory = dir.path();
  }

  TempDir dir;
  // Initialised from dir, so dir must stay declared before this member; members are built in
  // declaration order.
  std::string archive = dir / "x.tgz";
  ProcessOptions options;
};

TEST_F(ForeignCommands, ReadCommandsGiveTheirUsualOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  // Two rows only, because the link is not listed. The stored column is blank for this format, the
  // read-only a.txt shows "R", and sub/b.txt is shown with a backslash separator.
  const std::string rows =
      "a.txt\t5\t\t2004-03-05 07:08:09\t\tR\t\n"
      "sub\\b.txt\t6\t\t2004-03-05 07:08:09\t\t\t\n";
  // The plain list case carries empty expectations; its output is checked by suffix and line count
  // in the loop instead.
  const std::vector<Case> cases{
      {{"list", "x.tgz"}, "", ""},  // the title line, then rows (checked below)
      {{"list", "--json", "x.tgz"},
       "{\"archive\":\"" + archive +
           "\",\"version\":\"TAR.GZ\",\"count\":2,\"totalSize\":11,\"totalStored\":null,"
           "\"archiveSize\":" +
           std::to_string(ReadFile(archive).size()) +
           ",\"entries\":[{\"path\":\"a.txt\",\"size\":5,\"stored\":null,\"time\":\"2004-03-05 "
           "07:08:09\",\"encrypted\":false,\"compressed\":false,\"attributes\":\"R\",\"md5\":"
           "\"\"},{\"path\":\"sub\\\\b.txt\",\"size\":6,\"stored\":null,\"time\":\"2004-03-05 "
           "07:08:09\",\"encrypted\":false,\"compressed\":false,\"attributes\":\"\",\"md5\":"
           "\"\"}]}\n",
       ""},
      {{"test", "x.tgz"}, "tvk test: 2 entries, 11 bytes, no errors\n", ""},
      {{"extract", "--stdout", "x.tgz", "SUB\\B.TXT"}, "bravo!", ""},
      {{"extract", "x.tgz", "-o", "out"},
       "",
       "118:sub\\link 是链接或设备文件，已跳过。\n120:共有 1 个文件被跳过。\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult result = RunTvk(c.args, options);
    EXPECT_EQ(result.exitCode, 0) << c.args[0] << result.err;
    // The plain list is matched by its ending rows and its line count, not byte for byte.
    if (c.args == std::vector<std::string>{"list", "x.tgz"}) {
      EXPECT_TRUE(result.out.ends_with(rows)) << result.out;
      // Three line ends: the title line plus the two entry rows.
      EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 3);
    } else {
      EXPECT_EQ(result.out, c.out) << c.args[0];
      EXPECT_EQ(result.err, c.err) << c.args[0];
    }
  }
  EXPECT_EQ(ReadFile(dir / "out/a.txt"), "alpha");
  EXPECT_EQ(ReadFile(dir / "out/sub/b.txt"), "bravo!");
  // The link was reported as skipped by codes 118 and 120 in the extract case, yet that run still
  // exited 0; here it must also be absent on disk.
  EXPECT_FALSE(std::filesystem::exists(dir / "out/sub/link"));
  // info leaves the stored total blank rather than a false 0.
  const ProcessResult info = RunTvk({"info", "x.tgz"}, options);
  // The stored-total field is 30 columns of spaces with no digits in them.
  EXPECT_NE(info.out.find("压缩总大小：" + std::string(30, ' ') + "\n"), std::string::npos)
      << info.out;
}

// Every changing command must fail with exit code 1 and exactly the 116 refusal naming the
// archive.
TEST_F(ForeignCommands, ChangesAreRefusedBeforeAnythingIsDone) {
  const std::string refusal =
      "116:" + archive + " 不是 Tvk 压缩包，只能查看、测试、解压和转换，不能修改。\n";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"add", "x.tgz", "src/a.txt"},
                                             {"delete", "x.tgz", "a.txt"},
                                             {"rename", "x.tgz", "a.txt", "c.txt"},
                                             {"encrypt", "-p", "pw", "x.tgz"}}) {
    const ProcessResult result = RunTvk(args, options);
    EXPECT_EQ(result.exitCode, 1) << args[0];
    EXPECT_EQ(result.err, refusal) << args[0];
  }
  // Byte equality with the copy made in SetUp shows that no refused command wrote to the archive.
  EXPECT_EQ(ReadFile(archive), ReadFile(dir / "before.tgz"));
}

}  // namespace
}  // namespace tovask::testing
