// What the Windows side of platform/file_handle.h must get right: locks made of share modes and
// LockFileEx that readers and a change respect, a replacement while readers hold the file, and
// positions kept apart from reads at an offset.
#include "platform/file_handle.h"

#include <windows.h>

#include <errno.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/temporary_names.h"
#include "platform/win32/win32_util.h"
#include "test_folder.h"

namespace tovask::platform::win32 {
namespace {

// Turns a failed read into "<failed>". This lets EXPECT_EQ against plain text report the failure
// without dereferencing an empty optional.
std::string TextOf(const std::optional<Bytes>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<failed>";
}

// A finished temporary file for target's folder holding content, closed; its path.
std::string Finished(const std::string& folder, const std::string& content) {
  std::string path;
  std::optional<File> file = File::CreateTemporary(folder, "a.tvk", &path);
  EXPECT_TRUE(file.has_value());
  // When creation fails, the expectation has already recorded it. Whatever path CreateTemporary
  // left is returned without writing anything.
  if (!file) return path;
  EXPECT_TRUE(file->Write(AsBytes(content)));
  // Close is checked as well as Write, so a returned path names a file whose writing completed
  // without an error.
  EXPECT_TRUE(file->Close());
  return path;
}

TEST(Win32FileHandleTest, LocksExcludeAsTheirKindsSay) {
  struct Case {
    LockKind held;
    LockKind asked;
    bool granted;
  };
  const Case cases[] = {
      {LockKind::Shared, LockKind::Shared, true},
      {LockKind::Shared, LockKind::Exclusive, false},
      {LockKind::Exclusive, LockKind::Shared, false},
      {LockKind::Exclusive, LockKind::Exclusive, false},
  };
  TestFolder dir;
  const std::string path = dir / "a.tvk";
  Put(path, "archive");
  for (const Case& c : cases) {
    // Traces the held kind times two plus the asked kind, giving one number per pair of kinds.
    SCOPED_TRACE(static_cast<int>(c.held) * 2 + static_cast<int>(c.asked));
    std::optional<File> holder = File::OpenLocked(path, c.held);
    ASSERT_TRUE(holder.has_value());
    OpenFailure why{};
    // Passing &why asks OpenLocked for the reason of a refusal. A lock conflict must report Busy
    // rather than Other.
    std::optional<File> second = File::OpenLocked(path, c.asked, &why);
    EXPECT_EQ(second.has_value(), c.granted);
    if (!c.granted) {
      EXPECT_EQ(why, OpenFailure::Busy);
    }
    // The lock refuses other locks, never the reading of the file.
    EXPECT_EQ(TextOf(holder->Read(100)), "archive");
    EXPECT_EQ(ReadText(path), "archive");
    holder.reset();
    second.reset();
    // Both handles are reset first. The reopen would otherwise meet a lock that is still held and
    // prove nothing.
    EXPECT_TRUE(File::OpenLocked(path, c.asked).has_value()) << "the lock goes with the file";
  }
  OpenFailure why{};
  EXPECT_FALSE(File::OpenLocked(dir / "missing", LockKind::Shared, &why).has_value());
  EXPECT_EQ(why, OpenFailure::Missing);
  // A folder is not reported as Missing. It gives Other, with errno set to EISDIR as on POSIX.
  EXPECT_FALSE(File::OpenLocked(dir.path(), LockKind::Shared, &why).has_value());
  EXPECT_EQ(why, OpenFailure::Other);
  EXPECT_EQ(errno, EISDIR);
}

TEST(Win32FileHandleTest, ReplaceWithWhileReadersHoldTheFile) {
  // Runs a second time with a read-only target, because replacing a read-only file must also
  // succeed.
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly);
    TestFolder dir;
    const std::string target = dir / "a.tvk";
    Put(target, "old");
    if (readOnly) {
      ASSERT_TRUE(SetReadOnly(target, true));
    }
    // The shared lock stays held across ReplaceWith. The replacement must succeed while another
    // handle has the file open.
    std::optional<File> reader = File::OpenLocked(target, LockKind::Shared);
    ASSERT_TRUE(reader.has_value());
    const std::string temp = Finished(dir.path(), "new");
    ASSERT_TRUE(ReplaceWith(temp, target)) << "error " << errno;
    // The reader keeps the old file, a new open finds the new one.
    std::uint8_t buffer[8];
    // The 8-byte buffer gets only 3 bytes. These are the old content, still reachable through the
    // open handle after the name points elsewhere.
    EXPECT_EQ(reader->ReadAt(0, buffer, sizeof buffer), 3u);
    EXPECT_EQ(std::string(buffer, buffer + 3), "old");
    // An exclusive lock is granted here. This shows the reader's shared lock did not move to the
    // new file now at the name.
    std::optional<File> next = File::OpenLocked(target, LockKind::Exclusive);
    ASSERT_TRUE(next.has_value()) << "the old file's lock stays with the old file";
    EXPECT_EQ(TextOf(next->Read(10)), "new");
    EXPECT_FALSE(PathExists(temp));
    // CreateTemporary makes hidden files, as the test at 550 checks. ReplaceWith must not carry
    // that attribute over to the target.
    EXPECT_EQ(AttributesOf(target) & FILE_ATTRIBUTE_HIDDEN, 0u) << "the temporary file was";
    reader.reset();
    next.reset();
    // Once both handles close, only the target is left. No renamed-away copy of the old file
    // remains.
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"a.tvk"});
  }
}

