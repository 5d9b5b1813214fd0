// SafeFolder on Windows: safe_write.h says what is guaranteed and by which means.
//
// Why relative opens (NtCreateFile with a root directory handle) rather than full "\\?\"
// paths below held levels: a full path is resolved again from the top at every create, so it
// is safe only as long as no level of it, the levels above the target included, can be moved
// or swapped, and holding a handle without FILE_SHARE_DELETE protects that level alone (under
// Wine a folder above a held one can still be renamed). A name resolved relative to a held
// handle depends on nothing but that handle: the folder opened is the folder written to. The
// rename into place is relative too (FileRenameInformation with the folder's handle as its
// root), so no full path decides where anything is created or renamed after SafeFolder::Open;
// the one look by full path (CheckLevel) can only refuse more. The three ntdll entry points
// are taken from the loaded ntdll.dll (GetProcAddress): ntdll is in every process, and no
// import library is needed for them.
#include "platform/safe_write.h"

#include <errno.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/safe_write_system.h"
#include "platform/win32/win32_util.h"

namespace tovask::platform {
namespace {

using safe_write_system::Step;
using win32::Injected;
using win32::UniqueHandle;
using win32::Widen;

// The NT calls that take a name relative to a handle, which the Win32 API has no form for.
using NtCreateFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                          PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                          ULONG, PVOID, ULONG);
using NtSetInformationFileCall = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                                  FILE_INFORMATION_CLASS);
using RtlNtStatusToDosErrorCall = ULONG(NTAPI*)(NTSTATUS);

struct NtCalls {
  NtCreateFileCall createFile = nullptr;
  NtSetInformationFileCall setInformation = nullptr;
  RtlNtStatusToDosErrorCall toWin32Error = nullptr;
};

template <typename Call>
Call Lookup(HMODULE module, const char* name) {
  // Through a plain function pointer type: FARPROC converts to any other only so.
  return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

const NtCalls& Nt() {
  static const NtCalls calls = [] {
    NtCalls found;
    if (const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
      found.createFile = Lookup<NtCreateFileCall>(ntdll, "NtCreateFile");
      found.setInformation = Lookup<NtSetInformationFileCall>(ntdll, "NtSetInformationFile");
      found.toWin32Error = Lookup<RtlNtStatusToDosErrorCall>(ntdll, "RtlNtStatusToDosError");
    }
    return found;
  }();
  return calls;
}

// The NTSTATUS values told apart here (ntstatus.h cannot be included beside windows.h).
constexpr NTSTATUS kStatusSuccess = 0;
constexpr NTSTATUS kStatusNameNotFound = static_cast<NTSTATUS>(0xC0000034UL);
constexpr NTSTATUS kStatusNameCollision = static_cast<NTSTATUS>(0xC0000035UL);
constexpr NTSTATUS kStatusPathNotFound = static_cast<NTSTATUS>(0xC000003AUL);
constexpr NTSTATUS kStatusNotADirectory = static_cast<NTSTATUS>(0xC0000103UL);
constexpr NTSTATUS kStatusNotFound = static_cast<NTSTATUS>(0xC0000225UL);  // no ntdll
constexpr NTSTATUS kStatusNameInvalid = static_cast<NTSTATUS>(0xC0000033UL);
constexpr NTSTATUS kStatusUnsuccessful = static_cast<NTSTATUS>(0xC0000001UL);
// FILE_INFORMATION_CLASS of a rename (winternl.h lists only a few classes).
constexpr auto kFileRenameInformation = static_cast<FILE_INFORMATION_CLASS>(10);

// errno from a failed NT call, as win32::SetErrnoFromWin32 gives it for a Win32 one.
void SetErrnoFromStatus(NTSTATUS status) {
  const auto toWin32 = Nt().toWin32Error;
  win32::SetErrnoFromWin32(toWin32 != nullptr ? toWin32(status) : ERROR_GEN_FAILURE);
}

bool IsMissing(NTSTATUS status) {
  return status == kStatusNameNotFound || status == kStatusPathNotFound;
}

// A held folder level: enough to look into it and to create and rename below it (those rights
// are checked against the folder itself), shared for reading and writing but never for
// deletion, so the level stays where it is while held.
constexpr ACCESS_MASK kLevelAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ULONG kLevelShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ULONG kLevelOptions =
    FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT;
// A temporary file: written, given its time and attributes, renamed and, on failure, removed
// through its handle; shared with nobody while it is written.
constexpr ACCESS_MASK kTempAccess = GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ULONG kTempOptions =
    FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT;

// Creates or opens name relative to the folder handle dir (NtCreateFile); one level only.
NTSTATUS OpenRelative(HANDLE dir, const std::wstring& name, ACCESS_MASK access, ULONG attributes,
                      ULONG share, ULONG disposition, ULONG options, UniqueHandle* out) {
  if (Nt().createFile == nullptr) return kStatusNotFound;
  if (name.size() * sizeof(wchar_t) > 0xFFFE) return kStatusNameInvalid;
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.c_str());
  text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, dir, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  const NTSTATUS status = Nt().createFile(&handle, access, &object, &io, nullptr, attributes, share,
                                          disposition, options, nullptr, 0);
  if (NT_SUCCESS(status)) *out = UniqueHandle(handle);
  return status;
}

