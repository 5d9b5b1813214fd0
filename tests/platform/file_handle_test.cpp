/*
 * Exercises the platform file layer: temporary files created hidden beside a target and locked
 * while held, locked opens, placing or replacing a file by rename, link resolution, the mode a
 * replacement gets, unnamed scratch files with CopyFrom, and fault injection. Faults come from a
 * hook that ScopedFaultHook installs for its scope; the file layer calls it with each operation
 * and path, and a nonzero return is the errno that call fails with. A new archive follows one
 * order throughout: CreateTemporary, Write, Sync, Close, then PlaceNew or ReplaceWith onto the
 * target.
 */
#include "platform/file_handle.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/text.h"
#include "support/bytes_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tovask::platform {
namespace {

using tovask::testing::ReadFile;
using tovask::testing::ScopedFaultHook;
using tovask::testing::ScopedUmask;
using tovask::testing::TempDir;
using tovask::testing::WriteFile;

unsigned ModeOf(const std::string& path) { return tovask::testing::FileMode(path); }

// readlink writes no terminating null, so the returned length bounds the string; a failure (-1)
// gives an empty string.
std::string LinkText(const std::string& path) {
  char buffer[4096];
  const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
  return length < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(length));
}

// Fails every call of one operation with an errno value.
FaultHook FailAll(FileOp failing, int error) {
  // Zero means no fault, so every other operation runs normally; the failing one reports error
  // through errno, as the tests check.
  return [failing, error](FileOp op, const std::string&) { return op == failing ? error : 0; };
}

// Writes content into a fresh temporary file of folder and returns its path.
std::string MakeTemporary(const std::string& folder, const std::string& baseName,
                          const std::string& content) {
  std::string path;
  // On failure the path is returned empty after the EXPECT records it: gtest allows ASSERT only in
  // functions returning void, so the caller goes on.
  std::optional<File> file = File::CreateTemporary(folder, baseName, &path);
  EXPECT_TRUE(file.has_value());
  if (!file) return path;
  EXPECT_TRUE(file->Write(AsBytes(content)));
  // Synced and closed here, so the file is complete before a caller places it or replaces a target
  // with it, and a later hook sees none of these calls.
  EXPECT_TRUE(file->Sync());
  EXPECT_TRUE(file->Close());
  return path;
}

