// SafeFolder: the link-safe creation of files below a target folder.
#include "platform/safe_write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "extract/extract_fixture.h"
#include "support/fault_plan.h"

namespace tovask::testing {
namespace {

using platform::FileWriteOptions;
using platform::FolderStatus;
using platform::PathState;
using platform::SafeFolder;
using platform::WriteStatus;
using ::testing::ElementsAre;

// A relative path written with "/" between levels, as SafeFolder takes it: with the system's
// separator.
std::string Rel(std::string path) {
  // Each '/' becomes platform::kSeparator, so "a/b/c" reaches SafeFolder as "a\b\c" where the
  // separator is a backslash, and unchanged where it is '/'.
  std::replace(path.begin(), path.end(), '/', platform::kSeparator);
  return path;
}

// Each test gets a fresh TempDir. Under it sits "root", which holds "file", "dir/inner" and, off
// Windows, a folder link and a dangling link. Beside it sits "outside", which every link points
// into and which the tests check stays untouched.
class SafeFolderTest : public ::testing::Test {
 protected:
  SafeFolderTest() {
    std::filesystem::create_directory(root);
    std::filesystem::create_directory(outside);
    WriteFile(root + "/file", "f");
    WriteFile(root + "/dir/inner", "i");
#ifndef _WIN32
    // Windows links (reparse points) are the Windows platform tests' matter: the C++ library
    // makes no symbolic link there.
    std::filesystem::create_directory_symlink(outside, root + "/link");
    std::filesystem::create_symlink(outside + "/nothing", root + "/dangling");
#endif
    // Open runs only after the tree is built. It yields an empty optional for a path that is no
    // folder, so every test asserts the folder first.
    folder = SafeFolder::Open(root);
  }
  ByteView Bytes(const std::string& text) { return AsBytes(text); }

