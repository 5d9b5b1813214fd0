// The system's part of SafeFolder and PendingFile (platform/safe_write.h), private to platform/.
//
// platform/safe_write.cpp holds what is the same on every system: the walk down the levels,
// the kept chain of open levels, what the run knows it created, the temporary names, and the
// order of the looks before a file is written. It reaches the disk only through the calls
// below, which posix/safe_write.cpp and win32/safe_write.cpp give, each with its own means
// (openat and O_NOFOLLOW; NtCreateFile relative to a held handle). Each call takes one level
// name relative to a held folder handle and never resolves a path from the top. Failures leave
// errno set.
//
// Threads: as SafeFolder's, the caller's one at a time.
#pragma once

#include <atomic>
#include <string>

#include "platform/safe_write.h"

#ifdef _WIN32
#include "platform/win32/win32_util.h"
#else
#include "platform/posix/posix_util.h"
#endif

namespace tovask::platform {

// What a FilePreparer and the files it began share: the folder's own descriptor, how many more
// files may go unnamed before it stops, and how many more may be open at once.
struct PreparedFile::Shared {
  Shared(SafeWriteHandle folder, int misses, int open)
      : dir(folder), missesLeft(misses), openLeft(open) {}
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  ~Shared();
  SafeWriteHandle dir;
  std::atomic<int> missesLeft;
  std::atomic<int> openLeft;
};

}  // namespace tovask::platform

namespace tovask::platform::safe_write_system {

// An owned handle of the system's (closed when dropped), and the fault hook's check.
#ifdef _WIN32
using OwnedHandle = win32::UniqueHandle;
using win32::Injected;
#else
using OwnedHandle = posix::UniqueFd;
using posix::Injected;
#endif

// A level the walk may step into or create: one whole name that the system keeps as it is
// (never empty, ".", ".." or holding a separator; on Windows also no name the system would
// change or read as a device or a stream).
[[nodiscard]] bool IsPlainLevel(const std::string& level);

// name as the file system compares names: itself on POSIX, the system's upper case on Windows.
[[nodiscard]] std::string NameKey(const std::string& name);

enum class Step { Ok, Missing, Link, NotFolder, Error };

// Opens the existing sub-folder level of dir without following a link there (a link is Link,
// anything else not a folder NotFolder). fullPath is the level's full path, for the second
// look Windows takes.
[[nodiscard]] Step OpenLevel(SafeWriteHandle dir, const std::string& level,
                             const std::string& fullPath, OwnedHandle* out);

// Creates the sub-folder level of dir and opens it as OpenLevel does; a level made there
// meanwhile is opened instead. *created tells whether this call made it.
[[nodiscard]] Step CreateLevel(SafeWriteHandle dir, const std::string& level,
                               const std::string& fullPath, OwnedHandle* out, bool* created);

// What stands at name in dir, a link taken as itself: Exists, Missing, or Unknown when the
// look failed.
[[nodiscard]] PathState LookAt(SafeWriteHandle dir, const std::string& name);

// What stands at name in dir, for a file about to be written there: Written with *mode the
// bits (Windows: the attributes) of the file it would replace, -1 when the name is free;
// ReadOnlyExisting for a file without owner write permission; Failed for a folder, or where
// what stands there cannot be told (Windows).
[[nodiscard]] WriteStatus LookAtTarget(SafeWriteHandle dir, const std::string& name, int* mode);

// Creates the file name in dir for writing, never opening anything already there (Taken then):
// hidden and private to the run where the system has such means; on POSIX 0666 & ~umask for a
// new file, 0600 for one that will replace another (replacing: it takes that one's bits at the
// commit).
enum class Created { Ok, Taken, Failed };
[[nodiscard]] Created CreateTemporary(SafeWriteHandle dir, const std::string& name, bool replacing,
                                      OwnedHandle* out);

// A new hidden name for a temporary file beside the file name: "." and the start of name
// (TemporaryNameBase), ".tvk-" and eight random letters and digits. Made in
// platform/safe_write.cpp, the same on every system.
[[nodiscard]] std::string TemporaryName(const std::string& name);

}  // namespace tovask::platform::safe_write_system