TEST(FileHandleTest, TemporaryFileIsHiddenInItsFolder) {
  TempDir dir;
  std::string path;
  std::optional<File> file = File::CreateTemporary(dir.path(), "a.tvk", &path);
  ASSERT_TRUE(file.has_value());
  const std::vector<std::string> names = *ListFolder(dir.path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(path, dir / names[0]);
  EXPECT_EQ(names[0].rfind(".a.tvk-", 0), 0u) << names[0];
  // The suffix after ".a.tvk-" is six characters long, the same length as the XXXXXX pattern.
  EXPECT_EQ(names[0].size(), std::string(".a.tvk-XXXXXX").size());
  EXPECT_EQ(ModeOf(path), 0600u);

  // A second one gets its own name; a folder given with a trailing separator is no problem.
  std::string second;
  ASSERT_TRUE(File::CreateTemporary(dir.path() + "/", "a.tvk", &second).has_value());
  EXPECT_NE(second, path);
  // A trailing separator on the folder must not produce "//" in the returned path.
  EXPECT_EQ(second.find("//"), std::string::npos);
  EXPECT_EQ(ListFolder(dir.path())->size(), 2u);

  // A folder that does not exist yields no file at all.
  EXPECT_FALSE(File::CreateTemporary(dir / "missing", "a.tvk", &path).has_value());
}

TEST(FileHandleTest, TemporaryFileForALongNameFitsTheNameLimit) {
  TempDir dir;
  std::string longName;
  // 83 three-byte characters make 249 bytes, plus ".tvk" gives 253, a legal name; adding "." and
  // "-XXXXXX" (8 bytes) would reach 261, past 255, so the base must be shortened, and only at a
  // character boundary.
  for (int i = 0; i < 83; ++i) longName += "中";  // 249 bytes, a valid name by itself
  longName += ".tvk";
  WriteFile(dir / longName, "old");
  std::string path;
  std::optional<File> file = File::CreateTemporary(dir.path(), longName, &path);
  ASSERT_TRUE(file.has_value());
  const std::string name = path.substr(dir.path().size() + 1);
  EXPECT_LE(name.size(), 255u);
  EXPECT_EQ(name.rfind(".中中", 0), 0u);
  EXPECT_TRUE(IsValidUtf8(name));  // not cut inside a character
  ASSERT_TRUE(file->Write(AsBytes("new")));
  ASSERT_TRUE(file->Close());
  // The shortened temporary name still works as the source that replaces the long-named target.
  EXPECT_TRUE(ReplaceWith(path, dir / longName));
  EXPECT_EQ(ReadFile(dir / longName), "new");
}

TEST(FileHandleTest, WriteSeekReadAndSize) {
  TempDir dir;
  std::string path;
  std::optional<File> file = File::CreateTemporary(dir.path(), "x", &path);
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->Write(AsBytes("hello ")));
  ASSERT_TRUE(file->Write(AsBytes("world")));
  // Size counts both writes: 6 + 5 = 11 bytes.
  EXPECT_EQ(file->Size(), 11u);
  ASSERT_TRUE(file->Seek(6));
  EXPECT_EQ(file->Read(5), ToBytes("world"));
  // Reading at the end succeeds with no bytes; it is not a failure.
  EXPECT_EQ(file->Read(5), Bytes{});  // at the end
  ASSERT_TRUE(file->Seek(0));
  EXPECT_EQ(file->Read(100), ToBytes("hello world"));  // fewer at the end of the file
  // A count taken from a damaged record must not allocate that much before reading.
  ASSERT_TRUE(file->Seek(3));
  // From offset 3 only the 8 remaining bytes come back, so the count bounds the result and nothing
  // of that size is reserved.
  EXPECT_EQ(file->Read(std::numeric_limits<std::size_t>::max()), ToBytes("lo world"));
  ASSERT_TRUE(file->SetMode(0640));
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(ReadFile(path), "hello world");
}

TEST(FileHandleTest, ReadsMoreThanOneStep) {
  TempDir dir;
  // Over 2 MiB with a distinct last byte, so a read that stopped after its first piece would be
  // caught.
  std::string content(2 * 1024 * 1024 + 3, 'a');
  content.back() = 'z';
  WriteFile(dir / "big", content);
  std::optional<File> file = File::OpenLocked(dir / "big", LockKind::Exclusive);
  ASSERT_TRUE(file.has_value());
  const std::optional<Bytes> read = file->Read(content.size());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(ToText(*read), content);
}

TEST(FileHandleTest, OpenLockedForReadIsExclusive) {
  TempDir dir;
  const std::string path = dir / "a.tvk";
  WriteFile(path, "data");
  // Read-only permission: the locked open must manage with read access alone.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);  // reading needs no write permission
  {
    std::optional<File> first = File::OpenLocked(path, LockKind::Exclusive);
    ASSERT_TRUE(first.has_value());
    errno = 0;
    EXPECT_FALSE(File::OpenLocked(path, LockKind::Exclusive).has_value());  // the lock is taken
    // A lock held elsewhere makes the open fail with EWOULDBLOCK instead of waiting.
    EXPECT_EQ(errno, EWOULDBLOCK);
    // Moving the file keeps the lock; the moved-from object closes nothing.
    File moved = std::move(*first);
    // Resetting the moved-from object must not release the lock that moved on.
    first.reset();
    EXPECT_FALSE(File::OpenLocked(path, LockKind::Exclusive).has_value());
    EXPECT_EQ(moved.Read(4), ToBytes("data"));
  }
  // The moved File left scope above, and its destructor freed the lock.
  EXPECT_TRUE(
      File::OpenLocked(path, LockKind::Exclusive).has_value());  // released by the destructor
}

