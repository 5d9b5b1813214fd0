#include "platform/file_handle.h"

#include <errno.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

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

// ReadFile and WriteFile take a DWORD count; transfers go in pieces of at most this.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// The class of the POSIX-semantics rename, which the headers name only for some target
// versions.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// The reparse record of a symbolic link (REPARSE_DATA_BUFFER, declared only in the driver
// kit's headers): the header, then two names inside PathBuffer by byte offset and length.
struct SymbolicLinkRecord {
  ULONG ReparseTag;
  USHORT ReparseDataLength;
  USHORT Reserved;
  USHORT SubstituteNameOffset;
  USHORT SubstituteNameLength;
  USHORT PrintNameOffset;
  USHORT PrintNameLength;
  ULONG Flags;
  WCHAR PathBuffer[1];
};

HANDLE HandleOf(int fd) { return LongToHandle(fd); }
int ValueOf(HANDLE handle) { return HandleToLong(handle); }

// errno from the thread's last error; false, for the failure paths to return.
bool Fail() {
  (void)win32::SetErrnoFromWin32(::GetLastError());
  return false;
}

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xffffffffU);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// Reads up to count bytes at offset; fewer only at the end of the file. The handle's file
// pointer moves, and nothing here depends on it.
std::optional<std::size_t> ReadAtOffset(HANDLE handle, std::uint64_t offset, std::uint8_t* buffer,
                                        std::size_t count) {
  std::size_t filled = 0;
  while (filled < count) {
    OVERLAPPED at = At(offset + filled);
    DWORD got = 0;
    const auto chunk = static_cast<DWORD>(std::min(count - filled, kMaxTransfer));
    if (!::ReadFile(handle, buffer + filled, chunk, &got, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      (void)Fail();
      return std::nullopt;
    }
    if (got == 0) break;
    filled += got;
  }
  return filled;
}

// Writes every byte at offset. A write that makes no progress counts as a full disk.
bool WriteAllAt(HANDLE handle, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    OVERLAPPED at = At(offset);
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min(size, kMaxTransfer));
    if (!::WriteFile(handle, data, chunk, &written, &at)) return Fail();
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    data += written;
    size -= written;
    offset += written;
  }
  return true;
}

// Copies length bytes at offset of in to outOffset of out; false on an error or when in ends
// early (errno EIO). Windows has no copy between two open files inside the kernel for every
// file system, so the bytes pass through a buffer.
bool CopyBytes(HANDLE in, std::uint64_t offset, HANDLE out, std::uint64_t outOffset,
               std::uint64_t length) {
  constexpr std::uint64_t kBufferSize = std::uint64_t{1} << 20;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(length, kBufferSize)));
  while (length > 0) {
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
    const std::optional<std::size_t> got = ReadAtOffset(in, offset, buffer.data(), chunk);
    if (!got) return false;
    if (*got == 0) {
      errno = EIO;
      return false;
    }
    if (!WriteAllAt(out, outOffset, buffer.data(), *got)) return false;
    offset += *got;
    outOffset += *got;
    length -= *got;
  }
  return true;
}

