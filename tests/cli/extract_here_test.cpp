// tvk extract --here and --to-named-folder: every archive given lands beside itself, the
// folders used are told, a failing archive does not stop the others, and the options that
// name another target are refused with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tovask {
namespace {

using testing::ReadFile;
using testing::RunTvk;
using testing::TempDir;
using testing::WriteFile;

TEST(ExtractHereCommand, ArchivesLandBesideThemselves) {
  const struct {
    std::vector<std::string> args;  // after "extract"; archives relative to the folder
    int exitCode;
    std::vector<std::pair<std::string, std::string>> files;  // relative path, content
    const char* toldFolder;  // relative ("" the folder itself); nullptr: none told
  } cases[] = {
      {{"shared.tvk", "loose.tvk", "--here"},
       0,
       {{"docs/a.txt", "alpha"}, {"loose/b.txt", "beta"}},
       "loose"},
      {{"--to-named-folder", "shared.tvk"}, 0, {{"shared/docs/a.txt", "alpha"}}, "shared"},
      {{"secret.tvk", "--here", "-p", "pw"}, 0, {{"secret/b.txt", "beta"}}, "secret"},
      {{"missing.tvk", "shared.tvk", "--here"}, 1, {{"docs/a.txt", "alpha"}}, ""},  // in place
      {{"secret.tvk", "--here", "-p", "wrong"}, 1, {}, nullptr},
      {{"shared.tvk", "--here", "-o", "out"}, 2, {}, nullptr},
      {{"shared.tvk", "--here", "--to-named-folder"}, 2, {}, nullptr},
      {{"shared.tvk", "--to-named-folder", "--stdout"}, 2, {}, nullptr},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "src/docs/a.txt", "alpha");
    WriteFile(dir / "src/loose/b.txt", "beta");
    ASSERT_EQ(RunTvk({"create", dir / "shared.tvk", dir / "src/docs"}).exitCode, 0);
    ASSERT_EQ(RunTvk({"create", dir / "loose.tvk", dir / "src/loose/"}).exitCode, 0);
    ASSERT_EQ(RunTvk({"create", dir / "secret.tvk", dir / "src/loose/", "-p", "pw"}).exitCode, 0);

    std::vector<std::string> args = {"extract"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing::ProcessOptions options;
    options.workingDirectory = dir.path();
    const testing::ProcessResult result = RunTvk(args, options);
    const std::string what = args[1] + " " + args[2];
    EXPECT_EQ(result.exitCode, c.exitCode) << what << "\n" << result.err;
    for (const auto& [path, content] : c.files) EXPECT_EQ(ReadFile(dir / path), content) << what;
    if (c.toldFolder == nullptr) {
      EXPECT_EQ(result.err.find("extracted into"), std::string::npos) << what;
    } else {
      const std::string told = *c.toldFolder == '\0' ? dir.path() : dir / c.toldFolder;
      EXPECT_NE(result.err.find("extracted into " + told + "\n"), std::string::npos) << what << "\n"
                                                                                     << result.err;
    }
    if (c.exitCode == 1) {
      EXPECT_NE(result.err.find(":"), std::string::npos) << what;
    }
  }
}

}  // namespace
}  // namespace tovask