  // Members initialise in declaration order, so dir must come before root and outside, which are
  // built from it.
  TempDir dir;
  const std::string root = dir / "root";
  const std::string outside = dir / "outside";
  std::optional<SafeFolder> folder;
};

TEST_F(SafeFolderTest, ProbeTellsWhatIsThereWithoutFollowingLinks) {
  ASSERT_TRUE(folder);
  // "file/x" and "dir/../file" count as Missing, not as errors: a file on the way ends the path,
  // and ".." is never resolved even where it would reach an existing file. The empty path is
  // Missing too.
  std::vector<std::pair<std::string, PathState>> cases = {
      {"file", PathState::Exists},         {"dir", PathState::Exists},
      {"dir/inner", PathState::Exists},    {"dir/missing", PathState::Missing},
      {"missing/x", PathState::Missing},   {"file/x", PathState::Missing},
      {"dir/../file", PathState::Missing}, {"", PathState::Missing},
  };
#ifndef _WIN32
  // The links themselves Exist, the dangling one as well, because Probe looks at a link and not at
  // its target. Only a path that would pass through one reports LinkOnTheWay.
  cases.insert(cases.end(), {{"link", PathState::Exists},
                             {"dangling", PathState::Exists},
                             {"link/x", PathState::LinkOnTheWay},
                             {"link/a/b", PathState::LinkOnTheWay}});
#endif
  for (const auto& [relative, state] : cases) {
    // Streaming the relative path names the failing case in the test output.
    EXPECT_EQ(folder->Probe(Rel(relative)), state) << relative;
  }
}

TEST_F(SafeFolderTest, EnsureFoldersCreatesLevelsAndRefusesLinks) {
  ASSERT_TRUE(folder);
  std::string failed;
  EXPECT_EQ(folder->EnsureFolders(Rel("a/b/c"), &failed), FolderStatus::Ok);
  EXPECT_TRUE(std::filesystem::is_directory(PathOf(root + "/a/b/c")));
#ifndef _WIN32
  // The level that stopped the walk comes back in failed, as a full path with the system
  // separator.
  EXPECT_EQ(folder->EnsureFolders(Rel("link/x"), &failed), FolderStatus::LinkOnTheWay);
  EXPECT_EQ(failed, Rel(root + "/link"));
#endif
  // A plain file on the way is Failed, not LinkOnTheWay.
  EXPECT_EQ(folder->EnsureFolders(Rel("file/x"), &failed), FolderStatus::Failed);
  EXPECT_EQ(failed, Rel(root + "/file"));
  // A ".." that climbs above the target is refused.
  EXPECT_EQ(folder->EnsureFolders(Rel("a/../../x"), &failed), FolderStatus::Failed);
  {
    // This plan lives only in this block. n1 is made and the second folder creation fails, so
    // failed names n1/n2.
    FaultPlan plan(platform::FileOp::CreateFolder, 2);
    EXPECT_EQ(folder->EnsureFolders(Rel("n1/n2/n3"), &failed), FolderStatus::Failed);
    EXPECT_EQ(failed, Rel(root + "/n1/n2"));
  }
  // None of the attempts above left anything behind the link.
  EXPECT_TRUE(TreeOf(outside).empty());
}

TEST_F(SafeFolderTest, WriteReplacesALinkItselfAndNeverWritesThroughIt) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links: the C++ library makes none on Windows";
#endif
  ASSERT_TRUE(folder);
  WriteFile(outside + "/target.txt", "precious");
  std::filesystem::create_symlink(outside + "/target.txt", root + "/to-outside");
  // "to-outside" is a link to a file outside the target, and the write must replace that link.
  const auto result = folder->WriteFile(Rel("to-outside"), Bytes("new"), {});
  EXPECT_EQ(result.status, WriteStatus::Written);
  EXPECT_EQ(ReadFile(outside + "/target.txt"), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(root + "/to-outside"));
  EXPECT_EQ(ReadFile(root + "/to-outside"), "new");
  EXPECT_EQ(folder->WriteFile(Rel("link/x"), Bytes("x"), {}).status, WriteStatus::LinkOnTheWay);
  // WriteFile makes no missing parent folders, and it never turns a folder into a file.
  EXPECT_EQ(folder->WriteFile(Rel("missing/x"), Bytes("x"), {}).status, WriteStatus::Failed);
  EXPECT_EQ(folder->WriteFile(Rel("dir"), Bytes("x"), {}).status, WriteStatus::Failed);
  // The refused writes left no temporary file outside either.
  EXPECT_THAT(TreeOf(outside), ElementsAre("target.txt"));
}

TEST_F(SafeFolderTest, WriteSetsModeAndTimeBeforeTheFileAppears) {
  ASSERT_TRUE(folder);
  FileWriteOptions options;
  // 1000000000 seconds after the Unix epoch, compared as whole seconds.
  options.modifiedUnix = 1000000000;
  options.readOnly = true;
  const auto result = folder->WriteFile(Rel("dir/ro"), Bytes("content"), options);
  EXPECT_EQ(result.status, WriteStatus::Written);
  EXPECT_TRUE(result.timeSet);
  EXPECT_TRUE(result.modeSet);
  EXPECT_EQ(ModifiedUnix(root + "/dir/ro"), 1000000000);
  EXPECT_FALSE(OwnerWritable(root + "/dir/ro"));
  // Now read-only: refused by its bits, whoever runs this.
  EXPECT_EQ(folder->WriteFile(Rel("dir/ro"), Bytes("other"), {}).status,
            WriteStatus::ReadOnlyExisting);
  // The refused write kept the old bytes.
  EXPECT_EQ(ReadFile(root + "/dir/ro"), "content");
  // Neither write left a temporary file next to "ro".
  EXPECT_THAT(TreeOf(root + "/dir"), ElementsAre("inner", "ro"));
}

TEST_F(SafeFolderTest, LongNameStillGetsATemporaryName) {
  ASSERT_TRUE(folder);
  // At 250 bytes, a temporary name built by adding to the name would pass the common 255-byte
  // limit, yet the write must still succeed.
  const std::string name(250, 'n');
  EXPECT_EQ(folder->WriteFile(name, Bytes("x"), {}).status, WriteStatus::Written);
  EXPECT_EQ(ReadFile(root + "/" + name), "x");
}

TEST_F(SafeFolderTest, TemporaryNameOfALongNameIsNeverCutInsideACharacter) {
  ASSERT_TRUE(folder);
  // 199 ASCII bytes, then characters of three bytes: byte 200 lies inside the first of them.
  std::string name(199, 'n');
  // Each "中" is three UTF-8 bytes, so the name is 199 + 15 × 3 = 244 bytes long.
  for (int i = 0; i < 15; ++i) name += "中";
  platform::PendingFile file;
  // While a file is pending, its temporary file is visible in the folder, so its name can be
  // inspected.
  ASSERT_EQ(folder->BeginFile(name, &file), WriteStatus::Written);
  const std::vector<std::string> names = TreeOf(root);
  // No fixture name starts with ".n", so this finds the temporary file.
  const auto temporary = std::find_if(names.begin(), names.end(),
                                      [](const std::string& n) { return n.starts_with(".n"); });
  ASSERT_NE(temporary, names.end());
  EXPECT_TRUE(platform::IsValidUtf8(*temporary)) << *temporary;
  EXPECT_LE(temporary->size(), 255u);
  file.Discard();
}

TEST_F(SafeFolderTest, EveryFailingStepRemovesTheTemporaryFile) {
  ASSERT_TRUE(folder);
  FileWriteOptions readOnly;
  readOnly.readOnly = true;
  // A close error may hide lost data; a read-only file that would stand writable is refused.
  for (auto op : {platform::FileOp::CreateTemp, platform::FileOp::Write, platform::FileOp::Close,
                  platform::FileOp::Rename, platform::FileOp::SetMode}) {
    // Count 1 fails only the first call of op. The plan ends with each round, so the next op
    // starts with no fault active.
    FaultPlan plan(op, 1);
    EXPECT_EQ(folder->WriteFile(Rel("dir/inner"), Bytes("replacement"), readOnly).status,
              WriteStatus::Failed);
    // fired() proves that this write path reached op. The readOnly option makes it reach SetMode.
    EXPECT_TRUE(plan.fired());
    EXPECT_EQ(ReadFile(root + "/dir/inner"), "i");
    EXPECT_THAT(TreeOf(root + "/dir"), ElementsAre("inner"));
  }
  // Time and mode failures are told, the content is in place all the same.
  FaultPlan plan(platform::FileOp::SetTime, 1);
  FileWriteOptions options;
  // A time is asked for, so SetTime is called and its fault can fire.
  options.modifiedUnix = 1;
  const auto result = folder->WriteFile(Rel("dir/inner"), Bytes("replacement"), options);
  EXPECT_EQ(result.status, WriteStatus::Written);
  EXPECT_FALSE(result.timeSet);
  EXPECT_EQ(ReadFile(root + "/dir/inner"), "replacement");
}

TEST_F(SafeFolderTest, ProbeThatCannotLookSaysSo) {
  ASSERT_TRUE(folder);
  FaultPlan plan(platform::FileOp::OpenRead, 1);
  // Only the first read-open fails: the second Probe looks again rather than reusing Unknown.
  EXPECT_EQ(folder->Probe(Rel("dir/inner")), PathState::Unknown);
  EXPECT_EQ(folder->Probe(Rel("dir/inner")), PathState::Exists);
}

TEST_F(SafeFolderTest, KeptFolderThatChangedIsReachedAfresh) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links: the C++ library makes none on Windows";
#endif
  ASSERT_TRUE(folder);
  // This write makes SafeFolder keep "dir" open.
  ASSERT_EQ(folder->WriteFile(Rel("dir/a"), Bytes("a"), {}).status, WriteStatus::Written);
  // "dir" is kept open now; it moves away and a link to the outside takes its place.
  std::filesystem::rename(root + "/dir", root + "/moved");
  std::filesystem::create_directory_symlink(outside, root + "/dir");
  // Recheck follows each swap, and the checks after it show that the kept handle to the old "dir"
  // is not used.
  folder->Recheck();
  // "a" still exists in the moved folder, but the path now runs through a link.
  EXPECT_EQ(folder->Probe(Rel("dir/a")), PathState::LinkOnTheWay);
  EXPECT_EQ(folder->WriteFile(Rel("dir/b"), Bytes("b"), {}).status, WriteStatus::LinkOnTheWay);
  // Replaced by another real folder: that one is written to, not the one that moved.
  std::filesystem::remove(root + "/dir");
  std::filesystem::create_directory(root + "/dir");
  folder->Recheck();
  EXPECT_EQ(folder->WriteFile(Rel("dir/c"), Bytes("c"), {}).status, WriteStatus::Written);
  EXPECT_THAT(TreeOf(root + "/dir"), ElementsAre("c"));
  // The moved folder got nothing new: only "a" and the fixture's "inner".
  EXPECT_THAT(TreeOf(root + "/moved"), ElementsAre("a", "inner"));
  EXPECT_TRUE(TreeOf(outside).empty());
}

