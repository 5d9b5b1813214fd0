#include "app/temporary_copies.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/startup.h"
#include "platform/temporary_folders.h"
#include "support/archive_fixture.h"
#include "support/fault_plan.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tovask::testing {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

Names ListNames(const std::string& folder) {
  Names names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class TemporaryCopiesTest : public ::testing::Test {
 protected:
  TemporaryCopiesTest() { StartUp(context, home.path()); }
  TempDir home;
  TempDir tmp;
  AppContext context;
};

// Each open or drag gets its own new 0700 folder inside one 0700 folder of the run; the
// owner's end removes it all, read-only files and locked-up folders included, without
// following a link out of it.
TEST_F(TemporaryCopiesTest, FreshPrivateFoldersRemovedWithTheOwner) {
  const std::string outside = tmp / "outside.txt";
  WriteFile(outside, "keep me");
  std::string root;
  {
    TemporaryCopies copies(tmp.path());
    EXPECT_EQ(copies.path(), "");
    std::optional<std::string> first(std::in_place);
    std::optional<std::string> second(std::in_place);
    ASSERT_TRUE(copies.NewFolder(*first) && copies.NewFolder(*second));
    root = copies.path();
    EXPECT_EQ(fs::path(root).parent_path(), fs::path(tmp.path()));
    EXPECT_EQ(fs::path(root).filename().string().rfind("tovask-", 0), 0u);
    EXPECT_EQ(*first, root + "/1");
    EXPECT_EQ(*second, root + "/2");
    for (const std::string& folder : {root, *first, *second}) EXPECT_EQ(FileMode(folder), 0700u);
    EXPECT_TRUE(fs::is_empty(*second));

    WriteFile(*first + "/docs/a.txt", "a");
    ASSERT_TRUE(platform::SetReadOnly(*first + "/docs/a.txt", true));
    fs::create_symlink(outside, *first + "/link");
    fs::create_directory_symlink(tmp.path(), *second + "/up");
    ::chmod((*first + "/docs").c_str(), 0500);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  EXPECT_EQ(ReadFile(outside), "keep me");
}

// A run folder removed by someone else (a cleaner of /tmp) is made again; a folder that
// cannot be made is error 35 naming it, in a fresh error log.
TEST_F(TemporaryCopiesTest, RemadeWhenGoneAndFailureIsMessage35) {
  TemporaryCopies copies(tmp.path());
  std::string folder;
  ASSERT_TRUE(copies.NewFolder(folder));
  const std::string first = copies.path();
  ASSERT_TRUE(platform::RemoveTree(first));
  ASSERT_TRUE(copies.NewFolder(folder));
  EXPECT_NE(copies.path(), first);
  EXPECT_TRUE(fs::is_directory(folder));

  Status failed;
  {
    FaultPlan::Options always;
    always.persistent = true;
    FaultPlan plan(platform::FileOp::CreateFolder, 1, always);
    failed = copies.NewFolder(folder);
  }
  EXPECT_EQ(CodesOf(failed), std::vector<int>{35});
  EXPECT_NE(LogText(context, failed.messages()).find(copies.path()), std::string::npos);
  EXPECT_EQ(folder, "");

  TemporaryCopies none(tmp / "missing");
  failed = none.NewFolder(folder);
  EXPECT_EQ(CodesOf(failed), std::vector<int>{35});
  EXPECT_EQ(none.path(), "");
}

// A run killed outright (SIGKILL: no destructor, no signal handler) leaves its folder; the
// next start removes it, while the folder of a run still going, another program's folder of a
// similar name, a link and a file of the run folders' name stay.
TEST_F(TemporaryCopiesTest, LeftoverOfAKilledRunGoesAtTheNextStart) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::close(ready[0]);
    TemporaryCopies copies(tmp.path());
    std::string folder;
    const bool made = copies.NewFolder(folder) && ::mkdir((folder + "/plain").c_str(), 0700) == 0;
    const char answer = made ? '1' : '0';
    (void)!::write(ready[1], &answer, 1);
    for (;;) ::pause();  // until killed
  }
  ::close(ready[1]);
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);  // the child's folder is made and filled
  ::close(ready[0]);
  ASSERT_EQ(answer, '1');

  TemporaryCopies live(tmp.path());
  std::string liveFolder;
  ASSERT_TRUE(live.NewFolder(liveFolder));
  fs::create_directory(tmp / "tovask-keep");   // not six characters after the prefix
  fs::create_directory(tmp / "other-abc123");  // another prefix
  WriteFile(tmp / "tovask-file01", "a file");  // not a folder
  fs::create_directory_symlink(tmp / "other-abc123", tmp / "tovask-link01");
  Names before = ListNames(tmp.path());
  ASSERT_EQ(before.size(), 6u);

  EXPECT_EQ(RemoveLeftoverCopies(tmp.path()), 0) << "the child still runs";
  EXPECT_EQ(ListNames(tmp.path()), before);

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(RemoveLeftoverCopies(tmp.path()), 1);
  Names after = ListNames(tmp.path());
  EXPECT_EQ(after.size(), 5u);
  EXPECT_TRUE(fs::is_directory(live.path()));
  EXPECT_TRUE(fs::is_symlink(tmp / "tovask-link01") && fs::exists(tmp / "other-abc123"));
  EXPECT_EQ(RemoveLeftoverCopies(tmp.path()), 0);
}

TEST(TemporaryFilesFolderTest, TmpdirWhenAbsoluteAndThere) {
  TempDir there;
  const struct {
    std::optional<std::string> tmpdir;
    std::string expected;
  } cases[] = {{there.path(), there.path()},
               {there.path() + "/", there.path()},
               {std::nullopt, "/tmp"},
               {"relative", "/tmp"},
               {there / "missing", "/tmp"}};
  for (const auto& c : cases) {
    ScopedEnv env("TMPDIR", c.tmpdir);
    EXPECT_EQ(platform::TemporaryFilesFolder(), c.expected) << c.tmpdir.value_or("(unset)");
  }
}

// A drag offers each first level once, in the order met, and nothing that is not there.
TEST(DraggedPathsTest, FirstLevelsOnce) {
  TempDir dir;
  for (const char* file : {"a.txt", "docs/x.txt", "docs/sub/y.txt", "src/b.c"})
    WriteFile(dir / file, "x");
  const struct {
    Names names;
    Names expected;
  } cases[] = {
      {{"a.txt"}, {"a.txt"}},
      {{"docs\\x.txt", "docs\\sub\\y.txt"}, {"docs"}},
      {{"src\\b.c", "a.txt", "docs\\x.txt", "src\\b.c"}, {"src", "a.txt", "docs"}},
      {{"gone.txt", "a.txt", "gone\\b.txt"}, {"a.txt"}},
  };
  for (const auto& c : cases) {
    Names expected;
    for (const std::string& name : c.expected) expected.push_back(dir / name);
    EXPECT_EQ(DraggedPaths(dir.path(), c.names), expected);
  }
}

TEST(OpenableCopyTest, ReadOnlyFileOrNothing) {
  TempDir dir;
  WriteFile(dir / "docs/a.txt", "a");
  const std::optional<std::string> copy = OpenableCopy(dir.path(), "docs\\a.txt");
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, dir / "docs/a.txt");
  EXPECT_EQ(FileMode(*copy) & 0222u, 0u);
  EXPECT_FALSE(OpenableCopy(dir.path(), "docs"));
  EXPECT_FALSE(OpenableCopy(dir.path(), "missing.txt"));
}

}  // namespace
}  // namespace tovask::testing
