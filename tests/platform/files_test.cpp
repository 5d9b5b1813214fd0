/*
 * Tests the file helpers: path normalising, stat and existence checks, stamps, whole-file reading
 * and writing, folder creation, removal, time and mode changes, listing, and the user config and
 * executable folders. Each test works in its own TempDir. Failures are injected in one of two
 * ways. ScopedFaultHook takes a callback that sees each operation and path and returns an errno to
 * fail it or 0 to let it pass. FaultPlan fails the nth call and records the calls made.
 */
#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_handle.h"
#include "platform/text.h"
#include "support/bytes_text.h"
#include "support/fault_plan.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tovask::platform {
namespace {

using tovask::testing::ScopedEnv;
using tovask::testing::ScopedFaultHook;
using tovask::testing::ScopedUmask;
using namespace std::string_view_literals;
using tovask::testing::FaultPlan;
using tovask::testing::ReadFile;
using tovask::testing::TempDir;
using tovask::testing::WriteFile;

// Returns the mode bits as an unsigned number, setuid included, so the cases compare them as
// octal.
unsigned ModeOf(const std::string& path) { return tovask::testing::FileMode(path); }

// The path is joined to the base unless it starts with a separator. Repeated separators merge, "."
// levels drop, and ".." removes one level but stops at the root: "../../../.." from /home/u climbs
// to /home, then to "/", then stays there.
TEST(FilesTest, AbsoluteNormalPath) {
  const struct {
    std::string_view path;
    std::string_view base;
    std::string_view expected;
  } cases[] = {
      {"a/../b", "/home/u", "/home/u/b"},
      {"..", "/home/u", "/home"},
      {"/..", "/home/u", "/"},
      {"../../../..", "/home/u", "/"},
      {"/", "/home/u", "/"},
      {"//", "/home/u", "/"},
      {"///", "/home/u", "/"},
      {"/./", "/home/u", "/"},
      {"/../", "/home/u", "/"},
      {"../../../", "/home/u", "/"},
      {"", "/home/u", "/home/u"},
      {"", "/home/u/", "/home/u"},  // only the path's own closing separator counts
      {".", "/home/u/", "/home/u"},
      {"x.tvk", "/home/u/", "/home/u/x.tvk"},
      {"a/..", "/home//u/../v", "/home/v"},
      {"..foo/.bar", "/h", "/h/..foo/.bar"},  // names that merely start with dots are names
      // A closing separator is kept, one of it; a closing "." or ".." level names the folder
      // as its name would, without one.
      {"Data", "/home/u", "/home/u/Data"},
      {"Data/", "/home/u", "/home/u/Data/"},
      {"Data//", "/home/u", "/home/u/Data/"},
      {"Data/./", "/home/u", "/home/u/Data/"},
      {"Data/.", "/home/u", "/home/u/Data"},
      {"Data/sub/..", "/home/u", "/home/u/Data"},
      {"Data/sub/../", "/home/u", "/home/u/Data/"},
      {"./", "/home/u", "/home/u/"},
      {"/x//y/./z/", "/home/u", "/x/y/z/"},
      {"./a/./b/", "/", "/a/b/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " against " + std::string(c.base));
    EXPECT_EQ(AbsoluteNormalPath(c.path, c.base), c.expected);
  }
}

TEST(FilesTest, RelativeBaseCountsFromTheCurrentDirectory) {
  const std::string cwd = CurrentDirectory();
  ASSERT_TRUE(IsAbsolutePath(cwd));
  // A relative base is itself taken from the current directory, so "x" against "sub" equals
  // "sub/x" against the cwd; an empty base means the cwd itself.
  EXPECT_EQ(AbsoluteNormalPath("x", "sub"), AbsoluteNormalPath("sub/x", cwd));
  EXPECT_EQ(AbsoluteNormalPath("x", ""), AbsoluteNormalPath("x", cwd));
  EXPECT_TRUE(IsAbsolutePath("/a"));
  EXPECT_FALSE(IsAbsolutePath("a/b"));
  // Only a leading separator makes a path absolute; the empty path is not absolute.
  EXPECT_FALSE(IsAbsolutePath(""));
}

TEST(FilesTest, StatAndExistenceFollowLinks) {
  TempDir dir;
  WriteFile(dir / "file", "12345");
  ASSERT_TRUE(CreateFolder(dir / "folder"));
  ASSERT_EQ(::symlink("file", (dir / "linkToFile").c_str()), 0);
  ASSERT_EQ(::symlink("folder", (dir / "linkToFolder").c_str()), 0);
  // Three links relative to the folder: one to the file, one to the folder, and one to a name that
  // does not exist.
  ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);

  const struct {
    std::string name;
    bool file, folder, any, stat, link;
  } cases[] = {
      {"file", true, false, true, true, false},
      {"folder", false, true, true, true, false},
      {"linkToFile", true, false, true, true, true},
      {"linkToFolder", false, true, true, true, true},
      {"dangling", false, false, true, false, false},
      {"missing", false, false, false, false, false},
  };
  // FileExists and FolderExists follow links, while PathExists also counts a dangling link.
  // StatPath follows links too, so it fails on the dangling one, yet it marks isLink for a link
  // whose target exists.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    EXPECT_EQ(FileExists(path), c.file);
    EXPECT_EQ(FolderExists(path), c.folder);
    EXPECT_EQ(PathExists(path), c.any);
    const std::optional<FileInfo> info = StatPath(path);
    ASSERT_EQ(info.has_value(), c.stat);
    if (!info) continue;
    EXPECT_EQ(info->isLink, c.link);
    EXPECT_EQ(info->isRegular, c.file);
    EXPECT_EQ(info->isDirectory, c.folder);
  }
  // Size, inode and device describe the target when read through a link, so both stats name the
  // same file.
  const FileInfo file = *StatPath(dir / "file");
  const FileInfo viaLink = *StatPath(dir / "linkToFile");
  EXPECT_EQ(file.size, 5u);
  EXPECT_EQ(viaLink.size, 5u);
  EXPECT_EQ(file.inode, viaLink.inode);
  EXPECT_EQ(file.device, viaLink.device);
}