// Renames source to target (ExtendedPath forms) through a handle of source with POSIX
// semantics: a file that others hold open (sharing deletion, as every open of this layer does)
// is replaced all the same, and a read-only one too, as rename does on POSIX. Windows 10 from
// 1709 does so on NTFS. False with the last error set when refused; *unsupported then tells
// that the system or file system does not know the request.
bool RenameWithPosixSemantics(const std::wstring& source, const std::wstring& target, bool replace,
                              bool* unsupported) {
  *unsupported = false;
  const UniqueHandle handle(
      ::CreateFileW(source.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return false;
  const std::size_t nameBytes = target.size() * sizeof(wchar_t);
  const std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(wchar_t);
  // Kept in 8-byte words: the record holds a handle.
  std::vector<std::uint64_t> record((size + 7) / 8, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(record.data());
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, target.data(), nameBytes);
  // Replacing a read-only file needs a flag of 1809; before it the flag is refused and the
  // rename goes without, which then refuses read-only targets only.
  constexpr DWORD kIgnoreReadOnly = 0x40;  // FILE_RENAME_FLAG_IGNORE_READONLY_ATTRIBUTE
  const DWORD flags =
      FILE_RENAME_FLAG_POSIX_SEMANTICS | (replace ? FILE_RENAME_FLAG_REPLACE_IF_EXISTS : 0);
  for (const DWORD extra : {kIgnoreReadOnly, DWORD{0}}) {
    info->Flags = flags | extra;
    if (::SetFileInformationByHandle(handle.get(), kFileRenameInfoEx, info,
                                     static_cast<DWORD>(size))) {
      return true;
    }
    const DWORD error = ::GetLastError();
    *unsupported = error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
                   error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
    if (!*unsupported) return false;
  }
  return false;
}

// Renames from to to, replacing a file there when replace is set, as rename does on POSIX.
// Where the POSIX-semantics rename is missing (older systems, FAT, some network shares, Wine),
// MoveFileExW, written through, does what it can. It refuses a read-only target, which is made
// writable for the moment of the rename, and a target that others hold open, which is first
// renamed aside to a hidden name of the kind RemoveStaleTemporaries clears away and is removed
// once its last holder closes it; that way leaves a moment without a file at to. False with
// the last error set.
bool MoveOnto(const std::string& from, const std::string& to, bool replace) {
  const std::wstring source = ExtendedPath(from);
  const std::wstring target = ExtendedPath(to);
  bool unsupported = false;
  if (RenameWithPosixSemantics(source, target, replace, &unsupported)) return true;
  if (!unsupported) return false;
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (::MoveFileExW(source.c_str(), target.c_str(), flags)) return true;
  if (!replace || ::GetLastError() != ERROR_ACCESS_DENIED) return false;
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    (void)::SetFileAttributesW(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (::MoveFileExW(source.c_str(), target.c_str(), flags)) return true;
    (void)::SetFileAttributesW(target.c_str(), attributes);
  }
  const std::string asideName = std::string(".")
                                    .append(TemporaryNameBase(LastLevel(to)))
                                    .append("-")
                                    .append(win32::RandomSuffix());
  const std::wstring aside = ExtendedPath(JoinPath(ParentFolder(to), asideName));
  if (!::MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) return false;
  if (!::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = ::GetLastError();
    (void)::MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
    ::SetLastError(error);
    return false;
  }
  (void)::SetFileAttributesW(aside.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
  (void)win32::DeleteEvenReadOnly(aside, attributes | FILE_ATTRIBUTE_HIDDEN);
  return true;
}

// The text of the symbolic link at path and whether it is relative to the link's folder;
// nullopt when path is no symbolic link (a junction, another reparse point, or none).
struct LinkText {
  std::string text;
  bool relative = false;
};
std::optional<LinkText> ReadSymbolicLink(const std::string& path) {
  const UniqueHandle handle(::CreateFileW(
      ExtendedPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return std::nullopt;
  // The largest reparse record, in words for the alignment of its fields.
  std::vector<std::uint32_t> record(MAXIMUM_REPARSE_DATA_BUFFER_SIZE / 4);
  DWORD size = 0;
  if (!::DeviceIoControl(handle.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, record.data(),
                         static_cast<DWORD>(record.size() * 4), &size, nullptr)) {
    return std::nullopt;
  }
  const auto& link = *reinterpret_cast<const SymbolicLinkRecord*>(record.data());
  constexpr std::size_t kNamesStart = offsetof(SymbolicLinkRecord, PathBuffer);
  if (size < kNamesStart || link.ReparseTag != IO_REPARSE_TAG_SYMLINK) return std::nullopt;
  const wchar_t* names = link.PathBuffer;
  const std::size_t end = size - kNamesStart;
  const auto name = [&](USHORT offset, USHORT length) -> std::wstring_view {
    if (std::size_t{offset} + length > end) return {};
    return {names + offset / sizeof(wchar_t), length / sizeof(wchar_t)};
  };
  LinkText result;
  result.relative = (link.Flags & SYMLINK_FLAG_RELATIVE) != 0;
  // The print name is the path as the link's maker wrote it ("C:\a"); the substitute name is
  // the system's form ("\??\C:\a"), the one every link has.
  std::wstring_view text = name(link.PrintNameOffset, link.PrintNameLength);
  if (text.empty() || result.relative) {
    text = name(link.SubstituteNameOffset, link.SubstituteNameLength);
    if (!result.relative && text.starts_with(LR"(\??\)")) {
      std::wstring plain = LR"(\\?\)" + std::wstring(text.substr(4));
      result.text = win32::PlainPath(plain);
      return result;
    }
  }
  result.text = win32::PlainPath(text);
  return result;
}

}  // namespace

File::~File() {
  if (fd_ >= 0) ::CloseHandle(HandleOf(fd_));
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      position_(std::exchange(other.position_, 0)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::CloseHandle(HandleOf(fd_));
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    position_ = std::exchange(other.position_, 0);
  }
  return *this;
}

std::optional<File> File::OpenLocked(const std::string& path, LockKind kind, OpenFailure* why) {
  OpenFailure ignored{};
  OpenFailure& failure = why != nullptr ? *why : ignored;
  failure = OpenFailure::Other;
  if (Injected(FileOp::OpenRead, path)) return std::nullopt;
  const std::wstring wide = ExtendedPath(path);
  // Each round opens the file the path names now. The open shares reading, writing and
  // deletion, so a writer can rename its new file over the path while readers hold the old
  // one; a writer that did so between our open and our lock makes the round start over with
  // the new file, and a path that keeps changing under us counts as busy.
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    UniqueHandle handle(::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        failure = OpenFailure::Missing;
      } else if (error == ERROR_SHARING_VIOLATION) {
        failure = OpenFailure::Busy;  // another program opened it refusing readers
      }
      (void)win32::SetErrnoFromWin32(error);
      // A folder cannot be opened so (no backup semantics): say what it is.
      if (error == ERROR_ACCESS_DENIED && FolderExists(path)) errno = EISDIR;
      return std::nullopt;
    }
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK) {
      errno = EINVAL;
      return std::nullopt;
    }
    if (Injected(FileOp::Lock, path)) return std::nullopt;
    if (!win32::LockWholeFile(handle.get(), kind)) {
      if (::GetLastError() == ERROR_LOCK_VIOLATION) failure = OpenFailure::Busy;
      (void)Fail();
      return std::nullopt;
    }
    const std::optional<win32::FileId> opened = win32::IdOfHandle(handle.get());
    if (!opened) {
      (void)Fail();
      return std::nullopt;
    }
    if (win32::IdOfPath(path) == opened) return File(ValueOf(handle.Release()), path);
    // Replaced (or removed) meanwhile: the handle goes, and the next round goes by what the
    // path names now.
  }
  failure = OpenFailure::Busy;
  errno = EWOULDBLOCK;
  return std::nullopt;
}

std::optional<File> File::CreateTemporary(const std::string& folder, std::string_view baseName,
                                          std::string* createdPath) {
  if (Injected(FileOp::CreateTemp, folder)) return std::nullopt;
  const std::string prefix = std::string(".").append(TemporaryNameBase(baseName)).append("-");
  // A name in use is passed by (CREATE_NEW never opens an existing file). Another writer
  // cleaning up leftovers in this folder (RemoveStaleTemporaries) may take the new file for
  // one in the moment before it is locked, and remove it; then a new name is drawn, so the
  // file written is never one that no longer has a name.
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string name = JoinPath(folder, prefix + win32::RandomSuffix());
    // Deletion is shared so that the finished file can be renamed while still open; a hidden
    // file is the counterpart of a name that starts with ".".
    UniqueHandle handle(::CreateFileW(ExtendedPath(name).c_str(),
                                      GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!handle.valid()) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      (void)win32::SetErrnoFromWin32(error);
      return std::nullopt;
    }
    const bool injected = Injected(FileOp::Lock, name);
    if (injected || !win32::LockWholeFile(handle.get(), LockKind::Exclusive)) {
      const int saved = injected ? errno : win32::SetErrnoFromWin32(::GetLastError());
      handle.Reset();
      (void)::DeleteFileW(ExtendedPath(name).c_str());
      errno = saved;
      return std::nullopt;
    }
    const std::optional<win32::FileId> opened = win32::IdOfHandle(handle.get());
    if (opened && win32::IdOfPath(name) == opened) {
      if (createdPath != nullptr) *createdPath = name;
      return File(ValueOf(handle.Release()), std::move(name));
    }
  }
  errno = EBUSY;
  return std::nullopt;
}

