#include "platform/temporary_folders.h"

#include <errno.h>
#include <windows.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/file_handle.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/temporary_names.h"
#include "platform/win32/win32_util.h"

namespace tovask::platform {
namespace {

using win32::ExtendedPath;
using win32::Injected;
using win32::kShareAll;
using win32::UniqueHandle;

// Windows has no lock on a folder; share modes stand in. A hold opens the folder with delete
// access and shares everything, so the program's own RemoveTree still removes the folder while
// it is held (as on POSIX, where the lock stops no removal), but every open that refuses to
// share deletion fails while the hold lasts. A claim is such an open: it succeeds only on a
// folder nobody holds or claims, and while it lasts nobody can hold, claim or remove the
// folder but through the claim itself. The system closes the handles of a process that ends
// in any way, so a folder of a killed program can be claimed.
constexpr DWORD kFolderFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

UniqueHandle OpenHold(const std::string& path) {
  return UniqueHandle(::CreateFileW(ExtendedPath(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                    kShareAll, nullptr, OPEN_EXISTING, kFolderFlags, nullptr));
}

// A folder opened to be emptied and removed through the handle. share is kShareAll for a
// removal, or without FILE_SHARE_DELETE for a claim.
UniqueHandle OpenToRemove(const std::string& path, DWORD share) {
  return UniqueHandle(::CreateFileW(
      ExtendedPath(path).c_str(),
      FILE_LIST_DIRECTORY | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
      share, nullptr, OPEN_EXISTING, kFolderFlags, nullptr));
}

bool Missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Removes the folder path open at handle with everything in it: each name by RemoveTree, then
// the folder itself by marking the handle for deletion, which takes effect when it closes.
// Removing through the handle, rather than by RemoveDirectoryW with its own share modes, works
// beside a hold and under a claim alike. Fault hooks as RemoveTree.
bool RemoveOpenFolder(const std::string& path, HANDLE handle, DWORD attributes) {
  // A read-only folder refuses its removal: it is given its permission back first.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 && !Injected(FileOp::SetMode, path)) {
    (void)win32::SetReadOnlyAttribute(handle, false);
  }
  bool contentsRemoved = true;
  if (!Injected(FileOp::ReadFolder, path)) {
    // What cannot be listed shows as the folder's own removal failing.
    for (const std::string& name :
         win32::NamesInFolder(handle).value_or(std::vector<std::string>())) {
      contentsRemoved = RemoveTree(JoinPath(path, name)) && contentsRemoved;
    }
  }
  if (Injected(FileOp::Remove, path)) return false;
  // With POSIX semantics (Windows 10 from 1709, NTFS) the name goes at once, also while a
  // hold lasts; elsewhere the folder goes when the last handle of it closes.
  constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
  constexpr DWORD kDeletePosix = 0x1 | 0x2;  // FILE_DISPOSITION_FLAG_DELETE, _POSIX_SEMANTICS
  DWORD flags = kDeletePosix;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!::SetFileInformationByHandle(handle, kFileDispositionInfoEx, &flags, sizeof flags) &&
      !::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition)) {
    (void)win32::SetErrnoFromWin32(::GetLastError());
    return false;
  }
  return contentsRemoved;
}

}  // namespace

std::string TemporaryFilesFolder() {
  // The system's choice: TMP, TEMP or USERPROFILE, else the Windows folder's Temp.
  std::wstring buffer(MAX_PATH + 1, L'\0');
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length > 0 && length < buffer.size()) {
    buffer.resize(length);
    std::string folder = win32::PlainPath(buffer);
    folder.resize(WithoutClosingSeparators(folder).size());
    if (folder.size() == 2 && folder[1] == ':') folder += kSeparator;  // a drive's root
    if (IsAbsolutePath(folder)) return folder;
  }
  buffer.assign(MAX_PATH + 1, L'\0');
  const UINT windows = ::GetSystemWindowsDirectoryW(buffer.data(), MAX_PATH + 1);
  if (windows == 0 || windows > MAX_PATH) return "C:\\Windows\\Temp";
  buffer.resize(windows);
  return JoinPath(win32::PlainPath(buffer), "Temp");
}

struct HeldFolder::Hold {
  UniqueHandle handle;
};

std::optional<HeldFolder> CreateHeldFolder(const std::string& parent, std::string_view prefix) {
  if (Injected(FileOp::CreateFolder, parent)) return std::nullopt;
  // The folder is made with the default access list, which it takes from its parent: the
  // user's own temporary folder admits its owner, the system and administrators only, so no
  // other user can list or enter it. A name in use is passed by; a folder another program's
  // RemoveUnheldFolders claims or removes before it is held is left to it, and a new one made.
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string path = JoinPath(parent, std::string(prefix) + win32::RandomSuffix());
    if (!::CreateDirectoryW(ExtendedPath(path).c_str(), nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_ALREADY_EXISTS) continue;
      (void)win32::SetErrnoFromWin32(error);
      return std::nullopt;
    }
    UniqueHandle handle = OpenHold(path);
    if (handle.valid()) {
      return HeldFolder(std::make_shared<HeldFolder::Hold>(HeldFolder::Hold{std::move(handle)}),
                        std::move(path));
    }
  }
  errno = EBUSY;
  return std::nullopt;
}

int RemoveUnheldFolders(const std::string& parent, std::string_view prefix) {
  int removed = 0;
  for (const std::string& path : TemporaryPathsIn(parent, prefix)) {
    const DWORD attributes = ::GetFileAttributesW(ExtendedPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      continue;
    }
    // Held folders refuse the claim, and so do another user's, whose access list grants
    // this user no deletion. The folder goes when the claim closes.
    const UniqueHandle claim = OpenToRemove(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (claim.valid() && RemoveOpenFolder(path, claim.get(), attributes)) ++removed;
  }
  return removed;
}

bool CreatePrivateFolder(const std::string& path) {
  if (Injected(FileOp::CreateFolder, path)) return false;
  // Private by the access list it inherits (CreateHeldFolder says why that suffices).
  if (::CreateDirectoryW(ExtendedPath(path).c_str(), nullptr)) return true;
  (void)win32::SetErrnoFromWin32(::GetLastError());
  return false;
}

bool RemoveTree(const std::string& path) {
  const std::wstring wide = ExtendedPath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    (void)win32::SetErrnoFromWin32(error);
    return Missing(error);
  }
  const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A link, to a folder or a file, and a junction are removed themselves, never entered.
  if (!isFolder || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    if (Injected(FileOp::Remove, path)) return false;
    const bool gone = isFolder ? ::RemoveDirectoryW(wide.c_str()) != 0
                               : win32::DeleteEvenReadOnly(wide, attributes);
    if (gone) return true;
    const DWORD error = ::GetLastError();
    (void)win32::SetErrnoFromWin32(error);
    return Missing(error);
  }
  const UniqueHandle folder = OpenToRemove(path, kShareAll);
  if (!folder.valid()) {
    const DWORD error = ::GetLastError();
    (void)win32::SetErrnoFromWin32(error);
    return Missing(error);
  }
  return RemoveOpenFolder(path, folder.get(), attributes);
}

}  // namespace tovask::platform
