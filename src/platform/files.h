// The file-system operations the engine needs, on absolute native paths (taken apart and
// joined by platform/paths.h). Linux today (posix/), Windows later; no caller includes an OS
// header.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"
#include "platform/paths.h"

namespace tovask::platform {

// True where every program lives in a folder of its own (Windows), which may then hold its
// settings; false where programs share one folder (/usr/bin) that belongs to the package
// manager.
#ifdef _WIN32
inline constexpr bool kProgramFolderIsOwn = true;
#else
inline constexpr bool kProgramFolderIsOwn = false;
#endif

// Directory of the running executable as the OS reports it (no trailing separator added);
// "" when the OS does not tell.
[[nodiscard]] std::string ExecutableDirectory();

// Absolute path of the running executable as the OS reports it; "" when the OS does not tell.
[[nodiscard]] std::string ExecutablePath();

// The per-user configuration folder of the program: $XDG_CONFIG_HOME/tovask, default
// ~/.config/tovask (no trailing separator); "" when no home folder is known.
[[nodiscard]] std::string UserConfigDirectory();

// The current working directory; "" when it is unknown (for example removed).
[[nodiscard]] std::string CurrentDirectory();

// The four attribute bits an archive keeps for a file. Windows keeps them as they are, and
// they are read and restored so. POSIX has none of them and stands in: read-only is no write
// permission for the owner, hidden is a name that starts with ".", archive is set for every
// regular file, system never; restoring sets only read-only (the name already says hidden).
struct FileAttributes {
  bool readOnly = false;
  bool hidden = false;
  bool system = false;
  bool archive = false;
  friend bool operator==(const FileAttributes&, const FileAttributes&) = default;
};

// What a path is. Links are followed (stat), except isLink, which tells whether the path
// itself is a symbolic link (on Windows: any reparse point, a junction included). nullopt when
// nothing exists there, also for a dangling link (PathExists tells that one apart).
struct FileInfo {
  bool isRegular = false;
  bool isDirectory = false;
  bool isLink = false;
  bool ownerWritable = false;
  unsigned permissions = 0;  // the permission bits (0777), for what an archive cannot keep
  std::uint64_t size = 0;
  std::int64_t modifiedUnix = 0;  // seconds since 1970-01-01 UTC
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  FileAttributes attributes;  // readOnly is !ownerWritable on every system
};
[[nodiscard]] std::optional<FileInfo> StatPath(const std::string& path);

// The permission bits a new file or folder gets taken away (the umask), e.g. 022. Read without
// changing it, so any thread may ask.
[[nodiscard]] unsigned CreationMask();

// True when something that is not a folder exists at path (links followed).
[[nodiscard]] bool FileExists(const std::string& path);
// True when a folder exists at path (links followed).
[[nodiscard]] bool FolderExists(const std::string& path);
// True when anything, also a dangling link, exists at path.
[[nodiscard]] bool PathExists(const std::string& path);

// Reads a whole regular file, however its size changes while it is read; nullopt when it
// cannot be opened or read, or is not a regular file (a FIFO never blocks the call).
[[nodiscard]] std::optional<Bytes> ReadWholeFile(const std::string& path);
// The same into a buffer kept from call to call: the file's bytes are buffer[0, result); the
// buffer only grows (it is never shrunk here, so a reused buffer costs no fresh pages), and
// sizeHint (the expected length) sizes it in one step. nullopt as ReadWholeFile.
[[nodiscard]] std::optional<std::size_t> ReadFileInto(const std::string& path, Bytes& buffer,
                                                      std::size_t sizeHint);

// Reads a regular file from start to end in pieces of at most pieceSize bytes through buffer
// (grown to pieceSize once, kept by the caller), handing each to take, which answers false to
// stop the reading there. The number of bytes handed out; nullopt when the file cannot be opened
// or read, or is not a regular file (a FIFO never blocks the call). Fault hooks: OpenRead, then
// Read (the file).
[[nodiscard]] std::optional<std::uint64_t> ReadFileInPieces(
    const std::string& path, Bytes& buffer, std::size_t pieceSize,
    const std::function<bool(ByteView piece)>& take);

// Creates or replaces the file at path with the bytes; false on any failure. The bytes go to
// a temporary file beside it that is synced and renamed over path (a link at path keeps
// pointing at the new file), so path holds either its old content or all the new bytes and
// no temporary file is left. A replaced file keeps its permission bits; a new one gets
// 0666 & ~umask.
[[nodiscard]] bool WriteWholeFile(const std::string& path, ByteView bytes);

// Creates one folder level (mode 0777 & ~umask); true when it exists afterwards as a folder.
[[nodiscard]] bool CreateFolder(const std::string& path);

// Removes a file (not a folder); true when it is gone, also when it was never there.
[[nodiscard]] bool RemoveFile(const std::string& path);

// Sets the last-write time (links followed), leaving the access time unchanged.
[[nodiscard]] bool SetModifiedTime(const std::string& path, std::int64_t unixSeconds);

// ReadOnly true removes every write bit; false gives the owner write permission back.
[[nodiscard]] bool SetReadOnly(const std::string& path, bool readOnly);

// Names in a folder, without "." and "..", sorted bytewise; nullopt when it cannot be read.
[[nodiscard]] std::optional<std::vector<std::string>> ListFolder(const std::string& path);

// What tells one version of a file from another without reading it: any write or replacement
// changes the change time (which, unlike the modification time, no program can set back) or
// the identity. Times are nanoseconds since 1970-01-01 UTC, as fine as the file system keeps
// them (down to whole seconds, or two on some).
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t changedNanoseconds = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
// The stamp of what path names (links followed); nullopt when nothing is there, or a folder.
[[nodiscard]] std::optional<FileStamp> StampFile(const std::string& path);

}  // namespace tovask::platform
