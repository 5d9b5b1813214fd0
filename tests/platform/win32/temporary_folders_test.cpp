// What the Windows side of platform/temporary_folders.h must get right: holds made of share
// modes, and a removal that never enters a link or junction.
#include "platform/temporary_folders.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/win32/win32_util.h"
#include "test_folder.h"

namespace tovask::platform::win32 {
namespace {

// Makes link a junction to the folder target (an absolute path) through the reparse record
// the system's own tools write; false when the file system or system refuses.
bool MakeJunction(const std::string& link, const std::string& target) {
  if (!::CreateDirectoryW(Widen(link).c_str(), nullptr)) return false;
  const std::wstring substitute = L"\\??\\" + Widen(target);
  const std::wstring print = Widen(target);
  const std::size_t namesBytes = (substitute.size() + print.size() + 2) * sizeof(wchar_t);
  std::vector<std::uint32_t> record((16 + namesBytes + 3) / 4, 0);
  auto* bytes = reinterpret_cast<std::uint8_t*>(record.data());
  const auto put16 = [&](std::size_t at, std::size_t value) {
    const auto v = static_cast<std::uint16_t>(value);
    std::memcpy(bytes + at, &v, 2);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(bytes, &tag, 4);
  put16(4, 8 + namesBytes);                // data length
  put16(8, 0);                             // substitute name offset
  put16(10, substitute.size() * 2);        // and length
  put16(12, (substitute.size() + 1) * 2);  // print name offset
  put16(14, print.size() * 2);             // and length
  std::memcpy(bytes + 16, substitute.c_str(), (substitute.size() + 1) * 2);
  std::memcpy(bytes + 16 + (substitute.size() + 1) * 2, print.c_str(), (print.size() + 1) * 2);
  const UniqueHandle folder(
      ::CreateFileW(Widen(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  DWORD unused = 0;
  const bool made = folder.valid() && ::DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT,
                                                        bytes, static_cast<DWORD>(16 + namesBytes),
                                                        nullptr, 0, &unused, nullptr);
  if (!made) ::RemoveDirectoryW(Widen(link).c_str());
  return made;
}

TEST(Win32TemporaryFoldersTest, HeldFoldersStayAndLeftOnesGo) {
  TestFolder dir;
  std::optional<HeldFolder> held = CreateHeldFolder(dir.path(), "run-");
  ASSERT_TRUE(held.has_value());
  std::optional<HeldFolder> left = CreateHeldFolder(dir.path(), "run-");
  ASSERT_TRUE(left.has_value());
  const std::string leftPath = left->path();
  Put(JoinPath(leftPath, "copy.txt"), "x");
  left.reset();                                   // as a killed program's handles close
  ASSERT_TRUE(CreateFolder(dir / "run-abc123"));  // a leftover never held
  Put(dir / "run-zzzzzz", "a file, not a folder");
  ASSERT_TRUE(CreateFolder(dir / "keep-abcdef"));
  EXPECT_EQ(RemoveUnheldFolders(dir.path(), "run-"), 2);
  EXPECT_TRUE(FileExists(dir / "run-zzzzzz"));
  EXPECT_TRUE(FolderExists(held->path()));
  EXPECT_FALSE(PathExists(leftPath));
  EXPECT_TRUE(FolderExists(dir / "keep-abcdef"));
  // The program's own removal of its folder works while the folder is held; the name may
  // stay until the hold ends.
  const std::string heldPath = held->path();
  Put(JoinPath(heldPath, "f"), "x");
  EXPECT_TRUE(RemoveTree(heldPath));
  held.reset();
  EXPECT_FALSE(PathExists(heldPath));
}

TEST(Win32TemporaryFoldersTest, RemoveTreeTakesReadOnlyThingsAndCreatePrivateFolderNoOldOne) {
  TestFolder dir;
  const std::string tree = dir / "tree";
  ASSERT_TRUE(CreatePrivateFolder(tree));
  EXPECT_FALSE(CreatePrivateFolder(tree));
  ASSERT_TRUE(CreateFolder(JoinPath(tree, "sub")));
  Put(JoinPath(tree, "sub\\r.txt"), "x");
  ASSERT_TRUE(SetReadOnly(JoinPath(tree, "sub\\r.txt"), true));
  ASSERT_TRUE(::SetFileAttributesW(Widen(JoinPath(tree, "sub")).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(RemoveTree(tree));
  EXPECT_FALSE(PathExists(tree));
  EXPECT_TRUE(RemoveTree(tree)) << "nothing there is nothing left";
}

TEST(Win32TemporaryFoldersTest, RemoveTreeNeverEntersALinkOrJunction) {
  TestFolder dir;
  ASSERT_TRUE(CreateFolder(dir / "outside"));
  Put(dir / "outside\\precious.txt", "keep");
  ASSERT_TRUE(CreateFolder(dir / "tree"));
  const bool junction = MakeJunction(dir / "tree\\junction", dir / "outside");
  // Wine 8 answers success to CreateSymbolicLinkW and makes nothing, and refuses the junction.
  const std::string linkPath = dir / "tree\\link";
  const bool link = ::CreateSymbolicLinkW(Widen(linkPath).c_str(), Widen(dir / "outside").c_str(),
                                          SYMBOLIC_LINK_FLAG_DIRECTORY |
                                              SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
                    AttributesOf(linkPath) != INVALID_FILE_ATTRIBUTES &&
                    (AttributesOf(linkPath) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (!junction && !link) {
    GTEST_SKIP() << "the system made neither a junction nor a folder link";
  }
  if (junction) {
    EXPECT_TRUE(StatPath(dir / "tree\\junction")->isLink);
    EXPECT_TRUE(FileExists(dir / "tree\\junction\\precious.txt"));
  }
  EXPECT_TRUE(RemoveTree(dir / "tree"));
  EXPECT_FALSE(PathExists(dir / "tree"));
  EXPECT_EQ(ReadText(dir / "outside\\precious.txt"), "keep");
}

}  // namespace
}  // namespace tovask::platform::win32