TEST(FileHandleTest, OpenLockedForReadRefusesWhatIsNoFile) {
  TempDir dir;
  ASSERT_TRUE(CreateFolder(dir / "folder"));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(File::OpenLocked(dir / "missing", LockKind::Exclusive).has_value());
  EXPECT_FALSE(File::OpenLocked(dir / "folder", LockKind::Exclusive).has_value());
  // A fifo would block an ordinary open until a writer came; the test would hang here instead of
  // failing.
  EXPECT_FALSE(
      File::OpenLocked(dir / "fifo", LockKind::Exclusive).has_value());  // and does not block
}

// Which second lock a first one lets through, and why a refused open failed.
TEST(FileHandleTest, SharedLocksShareAndExclusiveExcludes) {
  TempDir dir;
  const std::string path = dir / "a.tvk";
  WriteFile(path, "data");
  struct Case {
    LockKind first, second;
    bool secondGranted;
  };
  for (const Case& c : {Case{LockKind::Shared, LockKind::Shared, true},
                        Case{LockKind::Shared, LockKind::Exclusive, false},
                        Case{LockKind::Exclusive, LockKind::Shared, false},
                        Case{LockKind::Exclusive, LockKind::Exclusive, false}}) {
    // first is destroyed at the end of each iteration, so every case starts with the file
    // unlocked.
    std::optional<File> first = File::OpenLocked(path, c.first);
    ASSERT_TRUE(first.has_value());
    OpenFailure why{};
    EXPECT_EQ(File::OpenLocked(path, c.second, &why).has_value(), c.secondGranted);
    if (!c.secondGranted) {
      // A refusal caused by another lock is reported as Busy, not as Other.
      EXPECT_EQ(why, OpenFailure::Busy);
    }
  }
  OpenFailure why{};
  EXPECT_FALSE(File::OpenLocked(dir / "missing", LockKind::Shared, &why));
  EXPECT_EQ(why, OpenFailure::Missing);
  // A folder is neither missing nor busy, so it falls under Other.
  EXPECT_FALSE(File::OpenLocked(dir.path(), LockKind::Shared, &why));
  EXPECT_EQ(why, OpenFailure::Other);
}

// A writer that renames a new file over the path between our open and our lock: the lock ends
// up on the file the path names, never on the replaced one.
TEST(FileHandleTest, OpenLockedFollowsAFileReplacedBeforeTheLock) {
  TempDir dir;
  const std::string path = dir / "a.tvk";
  WriteFile(path, "old");
  WriteFile(dir / "new", "new");
  bool replaced = false;
  ScopedFaultHook hook([&](FileOp op, const std::string&) {
    // The flag renames only once: "new" is gone after the first rename, so a second Lock call
    // would make the EXPECT fail.
    if (op == FileOp::Lock && !replaced) {
      replaced = true;
      EXPECT_EQ(::rename((dir / "new").c_str(), path.c_str()), 0);
    }
    return 0;
  });
  std::optional<File> file = File::OpenLocked(path, LockKind::Exclusive);
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(replaced);
  // Reading "new" shows the handle that came back belongs to the file now at the path, not the one
  // opened first.
  EXPECT_EQ(file->Read(10), ToBytes("new"));
}

TEST(FileHandleTest, PlaceNewNeverReplaces) {
  TempDir dir;
  const std::string target = dir / "a.tvk";
  const std::string first = MakeTemporary(dir.path(), "a.tvk", "first");
  EXPECT_EQ(PlaceNew(first, target), PlaceResult::Placed);
  EXPECT_FALSE(PathExists(first));
  const std::string second = MakeTemporary(dir.path(), "a.tvk", "second");
  // The target stays "first"; PlaceNew reports TargetExists instead of overwriting.
  EXPECT_EQ(PlaceNew(second, target), PlaceResult::TargetExists);
  EXPECT_EQ(ReadFile(target), "first");
  EXPECT_EQ(ReadFile(second), "second");  // left for the caller to remove
}