TEST(Win32FileHandleTest, PlacementAndRenaming) {
  TestFolder dir;
  const std::string first = Finished(dir.path(), "1");
  // PlaceNew succeeds only when the target is absent. When the target exists, it returns
  // TargetExists and leaves the target unchanged, as 514 and 515 check.
  EXPECT_EQ(PlaceNew(first, dir / "a.tvk"), PlaceResult::Placed);
  EXPECT_EQ(AttributesOf(dir / "a.tvk") & FILE_ATTRIBUTE_HIDDEN, 0u);
  // A hidden file replaced stays hidden.
  ASSERT_TRUE(::SetFileAttributesW(Widen(dir / "a.tvk").c_str(), FILE_ATTRIBUTE_HIDDEN));
  // Unlike a new placement, a replacement keeps the hidden attribute the target already had.
  ASSERT_TRUE(ReplaceWith(Finished(dir.path(), "1"), dir / "a.tvk"));
  EXPECT_NE(AttributesOf(dir / "a.tvk") & FILE_ATTRIBUTE_HIDDEN, 0u);
  const std::string second = Finished(dir.path(), "2");
  EXPECT_EQ(PlaceNew(second, dir / "a.tvk"), PlaceResult::TargetExists);
  EXPECT_EQ(ReadText(dir / "a.tvk"), "1");
  // RenameFile, unlike PlaceNew, overwrites an existing target.
  EXPECT_TRUE(RenameFile(second, dir / "a.tvk"));
  EXPECT_EQ(ReadText(dir / "a.tvk"), "2");
  EXPECT_FALSE(RenameFile(dir / "missing", dir / "b"));
}

TEST(Win32FileHandleTest, ReadAtLeavesThePositionOfReadAndWrite) {
  TestFolder dir;
  std::string path;
  std::optional<File> file = File::CreateTemporary(dir.path(), "x", &path);
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->Write(AsBytes(std::string("0123456789"))));
  std::uint8_t buffer[4];
  // Reads "1234" at offset 1 while the position stays at 10. The following Write therefore
  // appends, making "0123456789ab", 12 bytes.
  EXPECT_EQ(file->ReadAt(1, buffer, 4), 4u);
  ASSERT_TRUE(file->Write(AsBytes(std::string("ab"))));  // still at 10, not at 5
  ASSERT_TRUE(file->Seek(2));
  // Only bytes 9 to 11 exist, so 3 of the 4 asked are read. The position set by Seek(2) stays, and
  // Read(3) gives "234", leaving the position at 5.
  EXPECT_EQ(file->ReadAt(9, buffer, 4), 3u);  // fewer at the end
  EXPECT_EQ(std::string(buffer, buffer + 3), "9ab");
  EXPECT_EQ(TextOf(file->Read(3)), "234");
  EXPECT_EQ(file->Size(), 12u);
  // CopyFrom reads at an offset of its source and writes at this file's position.
  std::optional<File> copy = File::CreateScratch(dir.path());
  ASSERT_TRUE(copy.has_value());
  // Copies bytes 8 to 11, "89ab", to position 0 of the scratch file. The next call asks for bytes
  // 10 to 12, but the source holds only 12 bytes.
  ASSERT_TRUE(copy->CopyFrom(*file, 8, 4));
  EXPECT_FALSE(copy->CopyFrom(*file, 10, 3));  // the source ends first
  ASSERT_TRUE(copy->Seek(0));
  EXPECT_EQ(TextOf(copy->Read(100)).substr(0, 4), "89ab");
  // The source's position is still 5. This shows CopyFrom reads at an offset without moving it.
  EXPECT_EQ(TextOf(file->Read(2)), "56");
}

TEST(Win32FileHandleTest, TemporaryAndScratchFiles) {
  TestFolder dir;
  std::string held;
  std::optional<File> writer = File::CreateTemporary(dir.path(), "a.tvk", &held);
  ASSERT_TRUE(writer.has_value());
  EXPECT_NE(AttributesOf(held) & FILE_ATTRIBUTE_HIDDEN, 0u);
  // Temporary files for "a.tvk" are named with the prefix ".a.tvk-". This is how
  // RemoveStaleTemporaries finds them.
  EXPECT_TRUE(IsTemporaryName(LastLevel(held), ".a.tvk-")) << held;
  // A killed writer's leftover, read-only by the mode it was given, goes; the held one stays.
  const std::string stale = Finished(dir.path(), "left");
  ASSERT_TRUE(SetReadOnly(stale, true));
  {
    std::optional<File> scratch = File::CreateScratch(dir.path());
    ASSERT_TRUE(scratch.has_value());
    ASSERT_TRUE(scratch->Write(AsBytes(std::string("spill"))));
  }
  // Only the stale file counts, because the writer still holds its file open. After the writer is
  // reset at 564, the second call removes that file too, so it also returns 1.
  EXPECT_EQ(RemoveStaleTemporaries(dir / "a.tvk"), 1);
  EXPECT_FALSE(PathExists(stale));
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{LastLevel(held)})
      << "the scratch file is gone once closed";
  writer.reset();
  EXPECT_EQ(RemoveStaleTemporaries(dir / "a.tvk"), 1);
}