std::optional<File> File::CreateScratch(const std::string& folder) {
  if (Injected(FileOp::CreateTemp, folder)) return std::nullopt;
  // Windows cannot make a file without a name; the system deletes this one when its only
  // handle closes, which a crash does too. No other open is allowed meanwhile.
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::string name = JoinPath(folder, ".tovask-scratch-" + win32::RandomSuffix());
    HANDLE handle = ::CreateFileW(
        ExtendedPath(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return File(ValueOf(handle), JoinPath(folder, "(scratch)"));
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      (void)win32::SetErrnoFromWin32(error);
      return std::nullopt;
    }
  }
  errno = EEXIST;
  return std::nullopt;
}

std::optional<std::uint64_t> File::Size() const {
  LARGE_INTEGER size{};
  if (fd_ < 0 || !::GetFileSizeEx(HandleOf(fd_), &size) || size.QuadPart < 0) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

bool File::Seek(std::uint64_t position) {
  if (Injected(FileOp::Seek, path_)) return false;
  if (fd_ < 0 || position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    errno = EINVAL;
    return false;
  }
  position_ = position;
  return true;
}

std::optional<std::size_t> File::ReadAt(std::uint64_t position, std::uint8_t* buffer,
                                        std::size_t count) const {
  if (Injected(FileOp::Read, path_)) return std::nullopt;
  if (fd_ < 0) {
    errno = EBADF;
    return std::nullopt;
  }
  // Reads at an offset of a handle opened for synchronous use; the system takes them one at
  // a time per handle, so threads sharing the file are correct, not parallel.
  return ReadAtOffset(HandleOf(fd_), position, buffer, count);
}

std::optional<Bytes> File::Read(std::size_t count) {
  if (Injected(FileOp::Read, path_)) return std::nullopt;
  if (fd_ < 0) {
    errno = EBADF;
    return std::nullopt;
  }
  try {
    // The buffer grows with the bytes actually read, so a count taken from a damaged record
    // never allocates more than the file holds (plus one growth step).
    constexpr std::size_t kFirstChunk = std::size_t{1} << 20;
    Bytes buffer(std::min(count, kFirstChunk));
    std::size_t filled = 0;
    while (filled < count) {
      if (filled == buffer.size()) buffer.resize(std::min(count, buffer.size() * 2));
      const std::optional<std::size_t> got = ReadAtOffset(
          HandleOf(fd_), position_ + filled, buffer.data() + filled, buffer.size() - filled);
      if (!got) return std::nullopt;
      filled += *got;
      if (filled < buffer.size()) break;  // end of file
    }
    buffer.resize(filled);
    position_ += filled;
    return buffer;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return std::nullopt;
  }
}

bool File::Write(ByteView bytes) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  const HANDLE handle = HandleOf(fd_);
  if (const int fault = InjectedFault(FileOp::Write, path_); fault != 0) {
    // A disk that fills up takes part of the data before it refuses the rest.
    const std::size_t half = bytes.size() / 2;
    if (WriteAllAt(handle, position_, bytes.data(), half)) position_ += half;
    errno = fault;
    return false;
  }
  if (!WriteAllAt(handle, position_, bytes.data(), bytes.size())) return false;
  position_ += bytes.size();
  return true;
}