TEST(FilesTest, StampFileTellsVersionsApart) {
  TempDir dir;
  const std::string path = dir / "file";
  WriteFile(path, "12345");
  ASSERT_EQ(::symlink(path.c_str(), (dir / "link").c_str()), 0);
  ASSERT_TRUE(CreateFolder(dir / "folder"));
  // Only regular files get a stamp; a missing path and a folder give none.
  EXPECT_FALSE(StampFile(dir / "missing").has_value());
  EXPECT_FALSE(StampFile(dir / "folder").has_value());

  const std::optional<FileStamp> first = StampFile(path);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size, 5);
  EXPECT_EQ(StampFile(path), first) << "an untouched file keeps its stamp";
  EXPECT_EQ(StampFile(dir / "link"), first) << "links are followed";

  WriteFile(path, "123456");
  const std::optional<FileStamp> grown = StampFile(path);
  // Growing from five to six bytes changes the size part of the stamp.
  EXPECT_NE(grown, first);
  // Replaced by a new file of the same size: a new identity even within one clock tick.
  ASSERT_TRUE(WriteWholeFile(path, AsBytes("abcdef")));
  EXPECT_NE(StampFile(path), grown);
}

TEST(FilesTest, ReadWholeFile) {
  TempDir dir;
  // The length 15 is given because the literal holds a NUL; without it the string would stop after
  // "binary". The count is binary 6, NUL 1, 0xFF 1, CR LF 2, and " data" 5.
  const std::string content("binary\0\xFF\r\n data", 15);
  WriteFile(dir / "data", content);
  WriteFile(dir / "empty", "");
  ASSERT_TRUE(CreateFolder(dir / "folder"));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

  EXPECT_EQ(ReadWholeFile(dir / "data"), ToBytes(content));
  // An empty file gives an empty buffer, not a missing value, so callers can tell empty from
  // unreadable.
  EXPECT_EQ(ReadWholeFile(dir / "empty"), Bytes{});
  EXPECT_FALSE(ReadWholeFile(dir / "missing").has_value());
  // A folder gives no value, just like a missing file.
  EXPECT_FALSE(ReadWholeFile(dir / "folder").has_value());
  // A FIFO without a writer would block an ordinary open for ever.
  EXPECT_FALSE(ReadWholeFile(dir / "fifo").has_value());
}