// Only unheld temporary files of the one archive go; a living writer's file and look-alikes stay.
TEST(FileHandleTest, RemoveStaleTemporariesTakesOnlyUnheldLeftovers) {
  TempDir dir;
  const std::string target = dir / "a.tvk";
  WriteFile(target, "archive");
  const std::string stale = MakeTemporary(dir.path(), "a.tvk", "killed writer");
  std::string living;
  // Still open, this one is held by its writer and must survive the clean-up.
  std::optional<File> held = File::CreateTemporary(dir.path(), "a.tvk", &living);
  ASSERT_TRUE(held.has_value());
  const std::string other = MakeTemporary(dir.path(), "b.tvk", "another archive's");
  // A longer suffix does not match the six-character pattern.
  WriteFile(dir / ".a.tvk-notes.txt", "a user's file");
  // Five characters after the prefix are one too few for the pattern.
  WriteFile(dir / ".a.tvk-12345", "five characters only");

  // Only the closed, unheld temporary of a.tvk matches, so exactly one file is removed.
  EXPECT_EQ(RemoveStaleTemporaries(target), 1);
  EXPECT_FALSE(PathExists(stale));
  for (const std::string& kept :
       {target, living, other, dir / ".a.tvk-notes.txt", dir / ".a.tvk-12345"}) {
    EXPECT_TRUE(PathExists(kept)) << kept;
  }
  held->Close();
  // Once closed, the formerly living file is an unheld leftover too, so the count is again 1.
  EXPECT_EQ(RemoveStaleTemporaries(target), 1);  // its writer is gone now
}

TEST(FileHandleTest, ReplaceWithPutsTheNewContentInPlace) {
  TempDir dir;
  const std::string target = dir / "a.tvk";
  WriteFile(target, "old archive");
  const std::string temp = MakeTemporary(dir.path(), "a.tvk", "new archive");
  ASSERT_TRUE(ReplaceWith(temp, target));
  EXPECT_EQ(ReadFile(target), "new archive");
  EXPECT_FALSE(PathExists(temp));
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"a.tvk"});
}

TEST(FileHandleTest, ReplaceWithThroughLinksReplacesTheFinalTarget) {
  TempDir dir;
  WriteFile(dir / "store/real.tvk", "old");
  ASSERT_TRUE(CreateFolder(dir / "links"));
  // links/first -> (absolute) links/second -> (relative) ../store/real.tvk
  ASSERT_EQ(::symlink("../store/real.tvk", (dir / "links/second").c_str()), 0);
  // Two hops: an absolute link pointing to a relative link, which resolves from its own folder.
  ASSERT_EQ(::symlink((dir / "links/second").c_str(), (dir / "links/first").c_str()), 0);

  const std::string final = ResolveFinalTarget(dir / "links/first");
  EXPECT_EQ(StatPath(final)->inode, StatPath(dir / "store/real.tvk")->inode);
  EXPECT_FALSE(StatPath(final)->isLink);

  std::vector<std::string> renamedTo;
  ScopedFaultHook hook([&renamedTo](FileOp op, const std::string& path) {
    if (op == FileOp::Rename) renamedTo.push_back(path);
    return 0;
  });
  // The temporary sits in the final file's own folder, so the rename stays within one folder.
  const std::string temp = MakeTemporary(dir / "store", "real.tvk", "new");
  ASSERT_TRUE(ReplaceWith(temp, dir / "links/first"));
  EXPECT_EQ(ReadFile(dir / "store/real.tvk"), "new");
  EXPECT_TRUE(StatPath(dir / "links/first")->isLink);
  EXPECT_EQ(LinkText(dir / "links/first"), dir / "links/second");
  EXPECT_EQ(LinkText(dir / "links/second"), "../store/real.tvk");
  EXPECT_EQ(ReadFile(dir / "links/first"), "new");
  EXPECT_EQ(ListFolder(dir / "store"), std::vector<std::string>{"real.tvk"});
  // Exactly one rename, and its destination is the final file; neither link is replaced.
  EXPECT_EQ(renamedTo, std::vector<std::string>{final});
}

