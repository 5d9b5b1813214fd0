// SafeFolder on Windows: files written and replaced only below the target, with their attributes
// and time, never through a reparse point, never under a name the system would change.
#include "platform/safe_write.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_handle.h"
#include "platform/win32/win32_util.h"

namespace tovask::platform {
namespace {

using win32::ExtendedPath;
using win32::Narrow;

ByteView Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string ReadAll(const std::string& path) {
  win32::UniqueHandle file(::CreateFileW(ExtendedPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return "<missing>";
  std::string text(4096, '\0');
  DWORD got = 0;
  if (!::ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &got, nullptr)) {
    return "<unreadable>";
  }
  text.resize(got);
  return text;
}

// The names in a folder, hidden ones included, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW((ExtendedPath(folder) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Narrow(name));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// Removes a folder and all below it, read-only files included (std::filesystem cannot take the
// "\\?\" form here, which long paths need).
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        RemoveTree(path);
      } else if (!::DeleteFileW(path.c_str())) {
        ::RemoveDirectoryW(path.c_str());  // a link to a folder
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(folder.c_str());
}

// Wine keeps the archive attribute of every file set, whatever is asked.
bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class FaultOn {
 public:
  explicit FaultOn(FileOp op) {
    SetFaultHook([op](FileOp called, const std::string&) { return called == op ? EIO : 0; });
  }
  ~FaultOn() { SetFaultHook(nullptr); }
};

class Win32SafeFolderTest : public ::testing::Test {
 protected:
  Win32SafeFolderTest() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    static int count = 0;
    base = Narrow(std::wstring(temp, length)) + "tvk-safe-write-" +
           std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++count);
    root = base + "\\root";
    outside = base + "\\outside";
    for (const std::string& made : {base, root, outside}) {
      ::CreateDirectoryW(ExtendedPath(made).c_str(), nullptr);
    }
    folder = SafeFolder::Open(root);
  }
  ~Win32SafeFolderTest() override {
    folder.reset();
    RemoveTree(ExtendedPath(base));
  }

  std::string base;
  std::string root;
  std::string outside;
  std::optional<SafeFolder> folder;
};

TEST_F(Win32SafeFolderTest, WritesReplacesAndLeavesAReadOnlyFileAlone) {
  ASSERT_TRUE(folder);
  ASSERT_EQ(folder->EnsureFolders("d", nullptr), FolderStatus::Ok);
  EXPECT_EQ(folder->WriteFile("d\\f.txt", Bytes("first"), {}).status, WriteStatus::Written);
  EXPECT_EQ(folder->Probe("d\\f.txt"), PathState::Exists);
  EXPECT_EQ(folder->WriteFile("d\\f.txt", Bytes("second"), {}).status, WriteStatus::Written);
  EXPECT_EQ(ReadAll(root + "\\d\\f.txt"), "second");
  folder->Recheck();  // looked at on the disk again, not taken from what the run placed
  FileWriteOptions readOnly;
  readOnly.readOnly = true;
  EXPECT_EQ(folder->WriteFile("d\\f.txt", Bytes("third"), readOnly).status, WriteStatus::Written);
  EXPECT_EQ(folder->WriteFile("d\\f.txt", Bytes("fourth"), {}).status,
            WriteStatus::ReadOnlyExisting);
  EXPECT_EQ(ReadAll(root + "\\d\\f.txt"), "third");
  EXPECT_EQ(NamesIn(root + "\\d"), std::vector<std::string>{"f.txt"});  // no temporary left
}