TEST(FilesTest, ReadWholeFileDoesNotTrustTheReportedSize) {
  // Files under /proc report size 0 yet have content.
  const std::optional<Bytes> status = ReadWholeFile("/proc/self/status");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(ToText(*status).substr(0, 5), "Name:");

  // A file larger than the first read step comes back whole.
  TempDir dir;
  // 3 MiB plus 7 is 3,145,735 bytes; the last byte differs, so a read that stops early would fail
  // the back() check.
  std::string big(3 * 1024 * 1024 + 7, 'x');
  big.back() = 'y';
  WriteFile(dir / "big", big);
  const std::optional<Bytes> read = ReadWholeFile(dir / "big");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), big.size());
  EXPECT_EQ(read->back(), 'y');
}

TEST(FilesTest, ReadWholeFileFaults) {
  TempDir dir;
  WriteFile(dir / "data", "abc");
  for (const FileOp op : {FileOp::OpenRead, FileOp::Read}) {
    ScopedFaultHook hook([op](FileOp seen, const std::string&) { return seen == op ? EIO : 0; });
    // errno is cleared first so the check below sees the value set by the failed call, not one
    // left from before.
    errno = 0;
    EXPECT_FALSE(ReadWholeFile(dir / "data").has_value());
    EXPECT_EQ(errno, EIO);
  }
}

TEST(FilesTest, WriteWholeFileCreatesAndReplaces) {
  TempDir dir;
  const std::string path = dir / "out.ini";
  {
    // The scope restores the old umask afterwards; under 022 the new file comes out 0644.
    ScopedUmask mask(022);
    ASSERT_TRUE(WriteWholeFile(path, AsBytes("first")));
  }
  EXPECT_EQ(ReadFile(path), "first");
  EXPECT_EQ(ModeOf(path), 0644u);

  // Changing the mode before the second write shows that the replacement takes its mode from the
  // old file, not from the umask.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(WriteWholeFile(path, AsBytes("second, longer")));
  EXPECT_EQ(ReadFile(path), "second, longer");
  EXPECT_EQ(ModeOf(path), 0640u);  // a replaced file keeps its permission bits
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"out.ini"});  // no temp left

  // Missing parent folders are not created; the write just fails.
  EXPECT_FALSE(WriteWholeFile(dir / "no/such/folder/x", AsBytes("x")));
}

TEST(FilesTest, WriteWholeFileThroughALinkKeepsTheLink) {
  TempDir dir;
  WriteFile(dir / "real/target.ini", "old");
  ASSERT_EQ(::symlink("real/target.ini", (dir / "link.ini").c_str()), 0);
  ASSERT_TRUE(WriteWholeFile(dir / "link.ini", AsBytes("new")));
  EXPECT_TRUE(StatPath(dir / "link.ini")->isLink);
  EXPECT_EQ(ReadFile(dir / "real/target.ini"), "new");
  // The target is replaced in its own folder, no temporary is left beside it, and the link is
  // still a link.
  EXPECT_EQ(ListFolder(dir / "real"), std::vector<std::string>{"target.ini"});
}