TEST(FileHandleTest, ResolveFinalTarget) {
  TempDir dir;
  WriteFile(dir / "plain", "x");
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop2", (dir / "loop1").c_str()), 0);
  // loop1 and loop2 point at each other, so resolution never reaches a file.
  ASSERT_EQ(::symlink("loop1", (dir / "loop2").c_str()), 0);
  EXPECT_EQ(ResolveFinalTarget(dir / "plain"), dir / "plain");
  // A path that does not exist resolves to itself, since replacing it creates it there.
  EXPECT_EQ(ResolveFinalTarget(dir / "missing"), dir / "missing");
  // A dangling link names the file that replacing it creates.
  EXPECT_EQ(ResolveFinalTarget(dir / "dangling"), dir / "nowhere");
  // A loop has no final file: the path itself is what gets replaced.
  EXPECT_EQ(ResolveFinalTarget(dir / "loop1"), dir / "loop1");
}

TEST(FileHandleTest, ReplacementMode) {
  TempDir dir;
  WriteFile(dir / "a", "x");
  ASSERT_EQ(::chmod((dir / "a").c_str(), 04750), 0);
  // The existing mode is kept in full, setuid bit (04000) included.
  EXPECT_EQ(ReplacementMode(dir / "a"), 04750u);
  ASSERT_EQ(::symlink("a", (dir / "link").c_str()), 0);
  EXPECT_EQ(ReplacementMode(dir / "link"), 04750u);  // the link's target counts
  for (const mode_t mask : {022, 027, 077}) {
    ScopedUmask scoped(mask);
    // With no file the mode is 0666 with the umask cleared: 022 gives 0644, 027 gives 0640, 077
    // gives 0600.
    EXPECT_EQ(ReplacementMode(dir / "new"), 0666u & ~mask);
    // umask can only be read by setting it; this call returns the value in force before it, so
    // getting mask back shows ReplacementMode restored it.
    EXPECT_EQ(umask(mask), mask);  // the umask is left as it was
  }
}

// A scratch file has no name in its folder; CopyFrom appends a range of another file at the
// current position and refuses a range past the source's end; an injected write fault copies
// half, as a filling disk does.
TEST(FileHandleTest, ScratchFileAndCopyFrom) {
  TempDir dir;
  std::optional<File> scratch = File::CreateScratch(dir.path());
  ASSERT_TRUE(scratch.has_value());
  // The folder stays empty: the scratch file has no name there.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  std::string content(3 * 1024 * 1024, 'q');
  content.replace(1000, 10, "0123456789");
  ASSERT_TRUE(scratch->Write(AsBytes(content)));

  std::string path;
  std::optional<File> target = File::CreateTemporary(dir.path(), "t", &path);
  ASSERT_TRUE(target.has_value());
  ASSERT_TRUE(target->Write(AsBytes("<")));
  // Appends bytes 1000 to 1009, the "0123456789" put there above, right after "<".
  EXPECT_TRUE(target->CopyFrom(*scratch, 1000, 10));
  EXPECT_TRUE(target->CopyFrom(*scratch, 0, content.size()));
  // size - 1 + 2 runs one byte past the end, so the copy is refused.
  EXPECT_FALSE(target->CopyFrom(*scratch, content.size() - 1, 2));
  ASSERT_TRUE(target->Close());
  EXPECT_EQ(ReadFile(path).substr(0, 11), "<0123456789");
  EXPECT_EQ(ReadFile(path).substr(11, content.size()), content);

  std::optional<File> faulty = File::CreateTemporary(dir.path(), "f", &path);
  ASSERT_TRUE(faulty.has_value());
  {
    ScopedFaultHook hook(FailAll(FileOp::Write, ENOSPC));
    errno = 0;
    // Under the write fault, half of the 10-byte range lands ("01234", as read below) and the call
    // reports ENOSPC.
    EXPECT_FALSE(faulty->CopyFrom(*scratch, 1000, 10));
    EXPECT_EQ(errno, ENOSPC);
  }
  ASSERT_TRUE(faulty->Close());
  EXPECT_EQ(ReadFile(path), "01234");
}