TEST_F(SafeFolderTest, FileWrittenInPiecesAppearsOnlyWhenCommitted) {
  ASSERT_TRUE(folder);
  platform::PendingFile file;
  ASSERT_EQ(folder->BeginFile(Rel("dir/pieces"), &file), WriteStatus::Written);
  for (const char* piece : {"one ", "two ", "three"}) ASSERT_TRUE(file.Write(Bytes(piece)));
  // Two entries are present: "inner" and the hidden temporary file.
  EXPECT_THAT(TreeOf(root + "/dir").size(), 2u);  // inner and the hidden temporary file
  EXPECT_FALSE(std::filesystem::exists(root + "/dir/pieces"));
  // Empty options: no time or mode is asked for.
  EXPECT_EQ(file.Commit({}).status, WriteStatus::Written);
  EXPECT_EQ(ReadFile(root + "/dir/pieces"), "one two three");

  platform::PendingFile dropped;
  ASSERT_EQ(folder->BeginFile(Rel("dir/dropped"), &dropped), WriteStatus::Written);
  ASSERT_TRUE(dropped.Write(Bytes("partial")));
  dropped.Discard();
  // Discard removed the temporary file with its partial content.
  EXPECT_THAT(TreeOf(root + "/dir"), ElementsAre("inner", "pieces"));
#ifndef _WIN32
  // A discarded PendingFile can be passed to BeginFile again.
  EXPECT_EQ(folder->BeginFile(Rel("link/x"), &dropped), WriteStatus::LinkOnTheWay);
#endif
}