// The attributes of what stands at name in dir, a link taken as itself. Looked at through an
// open for its attributes alone, which no share mode refuses (NtQueryAttributesFile would do it
// in one call, but Wine ignores its root directory).
NTSTATUS AttributesAt(HANDLE dir, const std::wstring& name, DWORD* attributes) {
  UniqueHandle opened;
  const NTSTATUS status =
      OpenRelative(dir, name, FILE_READ_ATTRIBUTES | SYNCHRONIZE, 0,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                   FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, &opened);
  if (!NT_SUCCESS(status)) return status;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(opened.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    return kStatusUnsuccessful;
  }
  *attributes = tag.FileAttributes;
  return kStatusSuccess;
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A reserved device name, as the Win32 layer reads it: the part before the first dot, blanks
// after it dropped, in any case: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9 and LPT1-9, the
// digit also as a superscript 1, 2 or 3.
bool IsDeviceName(const std::string& level) {
  std::string stem = level.substr(0, level.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  std::transform(stem.begin(), stem.end(), stem.begin(), AsciiUpper);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (stem == device) return true;
  }
  if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0)) {
    return false;
  }
  const std::string number = stem.substr(3);
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

// The handle opened for a level is kept when it is a real folder: not a reparse point by its
// own attributes, nor by a look at its full path (see safe_write.h), which can only refuse more.
Step CheckLevel(const std::string& fullPath, UniqueHandle opened, UniqueHandle* out) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(opened.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    win32::SetErrnoFromWin32(::GetLastError());
    return Step::Error;
  }
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Step::Link;
  if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Step::NotFolder;
  const DWORD byPath = ::GetFileAttributesW(win32::ExtendedPath(fullPath).c_str());
  if (byPath != INVALID_FILE_ATTRIBUTES && (byPath & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Step::Link;
  }
  *out = std::move(opened);
  return Step::Ok;
}

// What stands at a name that did not open as a folder: a link, or something else.
Step NotAFolder(HANDLE dir, const std::wstring& name) {
  DWORD attributes = 0;
  const NTSTATUS looked = AttributesAt(dir, name, &attributes);
  if (IsMissing(looked)) return Step::Missing;
  if (!NT_SUCCESS(looked)) {
    SetErrnoFromStatus(looked);
    return Step::Error;
  }
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? Step::Link : Step::NotFolder;
}

// Writes every byte (in pieces a DWORD can count); a write that makes no progress counts as a
// full disk.
bool WriteAll(HANDLE file, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, data, piece, &written, nullptr)) {
      win32::SetErrnoFromWin32(::GetLastError());
      return false;
    }
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

// Gives the file name in dir, through its handle; what stands there (a file, or a link,
// itself) is replaced only when replace is set, and fails with EEXIST otherwise. Called in
// NT form: Wine's SetFileInformationByHandle reads a relative name against the current
// directory, not against the root directory handle.
bool RenameInto(HANDLE file, HANDLE dir, const std::string& name, bool replace) {
  if (Nt().setInformation == nullptr) {
    errno = ENOSYS;
    return false;
  }
  const std::wstring wide = Widen(name);
  const std::size_t bytes = wide.size() * sizeof(wchar_t);
  // FILE_RENAME_INFO has the layout of the NT call's FILE_RENAME_INFORMATION.
  std::vector<std::uint64_t> buffer((sizeof(FILE_RENAME_INFO) + bytes) / 8 + 1);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = dir;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(info->FileName, wide.data(), bytes);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = Nt().setInformation(
      file, &io, info, static_cast<ULONG>(buffer.size() * 8), kFileRenameInformation);
  if (NT_SUCCESS(status)) return true;
  SetErrnoFromStatus(status);
  return false;
}

// Removes the file open at handle by its handle; a read-only one loses the attribute first,
// since the system refuses to delete it otherwise.
void DeleteByHandle(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) {
    return;
  }
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic)) {
    (void)::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
  }
}

DWORD AttributesOf(const FileWriteOptions& options) {
  DWORD attributes = 0;
  if (options.readOnly) attributes |= FILE_ATTRIBUTE_READONLY;
  if (options.hidden) attributes |= FILE_ATTRIBUTE_HIDDEN;
  if (options.system) attributes |= FILE_ATTRIBUTE_SYSTEM;
  if (options.archive) attributes |= FILE_ATTRIBUTE_ARCHIVE;
  // None at all is told by NORMAL: zero would leave the temporary file's (hidden) as they are.
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

}  // namespace