bool File::CopyFrom(const File& from, std::uint64_t position, std::uint64_t length) {
  if (Injected(FileOp::Read, from.path_)) return false;
  if (fd_ < 0 || from.fd_ < 0) {
    errno = EBADF;
    return false;
  }
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (position > kMax || length > kMax - position) {
    errno = EINVAL;
    return false;
  }
  if (const int fault = InjectedFault(FileOp::Write, path_); fault != 0) {
    const std::uint64_t half = length / 2;
    if (CopyBytes(HandleOf(from.fd_), position, HandleOf(fd_), position_, half)) position_ += half;
    errno = fault;
    return false;
  }
  // The position moves past what was written, also when the copy stops part-way.
  const bool copied = CopyBytes(HandleOf(from.fd_), position, HandleOf(fd_), position_, length);
  if (copied) position_ += length;
  return copied;
}

bool File::Sync() {
  if (Injected(FileOp::Sync, path_)) return false;
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  return ::FlushFileBuffers(HandleOf(fd_)) != 0 || Fail();
}

bool File::SetMode(unsigned mode) {
  if (Injected(FileOp::SetMode, path_)) return false;
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  // Windows keeps one permission of a file: read-only, the absence of every write bit.
  return win32::SetReadOnlyAttribute(HandleOf(fd_), (mode & 0222) == 0) || Fail();
}