TEST(FilesTest, FailingWriteWholeFileLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const std::string path = dir / "out.ini";
  WriteFile(path, "old content");
  int count = 0;
  {
    // A plan of 0 fails no call but counts them; the number of calls one successful write makes
    // bounds the loop below.
    const FaultPlan counter = FaultPlan::AnyCall(0);
    ASSERT_TRUE(WriteWholeFile(path, AsBytes("old content")));
    count = counter.calls();
  }
  // Every call fails in turn: only the folder's sync after the rename, when the new content
  // is in place, leaves the result true.
  for (int n = 1; n <= count; ++n) {
    SCOPED_TRACE(n);
    // Fails the nth call with ENOSPC, so each operation the write makes is tried in turn as the
    // failing one.
    const FaultPlan plan = FaultPlan::AnyCall(n, {.errorNumber = ENOSPC});
    const bool written = WriteWholeFile(path, AsBytes("new content that is lost"));
    ASSERT_TRUE(plan.fired());
    const FaultPlan::Call& failed = plan.failedCalls().front();
    // failedCalls().front() is the first call that failed; true is expected only when that call is
    // the sync of the folder itself.
    EXPECT_EQ(written, failed.op == FileOp::Sync && failed.path == dir.path()) << failed.path;
    EXPECT_EQ(ReadFile(path), written ? "new content that is lost" : "old content");
    // Whichever call fails, the folder holds only the target afterwards, so the temporary is
    // removed on every path.
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"out.ini"});
    // Restores the old text so each round starts from the same state.
    WriteFile(path, "old content");
  }
  // A new file that cannot be written completely does not appear at all.
  {
    ScopedFaultHook hook(
        [](FileOp seen, const std::string&) { return seen == FileOp::Write ? ENOSPC : 0; });
    EXPECT_FALSE(WriteWholeFile(dir / "fresh.ini", AsBytes("0123456789")));
  }
  EXPECT_FALSE(PathExists(dir / "fresh.ini"));
}

TEST(FilesTest, CreateFolder) {
  TempDir dir;
  EXPECT_TRUE(CreateFolder(dir / "a"));
  EXPECT_TRUE(FolderExists(dir / "a"));
  // An existing folder counts as success; an existing file at the path does not.
  EXPECT_TRUE(CreateFolder(dir / "a"));  // already there as a folder
  WriteFile(dir / "file", "x");
  EXPECT_FALSE(CreateFolder(dir / "file"));
  // Only the last level is made; a missing parent makes the call fail.
  EXPECT_FALSE(CreateFolder(dir / "missing/b"));  // one level only
  {
    ScopedFaultHook hook(
        [](FileOp op, const std::string&) { return op == FileOp::CreateFolder ? EACCES : 0; });
    EXPECT_FALSE(CreateFolder(dir / "c"));
  }
  // The failed creation left nothing behind.
  EXPECT_FALSE(PathExists(dir / "c"));
}

TEST(FilesTest, RemoveFile) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  ASSERT_TRUE(CreateFolder(dir / "folder"));
  {
    ScopedFaultHook hook(
        [](FileOp op, const std::string&) { return op == FileOp::Remove ? EBUSY : 0; });
    EXPECT_FALSE(RemoveFile(dir / "file"));
  }
  EXPECT_TRUE(FileExists(dir / "file"));
  // With the fault gone, the same file is removed; removing a file that is already gone also
  // returns true.
  EXPECT_TRUE(RemoveFile(dir / "file"));
  EXPECT_FALSE(PathExists(dir / "file"));
  EXPECT_TRUE(RemoveFile(dir / "file"));  // already gone
  // A folder is not removed, and the call fails.
  EXPECT_FALSE(RemoveFile(dir / "folder"));
  EXPECT_TRUE(FolderExists(dir / "folder"));
}

TEST(FilesTest, SetModifiedTimeKeepsTheAccessTime) {
  TempDir dir;
  const std::string path = dir / "file";
  WriteFile(path, "x");
  // Both times are first set to 1,000,000,000 seconds, so the check below can see that the access
  // time is left alone.
  const struct timespec initial[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), initial, 0), 0);

  ASSERT_TRUE(SetModifiedTime(path, 1078470489));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The time is set in whole seconds, with the nanoseconds zero.
  EXPECT_EQ(st.st_mtim.tv_sec, 1078470489);
  EXPECT_EQ(st.st_mtim.tv_nsec, 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(StatPath(path)->modifiedUnix, 1078470489);

  // -86400 is one day before 1970; negative times are kept as they are.
  ASSERT_TRUE(SetModifiedTime(path, -86400));  // before 1970
  EXPECT_EQ(StatPath(path)->modifiedUnix, -86400);

  EXPECT_FALSE(SetModifiedTime(dir / "missing", 0));
  ScopedFaultHook hook(
      [](FileOp op, const std::string&) { return op == FileOp::SetTime ? EIO : 0; });
  EXPECT_FALSE(SetModifiedTime(path, 5));
  // After the failed call, the earlier time stays.
  EXPECT_EQ(StatPath(path)->modifiedUnix, -86400);
}