TEST_F(SafeFolderTest, NameTakenBehindItsBackInAFolderItMadeIsReplacedByTheRules) {
  // In a folder the run made, a name it did not use is free without a look; another program
  // that takes it meanwhile still meets the rules of a replacement, never a silent loss.
  ASSERT_TRUE(folder);
  struct Case {
    const char* taken;  // what appears at "made/x": "", "file", "read-only", "folder"
    WriteStatus status;
    const char* content;  // then at made/x ("" for a folder)
  };
  // The cases run in order: nothing taken, a file, a read-only file and a folder. Only the first
  // two end Written.
  const Case cases[] = {
      {"", WriteStatus::Written, "new"},
      {"file", WriteStatus::Written, "new"},
      {"read-only", WriteStatus::Failed, "other"},
      {"folder", WriteStatus::Failed, ""},
  };
  int round = 0;
  for (const Case& c : cases) {
    // Each case gets its own folder, made0 to made3, so each is freshly made by this run.
    const std::string made = "made" + std::to_string(round++);
    SCOPED_TRACE(made);
    ASSERT_EQ(folder->EnsureFolders(made, nullptr), FolderStatus::Ok);
    // The name is confirmed free before another program takes it.
    ASSERT_EQ(folder->Probe(Rel(made + "/x")), PathState::Missing);
    const std::string path = root + "/" + made + "/x";
    if (std::string(c.taken) == "folder") {
      std::filesystem::create_directory(path);
    } else if (*c.taken != '\0') {
      WriteFile(path, "other");
      if (std::string(c.taken) == "read-only") {
        ASSERT_TRUE(SetFileMode(path, 0444));
      }
    }
    const auto result = folder->WriteFile(Rel(made + "/x"), Bytes("new"), {});
    // Only written or not is compared, so any non-written status matches Failed.
    EXPECT_EQ(result.status == WriteStatus::Written, c.status == WriteStatus::Written);
    // The folder case has no content to read back.
    if (*c.content != '\0') {
      EXPECT_EQ(ReadFile(path), c.content);
    }
    // One entry only: x, as a file or a folder.
    EXPECT_THAT(TreeOf(root + "/" + made).size(), 1u);  // no temporary file left
    EXPECT_EQ(folder->Probe(Rel(made + "/x")), PathState::Exists);
  }
}