TEST(FileHandleTest, InjectedWriteFailureLeavesHalfTheBytes) {
  TempDir dir;
  std::string path;
  std::optional<File> file = File::CreateTemporary(dir.path(), "x", &path);
  ASSERT_TRUE(file.has_value());
  {
    ScopedFaultHook hook(FailAll(FileOp::Write, ENOSPC));
    errno = 0;
    // The injected fault writes half of the 10 bytes before failing, like a disk filling up.
    EXPECT_FALSE(file->Write(AsBytes("0123456789")));
    EXPECT_EQ(errno, ENOSPC);
  }
  // A failed write leaves the file usable: Close still succeeds and keeps the partial bytes.
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(ReadFile(path), "01234");
}

// Another writer's clean-up removes the new temporary file in the moment before it is locked
// (played here by the hook, which runs in that moment): a new name is drawn.
TEST(FileHandleTest, TemporaryFileRemovedBeforeItsLockIsMadeAgain) {
  TempDir dir;
  std::string path;
  int removed = 0;
  {
    ScopedFaultHook hook([&removed](FileOp op, const std::string& name) {
      // Counted only when the unlink succeeds and only once, so the redrawn temporary file is left
      // alone.
      if (op == FileOp::Lock && removed == 0 && ::unlink(name.c_str()) == 0) ++removed;
      return 0;
    });
    std::optional<File> file = File::CreateTemporary(dir.path(), "a.tvk", &path);
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(file->Write(AsBytes("new archive")));
    EXPECT_TRUE(file->Close());
  }
  EXPECT_EQ(removed, 1);
  // path names the second, redrawn file, which holds the content.
  EXPECT_EQ(ReadFile(path), "new archive");
}

TEST(FileHandleTest, HookCanFailTheNthCallOnly) {
  TempDir dir;
  std::string path;
  std::optional<File> file = File::CreateTemporary(dir.path(), "x", &path);
  ASSERT_TRUE(file.has_value());
  // The counter lives in the hook itself: it must be called in place, not as a fresh copy.
  ScopedFaultHook hook([calls = 0](FileOp op, const std::string&) mutable {
    // The second Write call fails with EIO; every earlier and later call passes.
    return op == FileOp::Write && ++calls == 2 ? EIO : 0;
  });
  EXPECT_TRUE(file->Write(AsBytes("aa")));
  EXPECT_FALSE(file->Write(AsBytes("bbbb")));
  EXPECT_TRUE(file->Write(AsBytes("cc")));
  EXPECT_TRUE(file->Close());
  // The failed write still left half of "bbbb", two bytes, giving "aa" + "bb" + "cc".
  EXPECT_EQ(ReadFile(path), "aabbcc");
}