namespace safe_write_system {

// Relative opens would take "CON" or "a." literally, making a file no other program can open
// by its name, and "a:b" as the stream b of the file a; callers check names before (the
// entry-name rule), this is the second wall.
bool IsPlainLevel(const std::string& level) {
  if (level.empty() || level.back() == '.' || level.back() == ' ') return false;  // ".", ".."
  for (const char c : level) {
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"/\\|?*", c) != nullptr) {
      return false;
    }
  }
  return !IsDeviceName(level);
}

// In the system's invariant upper case (one UTF-16 unit for one), so names that differ in case
// alone are one key.
std::string NameKey(const std::string& name) {
  std::wstring wide = Widen(name);
  if (wide.empty()) return name;
  const int length = static_cast<int>(wide.size());
  std::wstring upper(wide.size(), L'\0');
  if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), length, upper.data(),
                      length, nullptr, nullptr, 0) != length) {
    return name;
  }
  return win32::Narrow(upper);
}

// A reparse point is taken as itself and refused.
Step OpenLevel(HANDLE dir, const std::string& level, const std::string& fullPath,
               UniqueHandle* out) {
  if (!IsPlainLevel(level)) {
    errno = EINVAL;
    return Step::Error;
  }
  const std::wstring name = Widen(level);
  UniqueHandle opened;
  const NTSTATUS status =
      OpenRelative(dir, name, kLevelAccess, 0, kLevelShare, FILE_OPEN, kLevelOptions, &opened);
  if (NT_SUCCESS(status)) return CheckLevel(fullPath, std::move(opened), out);
  if (IsMissing(status)) return Step::Missing;
  if (status == kStatusNotADirectory) return NotAFolder(dir, name);
  SetErrnoFromStatus(status);
  return Step::Error;
}

// Made and opened in one call.
Step CreateLevel(HANDLE dir, const std::string& level, const std::string& fullPath,
                 UniqueHandle* out, bool* created) {
  *created = false;
  const std::wstring name = Widen(level);
  UniqueHandle opened;
  const NTSTATUS status = OpenRelative(dir, name, kLevelAccess, FILE_ATTRIBUTE_NORMAL, kLevelShare,
                                       FILE_CREATE, kLevelOptions, &opened);
  if (status == kStatusNameCollision) return OpenLevel(dir, level, fullPath, out);
  if (!NT_SUCCESS(status)) {
    SetErrnoFromStatus(status);
    return Step::Error;
  }
  *created = true;
  return CheckLevel(fullPath, std::move(opened), out);
}

PathState LookAt(HANDLE dir, const std::string& name) {
  DWORD attributes = 0;
  const NTSTATUS looked = AttributesAt(dir, Widen(name), &attributes);
  if (NT_SUCCESS(looked)) return PathState::Exists;
  return IsMissing(looked) ? PathState::Missing : PathState::Unknown;
}

WriteStatus LookAtTarget(HANDLE dir, const std::string& name, int* mode) {
  *mode = -1;
  DWORD attributes = 0;
  const NTSTATUS looked = AttributesAt(dir, Widen(name), &attributes);
  if (IsMissing(looked)) return WriteStatus::Written;
  if (!NT_SUCCESS(looked)) {
    SetErrnoFromStatus(looked);
    return WriteStatus::Failed;  // what is there is not known: nothing replaces it unasked
  }
  // A folder, or a link to one, cannot be replaced by a file; a read-only file (or link) would
  // refuse the rename over it all the same.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return WriteStatus::Failed;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return WriteStatus::ReadOnlyExisting;
  *mode = static_cast<int>(attributes & 0x7FFFFFFF);
  return WriteStatus::Written;
}

// Hidden from the start, shared with nobody while it is written.
Created CreateTemporary(HANDLE dir, const std::string& name, bool /*replacing*/,
                        UniqueHandle* out) {
  const NTSTATUS status = OpenRelative(dir, Widen(name), kTempAccess, FILE_ATTRIBUTE_HIDDEN, 0,
                                       FILE_CREATE, kTempOptions, out);
  if (NT_SUCCESS(status)) return Created::Ok;
  if (status == kStatusNameCollision) return Created::Taken;
  SetErrnoFromStatus(status);
  return Created::Failed;
}

}  // namespace safe_write_system