TEST_F(Win32SafeFolderTest, GivesTheFileItsAttributesAndTime) {
  ASSERT_TRUE(folder);
  struct Case {
    const char* name;
    bool readOnly, hidden, system, archive;
    DWORD attributes;
  };
  const Case cases[] = {
      {"plain", false, false, false, false, FILE_ATTRIBUTE_NORMAL},
      {"archive", false, false, false, true, FILE_ATTRIBUTE_ARCHIVE},
      {"all", true, true, true, true,
       FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
           FILE_ATTRIBUTE_ARCHIVE},
      {"hidden", false, true, false, false, FILE_ATTRIBUTE_HIDDEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileWriteOptions options;
    options.modifiedUnix = 1234567890;
    options.readOnly = c.readOnly;
    options.hidden = c.hidden;
    options.system = c.system;
    options.archive = c.archive;
    const WriteResult result = folder->WriteFile(c.name, Bytes("x"), options);
    EXPECT_EQ(result.status, WriteStatus::Written);
    EXPECT_TRUE(result.timeSet);
    EXPECT_TRUE(result.modeSet);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(::GetFileAttributesExW(ExtendedPath(root + "\\" + c.name).c_str(),
                                       GetFileExInfoStandard, &data));
    const DWORD ignored = UnderWine() ? FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL : 0;
    EXPECT_EQ(data.dwFileAttributes & ~ignored, c.attributes & ~ignored);
    EXPECT_EQ(win32::UnixFromFileTime(data.ftLastWriteTime), 1234567890);
  }
}

// Creates a reparse point at link leading to target: a directory symbolic link or a junction.
// False when the system made none (Wine 8 answers CreateSymbolicLinkW with success and makes
// nothing, and refuses FSCTL_SET_REPARSE_POINT).
bool MakeLink(const std::string& link, const std::string& target, bool junction) {
  const std::wstring linkPath = ExtendedPath(link);
  if (!junction) {
    ::CreateSymbolicLinkW(
        linkPath.c_str(), ExtendedPath(target).c_str(),
        SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  } else if (::CreateDirectoryW(linkPath.c_str(), nullptr)) {
    win32::UniqueHandle dir(
        ::CreateFileW(linkPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    // REPARSE_DATA_BUFFER of a mount point: tag, sizes, then the substitute name ("\??\"
    // form) and the print name, each ending in a null.
    const std::wstring substitute = L"\\??\\" + win32::Widen(target);
    const std::wstring print = win32::Widen(target);
    const auto substituteBytes = static_cast<WORD>(substitute.size() * 2);
    const auto printBytes = static_cast<WORD>(print.size() * 2);
    std::vector<std::uint8_t> buffer(16 + substituteBytes + printBytes + 4);
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    const WORD fields[] = {static_cast<WORD>(buffer.size() - 8),   0,         0, substituteBytes,
                           static_cast<WORD>(substituteBytes + 2), printBytes};
    std::memcpy(buffer.data(), &tag, 4);
    std::memcpy(buffer.data() + 4, fields, sizeof fields);
    std::memcpy(buffer.data() + 16, substitute.c_str(), substituteBytes + 2);
    std::memcpy(buffer.data() + 18 + substituteBytes, print.c_str(), printBytes + 2);
    DWORD returned = 0;
    ::DeviceIoControl(dir.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  }
  const DWORD attributes = ::GetFileAttributesW(linkPath.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

TEST_F(Win32SafeFolderTest, ReparsePointOnTheWayIsRefused) {
  ASSERT_TRUE(folder);
  int made = 0;
  for (const bool junction : {false, true}) {
    const std::string name = junction ? "junction" : "symlink";
    SCOPED_TRACE(name);
    if (!MakeLink(root + "\\" + name, outside, junction)) continue;
    ++made;
    EXPECT_EQ(folder->Probe(name + "\\x"), PathState::LinkOnTheWay);
    EXPECT_EQ(folder->EnsureFolders(name + "\\sub", nullptr), FolderStatus::LinkOnTheWay);
    EXPECT_EQ(folder->WriteFile(name + "\\x", Bytes("x"), {}).status, WriteStatus::LinkOnTheWay);
    PendingFile pending;
    EXPECT_EQ(folder->BeginFile(name + "\\y", &pending), WriteStatus::LinkOnTheWay);
    EXPECT_TRUE(NamesIn(outside).empty());
  }
  if (made == 0) {
    GTEST_SKIP() << "this system made neither a directory symbolic link nor a junction (Wine 8 "
                    "stubs CreateSymbolicLinkW and refuses FSCTL_SET_REPARSE_POINT)";
  }
}

TEST_F(Win32SafeFolderTest, NamesTheSystemWouldChangeNeverReachTheDisk) {
  ASSERT_TRUE(folder);
  for (const char* name :
       {"CON", "con.txt", "Nul .tar", "COM1", "lpt9.log", "COM\xC2\xB9", "conout$", "trailing.",
        "blank ", "a:stream", "C:x", "a*b", "a?b", "a<b", "a|b", "a\"b", "a/b", "tab\there"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(folder->WriteFile(name, Bytes("x"), {}).status, WriteStatus::Failed);
    EXPECT_EQ(folder->EnsureFolders(std::string(name) + "\\below", nullptr), FolderStatus::Failed);
    EXPECT_EQ(folder->Probe(name), PathState::Missing);
  }
  EXPECT_TRUE(NamesIn(root).empty());
  // Names that only look alike are files like any other.
  for (const char* name : {"COM10", "console", "nul-x", ".profile", " lead"}) {
    EXPECT_EQ(folder->WriteFile(name, Bytes("x"), {}).status, WriteStatus::Written) << name;
  }
  EXPECT_EQ(NamesIn(root).size(), 5u);
}

TEST_F(Win32SafeFolderTest, PathLongerThanMaxPathWorks) {
  ASSERT_TRUE(folder);
  const std::string level(100, 'l');
  const std::string relative = level + "\\" + level + "\\" + level;
  ASSERT_EQ(folder->EnsureFolders(relative, nullptr), FolderStatus::Ok);
  const std::string file = relative + "\\" + std::string(120, 'f');
  ASSERT_GT(folder->FullPath(file).size(), 400u);
  EXPECT_EQ(folder->WriteFile(file, Bytes("deep"), {}).status, WriteStatus::Written);
  EXPECT_EQ(ReadAll(folder->FullPath(file)), "deep");
}

TEST_F(Win32SafeFolderTest, UnfinishedFileLeavesNothing) {
  ASSERT_TRUE(folder);
  {
    PendingFile dropped;
    ASSERT_EQ(folder->BeginFile("dropped", &dropped), WriteStatus::Written);
    ASSERT_TRUE(dropped.Write(Bytes("partial")));
    EXPECT_EQ(NamesIn(root).size(), 1u);  // the hidden temporary file
    EXPECT_EQ(folder->Probe("dropped"), PathState::Missing);
  }
  EXPECT_TRUE(NamesIn(root).empty());
  // A failure after the attributes are set still removes the (read-only) temporary file.
  FileWriteOptions readOnly;
  readOnly.readOnly = true;
  for (const FileOp op : {FileOp::Write, FileOp::SetMode, FileOp::Close, FileOp::Rename}) {
    FaultOn fault(op);
    EXPECT_EQ(folder->WriteFile("failed", Bytes("content"), readOnly).status, WriteStatus::Failed)
        << static_cast<int>(op);
    EXPECT_TRUE(NamesIn(root).empty()) << static_cast<int>(op);
  }
}

// Windows names one file whatever the case of its letters: a name the run placed in a folder it
// made is known to exist under any case, so a second entry still meets the overwrite question.
TEST_F(Win32SafeFolderTest, NamesDifferingInCaseAloneAreOneFile) {
  ASSERT_TRUE(folder);
  ASSERT_EQ(folder->EnsureFolders("Made", nullptr), FolderStatus::Ok);
  ASSERT_EQ(folder->WriteFile("Made\\Read.Me", Bytes("one"), {}).status, WriteStatus::Written);
  EXPECT_EQ(folder->Probe("Made\\READ.ME"), PathState::Exists);
  EXPECT_EQ(folder->Probe("made\\READ.ME"), PathState::Exists);
  EXPECT_EQ(folder->Probe("MADE\\read.me"), PathState::Exists);
  EXPECT_EQ(folder->Probe("made\\other"), PathState::Missing);
  // The first name stays; the file now holds the second content.
  EXPECT_EQ(folder->WriteFile("made\\read.me", Bytes("two"), {}).status, WriteStatus::Written);
  EXPECT_EQ(NamesIn(root + "\\Made"), std::vector<std::string>{"Read.Me"});
  EXPECT_EQ(ReadAll(root + "\\Made\\Read.Me"), "two");
}

// What another program puts at a name while the file is written meets the rules of a
// replacement when the file is put in place: a file is replaced, a read-only file or a folder
// stays and the write fails.
TEST_F(Win32SafeFolderTest, NameTakenWhileWritingIsReplacedByTheRules) {
  ASSERT_TRUE(folder);
  struct Case {
    const char* name;
    DWORD attributes;  // of the file put there; 0: a folder
    WriteStatus status;
  };
  for (const Case& c : {Case{"file", FILE_ATTRIBUTE_NORMAL, WriteStatus::Written},
                        Case{"read-only", FILE_ATTRIBUTE_READONLY, WriteStatus::Failed},
                        Case{"folder", 0, WriteStatus::Failed}}) {
    SCOPED_TRACE(c.name);
    PendingFile file;
    ASSERT_EQ(folder->BeginFile(c.name, &file), WriteStatus::Written);
    ASSERT_TRUE(file.Write(Bytes("new")));
    const std::wstring path = ExtendedPath(root + "\\" + c.name);
    if (c.attributes == 0) {
      ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr));
    } else {
      win32::UniqueHandle other(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                              c.attributes, nullptr));
      DWORD written = 0;
      ASSERT_TRUE(::WriteFile(other.get(), "other", 5, &written, nullptr));
    }
    EXPECT_EQ(file.Commit({}).status, c.status);
    if (c.attributes != 0) {
      EXPECT_EQ(ReadAll(root + "\\" + c.name), c.status == WriteStatus::Written ? "new" : "other");
    }
  }
  EXPECT_EQ(NamesIn(root), (std::vector<std::string>{"file", "folder", "read-only"}));
}

// A level held by the run cannot be renamed or removed by anyone until the run lets it go.
TEST_F(Win32SafeFolderTest, HeldLevelCannotBeMovedAway) {
  ASSERT_TRUE(folder);
  ASSERT_EQ(folder->EnsureFolders("held", nullptr), FolderStatus::Ok);
  ASSERT_EQ(folder->WriteFile("held\\x", Bytes("x"), {}).status, WriteStatus::Written);
  const std::wstring held = ExtendedPath(root + "\\held");
  const std::wstring moved = ExtendedPath(root + "\\moved");
  EXPECT_FALSE(::MoveFileExW(held.c_str(), moved.c_str(), 0));
  EXPECT_FALSE(::MoveFileExW(ExtendedPath(root).c_str(), ExtendedPath(base + "\\r2").c_str(), 0));
  folder.reset();
  EXPECT_TRUE(::MoveFileExW(held.c_str(), moved.c_str(), 0));
}

}  // namespace
}  // namespace tovask::platform