TEST(FileHandleTest, InjectedFaultsFailEachOperation) {
  TempDir dir;
  WriteFile(dir / "a.tvk", "data");
  // Recorded before any fault so the SetMode case can show that nothing changed.
  const unsigned mode = ModeOf(dir / "a.tvk");
  const struct {
    FileOp op;
    const char* label;
  } cases[] = {
      {FileOp::OpenRead, "open"}, {FileOp::Lock, "lock"}, {FileOp::Read, "read"},
      {FileOp::Seek, "seek"},     {FileOp::Sync, "sync"}, {FileOp::SetMode, "mode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::optional<File> file;
    {
      ScopedFaultHook hook(FailAll(c.op, EIO));
      file = File::OpenLocked(dir / "a.tvk", LockKind::Exclusive);
      // A fault in the open or the lock yields no file; every other fault lets the open succeed.
      const bool openFailed = c.op == FileOp::OpenRead || c.op == FileOp::Lock;
      EXPECT_EQ(file.has_value(), !openFailed);
      // continue leaves the block, so the hook is removed before the next case.
      if (!file) continue;
      bool ok = true;
      if (c.op == FileOp::Read) ok = file->Read(4).has_value();
      if (c.op == FileOp::Seek) ok = file->Seek(1);
      if (c.op == FileOp::Sync) ok = file->Sync();
      if (c.op == FileOp::SetMode) ok = file->SetMode(0600);
      EXPECT_FALSE(ok);
    }
    file.reset();  // a failed lock must not leave the file locked
  }
  // None of the failed attempts left a lock behind.
  EXPECT_TRUE(File::OpenLocked(dir / "a.tvk", LockKind::Exclusive).has_value());
  EXPECT_EQ(ModeOf(dir / "a.tvk"), mode);  // the failed SetMode changed nothing
}

TEST(FileHandleTest, InjectedCreateTempFails) {
  TempDir dir;
  std::string seenFolder;
  ScopedFaultHook hook([&seenFolder](FileOp op, const std::string& path) {
    // Other operations pass, so only the creation fails; path is the folder the temporary would go
    // in.
    if (op != FileOp::CreateTemp) return 0;
    seenFolder = path;
    return ENOSPC;
  });
  std::string path;
  EXPECT_FALSE(File::CreateTemporary(dir.path(), "a.tvk", &path).has_value());
  EXPECT_EQ(seenFolder, dir.path());
  // A failed creation leaves nothing in the folder.
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{});
}

TEST(FileHandleTest, InjectedRenameFailureKeepsTheOldFile) {
  TempDir dir;
  const std::string target = dir / "a.tvk";
  WriteFile(target, "old");
  const std::string temp = MakeTemporary(dir.path(), "a.tvk", "new");
  {
    ScopedFaultHook hook(FailAll(FileOp::Rename, EXDEV));
    errno = 0;
    EXPECT_FALSE(ReplaceWith(temp, target));
    EXPECT_EQ(errno, EXDEV);
    // RenameFile goes through the same Rename operation and fails as well.
    EXPECT_FALSE(RenameFile(temp, dir / "b"));
  }
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(ReadFile(temp), "new");  // left for the caller to remove
  EXPECT_FALSE(PathExists(dir / "b"));
}

// The temporary was synced in MakeTemporary before this hook was set, so the only Sync seen is the
// folder's after the rename.
TEST(FileHandleTest, FailingFolderSyncAfterTheRenameStillSucceeds) {
  TempDir dir;
  const std::string target = dir / "a.tvk";
  WriteFile(target, "old");
  const std::string temp = MakeTemporary(dir.path(), "a.tvk", "new");
  std::vector<std::string> synced;
  ScopedFaultHook hook([&synced](FileOp op, const std::string& path) {
    if (op != FileOp::Sync) return 0;
    synced.push_back(path);
    return EIO;
  });
  EXPECT_TRUE(ReplaceWith(temp, target));
  EXPECT_EQ(ReadFile(target), "new");
  // The folder sync is attempted and its EIO is ignored: the new content is already in place.
  EXPECT_EQ(synced, std::vector<std::string>{dir.path()});  // the folder was synced
}

TEST(FileHandleTest, RenameFileReplacesTheDestination) {
  TempDir dir;
  WriteFile(dir / "from", "1");
  WriteFile(dir / "to", "2");
  ASSERT_TRUE(RenameFile(dir / "from", dir / "to"));
  EXPECT_EQ(ReadFile(dir / "to"), "1");
  EXPECT_FALSE(PathExists(dir / "from"));
  // from is gone after the first rename, so a second rename of it fails.
  EXPECT_FALSE(RenameFile(dir / "from", dir / "other"));
}

}  // namespace
}  // namespace tovask::platform