TEST(Win32FileHandleTest, AFileLinkIsFollowedToItsTarget) {
  TestFolder dir;
  ASSERT_TRUE(CreateFolder(dir / "real"));
  Put(dir / "real\\a.tvk", "old");
  // Wine 8 answers success and makes nothing; Windows wants developer mode or the privilege.
  if (!::CreateSymbolicLinkW(Widen(dir / "link.tvk").c_str(), L"real\\a.tvk",
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      (AttributesOf(dir / "link.tvk") & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
      AttributesOf(dir / "link.tvk") == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "the system made no symbolic link";
  }
  // A plain file resolves to itself, as the next line checks. A link resolves to the full path of
  // its final target.
  EXPECT_EQ(ResolveFinalTarget(dir / "link.tvk"), dir / "real\\a.tvk");
  EXPECT_EQ(ResolveFinalTarget(dir / "real\\a.tvk"), dir / "real\\a.tvk");
  EXPECT_TRUE(StatPath(dir / "link.tvk")->isLink);
  const std::string temp = Finished(dir / "real", "new");
  // The temporary file is made in the target's real folder. The replacement is written through the
  // link rather than over it.
  ASSERT_TRUE(ReplaceWith(temp, dir / "link.tvk"));
  EXPECT_TRUE(StatPath(dir / "link.tvk")->isLink) << "the link stays";
  EXPECT_EQ(ReadText(dir / "real\\a.tvk"), "new");
}

TEST(Win32FileHandleTest, EveryHookedOperationFailsWithTheInjectedError) {
  constexpr int kInjected = EDOM;  // a value no file operation gives by itself
  struct Case {
    FileOp op;
    std::function<bool(const TestFolder&)> run;  // true when the operation succeeded
  };
  const auto opened = [](const TestFolder& dir) {
    return File::OpenLocked(dir / "f", LockKind::Shared);
  };
  // OpenRead and CreateTemp each appear twice, so every entry point that performs them must
  // consult the hook. The Lock case opens normally and fails only at the locking step.
  const Case cases[] = {
      {FileOp::OpenRead, [&](const TestFolder& dir) { return opened(dir).has_value(); }},
      {FileOp::OpenRead,
       [](const TestFolder& dir) { return ReadWholeFile(dir / "f").has_value(); }},
      {FileOp::Lock, [&](const TestFolder& dir) { return opened(dir).has_value(); }},
      {FileOp::CreateTemp,
       [](const TestFolder& dir) {
         return File::CreateTemporary(dir.path(), "f", nullptr).has_value();
       }},
      {FileOp::CreateTemp,
       [](const TestFolder& dir) { return File::CreateScratch(dir.path()).has_value(); }},
      {FileOp::Read, [&](const TestFolder& dir) { return opened(dir)->Read(1).has_value(); }},
      {FileOp::Seek, [&](const TestFolder& dir) { return opened(dir)->Seek(1); }},
      {FileOp::Close, [&](const TestFolder& dir) { return opened(dir)->Close(); }},
      {FileOp::Write,
       [](const TestFolder& dir) { return WriteWholeFile(dir / "f", AsBytes("new")); }},
      {FileOp::Rename, [](const TestFolder& dir) { return RenameFile(dir / "f", dir / "g"); }},
      {FileOp::Remove, [](const TestFolder& dir) { return RemoveFile(dir / "f"); }},
      {FileOp::CreateFolder, [](const TestFolder& dir) { return CreateFolder(dir / "d"); }},
      {FileOp::SetTime, [](const TestFolder& dir) { return SetModifiedTime(dir / "f", 0); }},
      {FileOp::SetMode, [](const TestFolder& dir) { return SetReadOnly(dir / "f", true); }},
      {FileOp::ReadFolder,
       [](const TestFolder& dir) { return ListFolder(dir.path()).has_value(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    TestFolder dir;
    Put(dir / "f", "old");
    // The hook returns 0, meaning no fault, for every operation except c.op.
    SetFaultHook([&](FileOp op, const std::string&) { return op == c.op ? kInjected : 0; });
    errno = 0;
    const bool succeeded = c.run(dir);
    // errno is saved before SetFaultHook({}) runs, so clearing the hook cannot overwrite it.
    // Clearing the hook first lets the checks below run without faults.
    const int error = errno;
    SetFaultHook({});
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(error, kInjected);
    // Nothing was changed or left behind.
    EXPECT_EQ(ReadText(dir / "f"), "old");
    // A failed temporary creation, rename or folder creation must leave no extra name in the
    // folder.
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"f"});
  }
}

}  // namespace
}  // namespace tovask::platform::win32
