#include "platform/files.h"

#include <errno.h>
#include <windows.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/win32/win32_util.h"

namespace tovask::platform {
namespace {

using win32::ExtendedPath;
using win32::Injected;
using win32::kShareAll;
using win32::UniqueHandle;

// The file or folder path names, links followed, opened to read its attributes and, with
// FILE_WRITE_ATTRIBUTES in access, to change them.
UniqueHandle OpenFollowing(const std::string& path, DWORD access) {
  return UniqueHandle(::CreateFileW(ExtendedPath(path).c_str(), access, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::int64_t Steps(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

// A string the system fills and tells the needed length of (GetCurrentDirectoryW and the
// like): call(buffer, size) answers the characters written, or the size needed when the
// buffer is too small, or 0 on failure.
template <typename Call>
std::wstring SystemString(Call call) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int round = 0; round < 8; ++round) {
    const DWORD length = call(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(std::max<std::size_t>(length, buffer.size() * 2));
  }
  return {};
}

}  // namespace

std::string ExecutableDirectory() {
  const std::string exe = ExecutablePath();
  return exe.empty() ? "" : ParentFolder(exe);
}

std::string ExecutablePath() {
  // GetModuleFileNameW cuts the path to the buffer and answers the buffer's size then.
  std::wstring buffer(MAX_PATH, L'\0');
  while (buffer.size() <= 32768) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return "";
    if (length < buffer.size()) {
      buffer.resize(length);
      return win32::PlainPath(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
  return "";
}

std::string UserConfigDirectory() {
  // The roaming application data folder of the user, which the system names in APPDATA for
  // every program it starts.
  const std::optional<std::string> appData = win32::EnvironmentVariable(L"APPDATA");
  if (!appData || !IsAbsolutePath(*appData)) return "";
  return JoinPath(WithoutClosingSeparators(*appData), "tovask");
}

std::string CurrentDirectory() {
  const std::wstring folder = SystemString(
      [](wchar_t* buffer, DWORD size) { return ::GetCurrentDirectoryW(size, buffer); });
  if (folder.empty()) return "";
  std::string path = win32::PlainPath(folder);
  path.resize(WithoutClosingSeparators(path).size());
  // A drive's root keeps its separator: "C:" alone names the drive's current folder.
  if (path.size() == 2 && path[1] == ':') path += kSeparator;
  return path;
}

std::optional<FileInfo> StatPath(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA own{};
  if (!::GetFileAttributesExW(ExtendedPath(path).c_str(), GetFileExInfoStandard, &own)) {
    (void)win32::SetErrnoFromWin32(::GetLastError());
    return std::nullopt;
  }
  const UniqueHandle handle = OpenFollowing(path, FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION st{};
  if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &st)) {
    (void)win32::SetErrnoFromWin32(::GetLastError());
    return std::nullopt;
  }
  const DWORD attributes = st.dwFileAttributes;
  FileInfo info;
  info.isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.isRegular = !info.isDirectory && (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
  info.isLink = (own.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  info.ownerWritable = (attributes & FILE_ATTRIBUTE_READONLY) == 0;
  // Read-only is the one permission Windows keeps; a folder stands open to search as well.
  const unsigned all = info.isDirectory ? 0777u : 0666u;
  info.permissions = info.ownerWritable ? all : (all & ~0222u);
  info.size = (static_cast<std::uint64_t>(st.nFileSizeHigh) << 32) | st.nFileSizeLow;
  if (info.isDirectory) info.size = 0;
  info.modifiedUnix = win32::UnixFromFileTime(st.ftLastWriteTime);
  info.device = st.dwVolumeSerialNumber;
  info.inode = (static_cast<std::uint64_t>(st.nFileIndexHigh) << 32) | st.nFileIndexLow;
  info.attributes.readOnly = !info.ownerWritable;
  info.attributes.hidden = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  info.attributes.system = (attributes & FILE_ATTRIBUTE_SYSTEM) != 0;
  info.attributes.archive = (attributes & FILE_ATTRIBUTE_ARCHIVE) != 0;
  return info;
}

unsigned CreationMask() {
  // Windows takes no permission bits away from a new file: what it may do is the folder's
  // access list's business.
  return 0;
}

namespace {

// What path names, links followed: its attributes, or INVALID_FILE_ATTRIBUTES.
DWORD FollowedAttributes(const std::string& path) {
  const DWORD own = ::GetFileAttributesW(ExtendedPath(path).c_str());
  if (own == INVALID_FILE_ATTRIBUTES || (own & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return own;
  const UniqueHandle handle = OpenFollowing(path, FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION st{};
  if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &st)) {
    return INVALID_FILE_ATTRIBUTES;
  }
  return st.dwFileAttributes;
}

}  // namespace

bool FileExists(const std::string& path) {
  const DWORD attributes = FollowedAttributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FolderExists(const std::string& path) {
  const DWORD attributes = FollowedAttributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool PathExists(const std::string& path) {
  return ::GetFileAttributesW(ExtendedPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// Opens path for reading from start to end when it is a regular file (its size in *size), with
// the faults of OpenRead and Read; an invalid handle otherwise (errno EISDIR for a folder,
// EINVAL for a device or pipe). The open shares everything, so a file that another program
// writes or replaces meanwhile can still be read.
UniqueHandle OpenRegularForRead(const std::string& path, std::uint64_t* size) {
  if (Injected(FileOp::OpenRead, path)) return {};
  UniqueHandle file(::CreateFileW(ExtendedPath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) {
    (void)win32::SetErrnoFromWin32(::GetLastError());
    // A folder cannot be opened so (no backup semantics): say what it is.
    if (errno == EACCES && FolderExists(path)) errno = EISDIR;
    return {};
  }
  LARGE_INTEGER length{};
  if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileSizeEx(file.get(), &length)) {
    errno = EINVAL;
    return {};
  }
  *size = static_cast<std::uint64_t>(length.QuadPart);
  if (Injected(FileOp::Read, path)) return {};
  return file;
}

// Reads up to count bytes at the handle's position; fewer only at the end of the file.
std::optional<std::size_t> ReadFully(HANDLE handle, std::uint8_t* buffer, std::size_t count) {
  std::size_t filled = 0;
  while (filled < count) {
    const auto chunk = static_cast<DWORD>(std::min(count - filled, std::size_t{1} << 30));
    DWORD got = 0;
    if (!::ReadFile(handle, buffer + filled, chunk, &got, nullptr)) {
      (void)win32::SetErrnoFromWin32(::GetLastError());
      return std::nullopt;
    }
    if (got == 0) break;
    filled += got;
  }
  return filled;
}

}  // namespace

std::optional<std::size_t> ReadFileInto(const std::string& path, Bytes& buffer,
                                        std::size_t sizeHint) {
  std::uint64_t size = 0;
  const UniqueHandle file = OpenRegularForRead(path, &size);
  if (!file.valid()) return std::nullopt;
  try {
    // One byte past the expected length lets the end be seen without a second growth; the
    // file may still grow or shrink while it is read.
    const std::size_t first = std::max<std::size_t>(sizeHint, static_cast<std::size_t>(size)) + 1;
    if (buffer.size() < first) buffer.resize(first);
    std::size_t filled = 0;
    for (;;) {
      if (filled == buffer.size()) buffer.resize(buffer.size() * 2);
      const std::optional<std::size_t> got =
          ReadFully(file.get(), buffer.data() + filled, buffer.size() - filled);
      if (!got) return std::nullopt;
      filled += *got;
      if (filled < buffer.size()) return filled;
    }
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return std::nullopt;
  } catch (const std::length_error&) {
    errno = EFBIG;
    return std::nullopt;
  }
}

std::optional<std::uint64_t> ReadFileInPieces(const std::string& path, Bytes& buffer,
                                              std::size_t pieceSize,
                                              const std::function<bool(ByteView piece)>& take) {
  std::uint64_t size = 0;
  const UniqueHandle file = OpenRegularForRead(path, &size);
  if (!file.valid()) return std::nullopt;
  pieceSize = std::max<std::size_t>(pieceSize, 1);
  try {
    if (buffer.size() < pieceSize) buffer.resize(pieceSize);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return std::nullopt;
  }
  std::uint64_t total = 0;
  for (;;) {
    // A piece is filled whole where the file allows.
    const std::optional<std::size_t> filled = ReadFully(file.get(), buffer.data(), pieceSize);
    if (!filled) return std::nullopt;
    if (*filled == 0) return total;
    total += *filled;
    if (!take(ByteView(buffer.data(), *filled))) return total;
    if (*filled < pieceSize) return total;
  }
}

bool CreateFolder(const std::string& path) {
  if (Injected(FileOp::CreateFolder, path)) return false;
  if (::CreateDirectoryW(ExtendedPath(path).c_str(), nullptr)) return true;
  const int saved = win32::SetErrnoFromWin32(::GetLastError());
  if (saved == EEXIST && FolderExists(path)) return true;
  errno = saved;
  return false;
}

bool RemoveFile(const std::string& path) {
  if (Injected(FileOp::Remove, path)) return false;
  const std::wstring wide = ExtendedPath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    (void)win32::SetErrnoFromWin32(error);
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    // A link to a folder (a junction too) is a name like a file's and goes as one; a folder
    // is no file.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && ::RemoveDirectoryW(wide.c_str())) {
      return true;
    }
    errno = EISDIR;
    return false;
  }
  // A read-only file goes like any other, as unlink removes it.
  if (win32::DeleteEvenReadOnly(wide, attributes)) return true;
  const DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
  (void)win32::SetErrnoFromWin32(error);
  return false;
}

bool SetModifiedTime(const std::string& path, std::int64_t unixSeconds) {
  if (Injected(FileOp::SetTime, path)) return false;
  const UniqueHandle handle = OpenFollowing(path, FILE_WRITE_ATTRIBUTES);
  const FILETIME time = win32::FileTimeFromUnix(unixSeconds);
  // Null times stay as they are: the access time is left alone.
  if (handle.valid() && ::SetFileTime(handle.get(), nullptr, nullptr, &time)) return true;
  (void)win32::SetErrnoFromWin32(::GetLastError());
  return false;
}

bool SetReadOnly(const std::string& path, bool readOnly) {
  if (Injected(FileOp::SetMode, path)) return false;
  const UniqueHandle handle = OpenFollowing(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
  if (handle.valid() && win32::SetReadOnlyAttribute(handle.get(), readOnly)) return true;
  (void)win32::SetErrnoFromWin32(::GetLastError());
  return false;
}

std::optional<std::vector<std::string>> ListFolder(const std::string& path) {
  if (Injected(FileOp::ReadFolder, path)) return std::nullopt;
  const UniqueHandle folder = OpenFollowing(path, FILE_LIST_DIRECTORY | SYNCHRONIZE);
  try {
    std::optional<std::vector<std::string>> names;
    if (folder.valid()) names = win32::NamesInFolder(folder.get());
    if (!names) {
      (void)win32::SetErrnoFromWin32(::GetLastError());
      return std::nullopt;  // a folder read part-way is not a listing
    }
    // The order the system gives is its own (by name on NTFS, as made on FAT); std::string
    // compares bytewise, which is the UTF-8 order of the names.
    std::sort(names->begin(), names->end());
    return names;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return std::nullopt;
  }
}

std::optional<FileStamp> StampFile(const std::string& path) {
  const UniqueHandle handle = OpenFollowing(path, FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION st{};
  FILE_BASIC_INFO times{};
  if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &st) ||
      !::GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &times, sizeof times)) {
    (void)win32::SetErrnoFromWin32(::GetLastError());
    return std::nullopt;
  }
  if ((st.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.device = st.dwVolumeSerialNumber;
  stamp.inode = (static_cast<std::uint64_t>(st.nFileIndexHigh) << 32) | st.nFileIndexLow;
  stamp.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(st.nFileSizeHigh) << 32) |
                                         st.nFileSizeLow);
  stamp.modifiedNanoseconds = win32::UnixNanosecondsFromFileTime(Steps(st.ftLastWriteTime));
  // The change time, which no program sets back as it can the last-write time.
  stamp.changedNanoseconds = win32::UnixNanosecondsFromFileTime(times.ChangeTime.QuadPart);
  return stamp;
}

}  // namespace tovask::platform
