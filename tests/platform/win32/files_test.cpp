// What the Windows side of platform/files.h must get right beyond the shared contract: native
// attributes, long paths, names outside one code page, times before 1970.
#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/folders.h"
#include "platform/temporary_folders.h"
#include "platform/win32/win32_util.h"
#include "test_folder.h"

namespace tovask::platform::win32 {
namespace {

// Sets each attribute combination natively, then checks that StatPath maps it to FileAttributes
// and to POSIX-style permissions.
TEST(Win32FilesTest, AttributesReadBackAsTheSystemKeepsThem) {
  const DWORD cases[] = {
      FILE_ATTRIBUTE_NORMAL,
      FILE_ATTRIBUTE_READONLY,
      FILE_ATTRIBUTE_HIDDEN,
      FILE_ATTRIBUTE_SYSTEM,
      FILE_ATTRIBUTE_ARCHIVE,
      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
          FILE_ATTRIBUTE_ARCHIVE,
  };
  // The four bits as GetFileAttributesW tells them: set ones always, and archive where the
  // system sets it by itself (Wine does on some writes).
  const auto expected = [](const std::string& path) {
    // Reads the bits back from the system rather than taking the set value. This way an archive
    // bit the system adds by itself still matches.
    const DWORD bits = AttributesOf(path);
    return FileAttributes{(bits & FILE_ATTRIBUTE_READONLY) != 0,
                          (bits & FILE_ATTRIBUTE_HIDDEN) != 0, (bits & FILE_ATTRIBUTE_SYSTEM) != 0,
                          (bits & FILE_ATTRIBUTE_ARCHIVE) != 0};
  };
  TestFolder dir;
  for (const DWORD set : cases) {
    SCOPED_TRACE(set);
    const std::string path = dir / "a.txt";
    Put(path, "x");
    ASSERT_TRUE(::SetFileAttributesW(Widen(path).c_str(), set));
    const std::optional<FileInfo> info = StatPath(path);
    ASSERT_TRUE(info.has_value());
    const FileAttributes now = expected(path);
    EXPECT_EQ(info->attributes, now);
    EXPECT_EQ(now.readOnly, (set & FILE_ATTRIBUTE_READONLY) != 0);
    EXPECT_EQ(now.hidden, (set & FILE_ATTRIBUTE_HIDDEN) != 0);
    EXPECT_EQ(now.system, (set & FILE_ATTRIBUTE_SYSTEM) != 0);
    if ((set & FILE_ATTRIBUTE_ARCHIVE) != 0) {
      EXPECT_TRUE(now.archive);
    }
    // Permissions follow the read-only bit alone: 0444 when set and 0666 otherwise. ownerWritable
    // is its inverse.
    EXPECT_EQ(info->permissions, now.readOnly ? 0444u : 0666u);
    EXPECT_EQ(info->ownerWritable, !now.readOnly);
    EXPECT_TRUE(info->isRegular);
    EXPECT_FALSE(info->isLink);
    // SetReadOnly changes that bit alone.
    ASSERT_TRUE(SetReadOnly(path, !now.readOnly));
    FileAttributes flipped = now;
    flipped.readOnly = !flipped.readOnly;
    EXPECT_EQ(StatPath(path)->attributes, flipped);
    // A read-only file is removed as unlink removes it.
    EXPECT_TRUE(RemoveFile(path));
    EXPECT_FALSE(PathExists(path));
  }
}

TEST(Win32FilesTest, PathsLongerThanMaxPathWork) {
  TestFolder dir;
  std::string folder = dir.path();
  while (folder.size() < 300) folder = JoinPath(folder, std::string(40, 'd'));
  ASSERT_TRUE(EnsureFolderPath(folder));
  ASSERT_TRUE(FolderExists(folder));
  const std::string file = JoinPath(folder, "long name " + std::string(30, 'f') + ".txt");
  ASSERT_GT(file.size(), 300u);
  ASSERT_TRUE(WriteWholeFile(file, AsBytes(std::string("content"))));
  EXPECT_EQ(ReadText(file), "content");
  EXPECT_EQ(ListFolder(folder), std::vector<std::string>{LastLevel(file)});
  const std::optional<FileInfo> info = StatPath(file);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->size, 7u);
  EXPECT_TRUE(SetModifiedTime(file, 1'000'000'000));
  EXPECT_TRUE(StampFile(file).has_value());
  // Removes the first long level together with everything below it, which must leave the test
  // folder empty.
  EXPECT_TRUE(RemoveTree(JoinPath(dir.path(), std::string(40, 'd'))));
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{});
}

TEST(Win32FilesTest, NamesBeyondOneCodePageRoundTrip) {
  // Chinese, a letter with an accent, and a character outside the basic plane (a surrogate
  // pair in UTF-16).
  const std::vector<std::string> names = {"\xE4\xB8\xAD\xE6\x96\x87.txt",
                                          "\xC3\x9C"
                                          "ber",
                                          "a\xF0\x9F\x98\x80.tvk", "z"};
  TestFolder dir;
  for (const std::string& name : names) {
    ASSERT_TRUE(WriteWholeFile(dir / name, AsBytes(name))) << name;
  }
  ASSERT_TRUE(CreateFolder(dir / "\xE7\x9B\xAE\xE5\xBD\x95"));
  std::vector<std::string> expected = names;
  expected.push_back("\xE7\x9B\xAE\xE5\xBD\x95");
  std::sort(expected.begin(), expected.end());  // bytewise, as ListFolder promises
  EXPECT_EQ(ListFolder(dir.path()), expected);
  for (const std::string& name : names) {
    EXPECT_EQ(ReadText(dir / name), name);
    const std::optional<FileInfo> info = StatPath(dir / name);
    ASSERT_TRUE(info.has_value()) << name;
    EXPECT_EQ(info->size, name.size());
    // The name the system keeps is the one written, not a code page's approximation.
    EXPECT_NE(AttributesOf(dir / name), INVALID_FILE_ATTRIBUTES);
  }
  EXPECT_TRUE(FolderExists(dir / "\xE7\x9B\xAE\xE5\xBD\x95"));
}

TEST(Win32FilesTest, ModifiedTimesRoundTripAndLeaveTheAccessTime) {
  // The times include values before 1970 and 2100, which lies beyond the signed 32-bit range of
  // seconds.
  const std::int64_t times[] = {0, -1, -315'619'200 /* 1960 */, 1'700'000'000,
                                4'102'444'800 /* 2100 */};
  TestFolder dir;
  const std::string path = dir / "t.txt";
  Put(path, "x");
  // The access time is set to a known value through a handle that can only write attributes. Null
  // pointers leave the creation and write times as they are.
  const FILETIME accessed = FileTimeFromUnix(1'234'567'890);
  {
    const UniqueHandle file(::CreateFileW(Widen(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(::SetFileTime(file.get(), nullptr, &accessed, nullptr));
  }
  for (const std::int64_t time : times) {
    ASSERT_TRUE(SetModifiedTime(path, time)) << time;
    EXPECT_EQ(StatPath(path)->modifiedUnix, time);
    // The stamp is in nanoseconds, so -1 second must read as -1000000000 rather than being cut to
    // 0.
    EXPECT_EQ(StampFile(path)->modifiedNanoseconds, time * 1'000'000'000) << time;
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(::GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data));
  // The access time is still the value set before the loop, so SetModifiedTime changed only the
  // modified time.
  EXPECT_EQ(UnixFromFileTime(data.ftLastAccessTime), 1'234'567'890);
}

TEST(Win32FilesTest, WriteWholeFileReplacesAReadOnlyFileAndKeepsItsState) {
  TestFolder dir;
  const std::string path = dir / "settings.ini";
  Put(path, "old");
  ASSERT_TRUE(::SetFileAttributesW(Widen(path).c_str(), FILE_ATTRIBUTE_READONLY));
  const std::optional<FileStamp> before = StampFile(path);
  ASSERT_TRUE(WriteWholeFile(path, AsBytes(std::string("new"))));
  EXPECT_EQ(ReadText(path), "new");
  const DWORD attributes = AttributesOf(path);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << "the temporary file's hiding stays behind";
  // The stamp must differ from before, so a reader comparing stamps sees the change.
  EXPECT_NE(StampFile(path), before);
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"settings.ini"});
}

TEST(Win32FilesTest, FoldersFilesAndTheirAbsence) {
  TestFolder dir;
  Put(dir / "f", "x");
  ASSERT_TRUE(CreateFolder(dir / "d"));
  // Creating a folder that already exists counts as success. Creating one where a file stands
  // fails.
  EXPECT_TRUE(CreateFolder(dir / "d"));  // exists afterwards as a folder
  EXPECT_FALSE(CreateFolder(dir / "f"));
  EXPECT_TRUE(FileExists(dir / "f"));
  EXPECT_FALSE(FileExists(dir / "d"));
  EXPECT_TRUE(FolderExists(dir / "d"));
  EXPECT_FALSE(PathExists(dir / "none"));
  EXPECT_FALSE(StatPath(dir / "none").has_value());
  EXPECT_FALSE(StampFile(dir / "d").has_value());
  EXPECT_FALSE(ReadWholeFile(dir / "d").has_value());
  // Reading a folder fails with errno set to EISDIR, as on POSIX.
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(RemoveFile(dir / "d"));
  // Removing a missing file counts as success, while removing a folder fails.
  EXPECT_TRUE(RemoveFile(dir / "none"));
  EXPECT_FALSE(ListFolder(dir / "none").has_value());
  // The inode is stable for one file across calls and differs between two entries.
  EXPECT_EQ(StatPath(dir / "f")->inode, StatPath(dir / "f")->inode);
  EXPECT_NE(StatPath(dir / "f")->inode, StatPath(dir / "d")->inode);
}

TEST(Win32FilesTest, TheRunningProgramAndTheUsersFolders) {
  const std::string exe = ExecutablePath();
  ASSERT_TRUE(IsAbsolutePath(exe)) << exe;
  EXPECT_TRUE(FileExists(exe));
  EXPECT_EQ(ExecutableDirectory(), ParentFolder(exe));
  EXPECT_TRUE(FolderExists(CurrentDirectory())) << CurrentDirectory();
  const std::string temporary = TemporaryFilesFolder();
  EXPECT_TRUE(FolderExists(temporary)) << temporary;
  // The temporary folder is given without a closing separator, so joining names to it needs no
  // trimming.
  EXPECT_EQ(WithoutClosingSeparators(temporary), temporary);
  const std::string config = UserConfigDirectory();
  EXPECT_EQ(LastLevel(config), "tovask");
  // Only the parent of the configuration folder must exist. The folder itself is not required to.
  EXPECT_TRUE(FolderExists(ParentFolder(config))) << config;
}

}  // namespace
}  // namespace tovask::platform::win32