std::optional<SafeFolder> SafeFolder::Open(const std::string& path) {
  if (Injected(FileOp::OpenRead, path)) return std::nullopt;
  // A link at path itself is followed (no FILE_FLAG_OPEN_REPARSE_POINT): the caller chose it.
  UniqueHandle handle(::CreateFileW(win32::ExtendedPath(path).c_str(), kLevelAccess, kLevelShare,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) {
    win32::SetErrnoFromWin32(::GetLastError());
    return std::nullopt;
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
      (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    errno = ENOTDIR;
    return std::nullopt;
  }
  return SafeFolder(handle.Release(), path);
}

// Windows has no unnamed files: every file is written by the SafeFolder's own thread under its
// hidden temporary name, so no file is ever prepared.
std::optional<FilePreparer> SafeFolder::Preparer() const { return std::nullopt; }

PreparedFile FilePreparer::Begin() const { return {}; }

bool PreparedFile::Write(ByteView /*piece*/) { return false; }

void PreparedFile::Finish(const FileWriteOptions& /*options*/) { failed_ = true; }

WriteResult SafeFolder::WritePrepared(const std::string& /*relative*/, PreparedFile& /*prepared*/) {
  return {};
}

WriteResult SafeFolder::WriteFile(const std::string& relative, ByteView content,
                                  const FileWriteOptions& options) {
  WriteResult result;
  PendingFile file;
  result.status = BeginFile(relative, &file);
  if (result.status != WriteStatus::Written) return result;
  if (!file.Write(content)) {
    file.Discard();
    result.status = WriteStatus::Failed;
    return result;
  }
  return file.Commit(options);
}

void PendingFile::Discard() {
  if (dir_ == kNoSafeWriteHandle) return;
  const int saved = errno;
  const DWORD lastError = ::GetLastError();
  if (file_ != kNoSafeWriteHandle) {
    // Removed through the handle, which no other program shares: the name cannot have been
    // taken over by another file.
    if (!Injected(FileOp::Remove, tempPath_)) DeleteByHandle(file_);
    UniqueHandle closed(std::exchange(file_, kNoSafeWriteHandle));
  }
  errno = saved;
  ::SetLastError(lastError);
  dir_ = kNoSafeWriteHandle;
}

bool PendingFile::Write(ByteView piece) {
  if (file_ == kNoSafeWriteHandle || failed_) return false;
  written_ = true;
  if (const int fault = InjectedFault(FileOp::Write, tempPath_); fault != 0) {
    // As a disk that fills up: part of the data is taken before the rest is refused.
    (void)WriteAll(file_, piece.data(), piece.size() / 2);
    errno = fault;
    failed_ = true;
  } else if (!WriteAll(file_, piece.data(), piece.size())) {
    failed_ = true;
  }
  return !failed_;
}

WriteResult PendingFile::Commit(const FileWriteOptions& options) {
  WriteResult result;
  // A file that saw no Write still meets the fault of its (empty) write here.
  if (!written_) (void)Write({});
  if (file_ == kNoSafeWriteHandle || failed_) {
    Discard();
    return result;
  }
  // No flush of the file: the temporary name and the rename keep a half-written file from ever
  // standing under the final name (safe_write.h).
  if (options.modifiedUnix.has_value()) {
    const FILETIME time = win32::FileTimeFromUnix(*options.modifiedUnix);
    result.timeSet =
        !Injected(FileOp::SetTime, finalPath_) && ::SetFileTime(file_, nullptr, nullptr, &time);
  }
  // The times left at zero stay as they are; the attributes replace the temporary file's.
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = AttributesOf(options);
  result.modeSet = !Injected(FileOp::SetMode, finalPath_) &&
                   ::SetFileInformationByHandle(file_, FileBasicInfo, &basic, sizeof basic);
  // Not set, the file would stand hidden (the temporary file's attribute) or writable.
  if (!result.modeSet || Injected(FileOp::Close, tempPath_) ||
      Injected(FileOp::Rename, finalPath_)) {
    Discard();
    return WriteResult{};
  }
  // The name is taken only when free; what stands there now (also what took a free name
  // meanwhile) is looked at and replaced by the rules of a replacement: a folder or a read-only
  // file stays. Windows' rename refuses both by itself; Wine's replaces a read-only file.
  if (!RenameInto(file_, dir_, name_, false)) {
    DWORD there = 0;
    const bool replaceable = errno == EEXIST &&
                             NT_SUCCESS(AttributesAt(dir_, Widen(name_), &there)) &&
                             (there & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
    if (placed_ != nullptr) placed_->insert(safe_write_system::NameKey(name_));
    if (!replaceable || !RenameInto(file_, dir_, name_, true)) {
      Discard();
      return WriteResult{};
    }
  }
  UniqueHandle closed(std::exchange(file_, kNoSafeWriteHandle));
  dir_ = kNoSafeWriteHandle;
  if (placed_ != nullptr) placed_->insert(safe_write_system::NameKey(name_));
  result.status = WriteStatus::Written;
  return result;
}

}  // namespace tovask::platform