bool File::Close() {
  if (fd_ < 0) return true;
  const int fault = InjectedFault(FileOp::Close, path_);
  const bool closed = ::CloseHandle(HandleOf(std::exchange(fd_, -1))) != 0 || Fail();
  if (fault != 0) {
    errno = fault;
    return false;
  }
  return closed;
}

unsigned ReplacementMode(const std::string& target) {
  if (const std::optional<FileInfo> info = StatPath(target)) return info->permissions;
  return 0666u & ~CreationMask();
}

std::string ResolveFinalTarget(const std::string& path) {
  constexpr int kMaxSteps = 40;
  std::string current = path;
  for (int step = 0; step < kMaxSteps; ++step) {
    const DWORD attributes = ::GetFileAttributesW(ExtendedPath(current).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      return current;
    }
    const std::optional<LinkText> link = ReadSymbolicLink(current);
    if (!link || link->text.empty()) return current;
    current = link->relative ? AbsoluteNormalPath(link->text, ParentFolder(current)) : link->text;
  }
  // A chain that does not end (a loop of links): nothing final to replace but the path itself.
  return path;
}

bool ReplaceWith(const std::string& tempPath, const std::string& target) {
  const std::string finalTarget = ResolveFinalTarget(target);
  if (Injected(FileOp::Rename, finalTarget)) return false;
  // The temporary file is hidden (CreateTemporary); the file in place is hidden only when the
  // one it replaces was, as a name that starts with "." stays so on POSIX.
  const DWORD replaced = ::GetFileAttributesW(ExtendedPath(finalTarget).c_str());
  const bool hidden =
      replaced != INVALID_FILE_ATTRIBUTES && (replaced & FILE_ATTRIBUTE_HIDDEN) != 0;
  if (!hidden && !win32::Unhide(tempPath)) return false;
  if (!MoveOnto(tempPath, finalTarget, true)) return Fail();
  // The rename is written through; the folder has nothing to sync on Windows beyond that, but
  // the hook sees the step, so a test that fails it finds the placement standing as on POSIX.
  (void)Injected(FileOp::Sync, ParentFolder(finalTarget));
  return true;
}

PlaceResult PlaceNew(const std::string& tempPath, const std::string& target) {
  const std::string finalTarget = ResolveFinalTarget(target);
  if (Injected(FileOp::Rename, finalTarget)) return PlaceResult::Failed;
  // The temporary file is hidden (CreateTemporary); the new file is not.
  if (!win32::Unhide(tempPath)) return PlaceResult::Failed;
  if (!MoveOnto(tempPath, finalTarget, false)) {
    const DWORD error = ::GetLastError();
    (void)win32::SetErrnoFromWin32(error);
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? PlaceResult::TargetExists
                                                                       : PlaceResult::Failed;
  }
  (void)Injected(FileOp::Sync, ParentFolder(finalTarget));
  return PlaceResult::Placed;
}

bool RenameFile(const std::string& from, const std::string& to) {
  if (Injected(FileOp::Rename, to)) return false;
  return MoveOnto(from, to, true) || Fail();
}

}  // namespace tovask::platform