#ifndef _WIN32
// A file prepared on another thread lands as WriteFile would have written it: named in the
// target or in a folder the run made, read back and written elsewhere or over a taken name.
TEST_F(SafeFolderTest, PreparedFileLandsAsAWrittenOneWherever) {
  ASSERT_TRUE(folder);
  // Preparer gives an empty optional when none can be made, as the next test shows.
  const std::optional<platform::FilePreparer> preparer = folder->Preparer();
  ASSERT_TRUE(preparer);
  ASSERT_EQ(folder->EnsureFolders("made", nullptr), FolderStatus::Ok);
  // "dir" held files before this run, and "taken" is already in use.
  WriteFile(root + "/dir/taken", "old");
  struct Case {
    const char* relative;
    const char* content;
    bool readOnly;
  };
  const Case cases[] = {
      {"top", "a", false},           // the target folder
      {"made/x", "bb", true},        // a folder the run made
      {"made/empty", "", false},     //
      {"dir/y", "ccc", true},        // a folder that was there: read back
      {"dir/taken", "dddd", false},  // a taken name: replaced by the rules
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    FileWriteOptions options;
    options.modifiedUnix = 1000000000;
    options.readOnly = c.readOnly;
    platform::PreparedFile prepared;
    // The thread runs Begin, Write and Finish and is joined before WritePrepared, so prepared is
    // complete when it is used. An empty content skips Write.
    std::thread([&] {
      prepared = preparer->Begin();
      if (*c.content != '\0') (void)prepared.Write(Bytes(c.content));
      prepared.Finish(options);
    }).join();
    ASSERT_TRUE(prepared.ready());
    const auto result = folder->WritePrepared(Rel(c.relative), prepared);
    EXPECT_EQ(result.status, WriteStatus::Written);
    EXPECT_TRUE(result.timeSet);
    const std::string path = root + "/" + c.relative;
    EXPECT_EQ(ReadFile(path), c.content);
    EXPECT_EQ(ModifiedUnix(path), 1000000000);
    // Owner write permission is exactly the opposite of readOnly.
    EXPECT_EQ(OwnerWritable(path), !c.readOnly);
  }
  EXPECT_THAT(TreeOf(root + "/made"), ElementsAre("empty", "x"));
  EXPECT_THAT(TreeOf(root + "/dir"), ElementsAre("inner", "taken", "y"));
}

TEST_F(SafeFolderTest, PreparerStopsOnceFilesGoUnnamedAndNoneIsGivenUnderAFaultHook) {
  ASSERT_TRUE(folder);
  const std::vector<std::string> before = TreeOf(root);
  const std::optional<platform::FilePreparer> preparer = folder->Preparer();
  ASSERT_TRUE(preparer);
  // kPreparedMisses files are begun and written, then dropped unnamed as each round ends.
  for (int i = 0; i < platform::FilePreparer::kPreparedMisses; ++i) {
    platform::PreparedFile dropped = preparer->Begin();
    ASSERT_TRUE(dropped.Write(Bytes("x")));
  }
  // After that many misses, Begin hands out a file that is not begun.
  EXPECT_FALSE(preparer->Begin().begun());
  EXPECT_EQ(TreeOf(root), before);  // nothing named, nothing left
  {
    // While this plan exists, Preparer yields nothing. It does so again once the plan's scope
    // ends.
    const FaultPlan counter(platform::FileOp::Write, 0);
    EXPECT_FALSE(folder->Preparer());
  }
  EXPECT_TRUE(folder->Preparer());
}

TEST_F(SafeFolderTest, PreparerHoldsAtMostAQuarterOfTheDescriptorLimit) {
  ASSERT_TRUE(folder);
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit lowered = saved;
  // A soft limit of 64 descriptors caps the preparer at 64 / 4 = 16 open files.
  lowered.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const std::optional<platform::FilePreparer> preparer = folder->Preparer();
  // The limit is restored at once, so the cap was fixed when Preparer was created.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(preparer);
  std::vector<platform::PreparedFile> held;
  for (int i = 0; i < 16; ++i) held.push_back(preparer->Begin());
  EXPECT_TRUE(std::all_of(held.begin(), held.end(), [](const auto& f) { return f.begun(); }));
  EXPECT_FALSE(preparer->Begin().begun());
  // Destroying the last one closes its descriptor.
  held.pop_back();  // closed: its place is free again
  EXPECT_TRUE(preparer->Begin().begun());
}
#endif

TEST(SafeFolderOpenTest, MissingFolderDoesNotOpen) {
  TempDir dir;
  // A missing path and a plain file both fail to open.
  EXPECT_FALSE(SafeFolder::Open(dir / "missing"));
  WriteFile(dir / "file", "");
  EXPECT_FALSE(SafeFolder::Open(dir / "file"));
}

}  // namespace
}  // namespace tovask::testing