TEST(FilesTest, SetReadOnly) {
  TempDir dir;
  const std::string path = dir / "file";
  WriteFile(path, "x");
  // Read-only clears all three write bits: 0664 & ~0222 = 0444, and 04755 becomes 04555 with
  // setuid kept. Clearing read-only sets only the owner's write bit: 0444 | 0200 = 0644, and 0644
  // stays as it is.
  const struct {
    unsigned before;
    bool readOnly;
    unsigned after;
  } cases[] = {
      {0664, true, 0444},                        // every write bit goes
      {0777, true, 0555},  {0444, false, 0644},  // only the owner's write bit comes back
      {0400, false, 0600}, {0644, false, 0644}, {04755, true, 04555},  // other bits are kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
    ASSERT_TRUE(SetReadOnly(path, c.readOnly));
    EXPECT_EQ(ModeOf(path), c.after);
    EXPECT_EQ(StatPath(path)->ownerWritable, !c.readOnly);
  }
  ScopedFaultHook hook(
      [](FileOp op, const std::string&) { return op == FileOp::SetMode ? EPERM : 0; });
  EXPECT_FALSE(SetReadOnly(path, true));
  EXPECT_EQ(ModeOf(path), 04555u);  // unchanged
}

TEST(FilesTest, ListFolderIsSortedBytewise) {
  TempDir dir;
  // Created in an order that is neither sorted nor reverse-sorted.
  for (const char* name : {"b", "中", "a.txt", "_", "C", "a", "\xC3\xA9"}) {
    WriteFile(dir / name, "x");
  }
  ASSERT_TRUE(CreateFolder(dir / "B"));
  ASSERT_EQ(::symlink("gone", (dir / "z-link").c_str()), 0);
  // Bytewise order puts capitals (B, C) before "_" and lowercase, "a" before "a.txt" as its
  // prefix, and the two-byte "é" (first byte 0xC3) before "中" (first byte 0xE4). The dangling link
  // is listed like any other name.
  const std::vector<std::string> expected = {"B", "C",      "_",        "a", "a.txt",
                                             "b", "z-link", "\xC3\xA9", "中"};
  EXPECT_EQ(ListFolder(dir.path()), expected);
  // An empty folder gives an empty list, so "." and ".." are left out; a missing path or a file
  // gives no value.
  EXPECT_EQ(ListFolder(dir / "B"), std::vector<std::string>{});
  EXPECT_FALSE(ListFolder(dir / "missing").has_value());
  EXPECT_FALSE(ListFolder(dir / "a").has_value());  // a file

  ScopedFaultHook hook(
      [](FileOp op, const std::string&) { return op == FileOp::ReadFolder ? EACCES : 0; });
  EXPECT_FALSE(ListFolder(dir.path()).has_value());
}

TEST(FilesTest, UserConfigDirectory) {
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/cfg");
    // An absolute XDG_CONFIG_HOME is used as it stands, with "tovask" appended.
    EXPECT_EQ(UserConfigDirectory(), "/tmp/cfg/tovask");
  }
  {
    // An empty optional unsets the variable, so HOME/.config is used.
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(UserConfigDirectory(), "/home/someone/.config/tovask");
  }
  {
    // A relative XDG_CONFIG_HOME is invalid and ignored; so is an empty one.
    ScopedEnv home("HOME", "/home/someone");
    for (const char* value : {"relative/cfg", ""}) {
      ScopedEnv xdg("XDG_CONFIG_HOME", value);
      EXPECT_EQ(UserConfigDirectory(), "/home/someone/.config/tovask");
    }
  }
}

TEST(FilesTest, ExecutableDirectoryHoldsTheRunningProgram) {
  const std::string folder = ExecutableDirectory();
  ASSERT_TRUE(IsAbsolutePath(folder));
  EXPECT_TRUE(FolderExists(folder));
  EXPECT_NE(folder.back(), '/');
  // program_invocation_short_name is the glibc name of the running program without its folder, so
  // the folder must hold a file of that name.
  EXPECT_TRUE(FileExists(folder + "/" + program_invocation_short_name));
}

}  // namespace
}  // namespace tovask::platform
