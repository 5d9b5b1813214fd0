// Link-safe file creation below one folder: the files that extraction writes.
//
// A SafeFolder holds an open descriptor of the target folder. Every level below it is reached
// from that descriptor one name at a time without following symbolic links (O_NOFOLLOW), and
// every file is created and named through the descriptor of its folder, so neither a link
// placed inside the target nor a folder swapped for a link while the run goes on can lead a
// write out of it. No file ever stands half-written under its final name:
//   - a file whose name is free is made without a name (O_TMPFILE) in its folder, written,
//     given its time (and, read-only, its mode), and then linked to its name, which fails
//     rather than replace anything that appeared there meanwhile; then it is replaced as below;
//   - a file that replaces another, or one on a file system without unnamed files, is written
//     under a hidden temporary name in its folder and renamed into place once complete;
//   - content that comes in pieces (BeginFile) always takes the hidden temporary name.
// Neither the file nor its folder is flushed to disk (no fsync): the link or the rename alone
// keeps a partly written file from standing under the final name. An unnamed file is linked
// before its descriptor is closed; a close that reports an error then removes the name again.
// Unnamed files exist on local file systems (ext4, xfs, btrfs, tmpfs), where close reports
// nothing, so that moment is never seen in practice.
//
// What the run already knows it does not ask the disk again:
//   - Folders reached stay open (a short chain: the levels of the folder last used), so the
//     entries of one folder cost no walk from the top and no look at each level. Writing
//     through a held descriptor cannot follow a link swapped in for a level since: the level
//     is the folder that was opened, wherever it stands now. Looking again before every file
//     would not close the window either (a level can be moved right after the look), so it is
//     not done per file.
//   - A folder this run created holds only what this run put there, so in such a folder a
//     name the run has not used is known to be free without a look. Another program that adds
//     a name meanwhile is still never overwritten unasked: the link of an unnamed file fails
//     on an existing name, and the file then replaces it by the rules of a replacement.
// Recheck forgets both: the chain is dropped, so each level is reached afresh from the top
// (a level renamed away or swapped for a link since is then found, and the link refused), and
// every name is looked at on the disk again. A caller calls Recheck where someone else is
// expected to have changed the tree: after waiting on the user.
//
// Relative paths use the native separator; callers pass only names that passed the entry-name
// check (no "." or ".." level, no empty level, not absolute). The fault hook of
// platform/file_handle.h applies: OpenRead (the folder opened, each level reached), CreateFolder
// (each folder created), CreateTemp (the folder, for a named or an unnamed file), Write (the
// temporary file, or the final path for an unnamed one), Close and Remove (the temporary file,
// or the final path for an unnamed one), SetMode (the final path: only where bits are changed
// after creation: a read-only entry, a replaced file's bits), SetTime and Rename (the final
// path; for an unnamed file Rename is its link to the name).
//
// Threads: one at a time, the caller's. Files are created with mode 0666 and the process's
// umask applies, read by the kernel, never by changing it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/bytes.h"

namespace tovask::platform {

// What lies at a relative path below the folder, links not followed.
enum class PathState {
  Missing,       // nothing there (or a level on the way is a file: nothing can be there)
  Exists,        // something is there: a file, a folder, a link (also a dangling one)
  LinkOnTheWay,  // a folder level on the way is a symbolic link
  Unknown,       // the path could not be looked at (an I/O error, no permission): what is
                 //   there, if anything, is not known, so nothing may be written there unasked
};

enum class FolderStatus {
  Ok,            // every level exists as a real folder
  LinkOnTheWay,  // a level is a symbolic link: refused, nothing followed
  Failed,        // a level could not be created (or is a file)
};

enum class WriteStatus {
  Written,           // the file is in place (see timeSet / modeSet)
  ReadOnlyExisting,  // an existing file there has no owner write permission: left alone
  LinkOnTheWay,      // a folder level on the way is a symbolic link: nothing written
  Failed,            // not written; the temporary file is gone
};

struct FileWriteOptions {
  // Last-write time to give the file (UTC seconds); nullopt leaves the time of writing.
  std::optional<std::int64_t> modifiedUnix;
  // Removes every write bit (after the content and the time are in place).
  bool readOnly = false;
  // Where the system keeps them (Windows), the other attribute bits the file is given; POSIX
  // has no place for them (a hidden file's name already starts with ".").
  bool hidden = false;
  bool system = false;
  bool archive = false;
};

struct WriteResult {
  WriteStatus status = WriteStatus::Failed;
  bool timeSet = false;  // modifiedUnix was given and set
  bool modeSet = false;  // the permission bits were set
};

// A file being written under its hidden temporary name (SafeFolder::BeginFile). It borrows the
// descriptor of its folder from the SafeFolder: no other call may be made on that SafeFolder
// until the file is committed or discarded. Dropping it without Commit removes the temporary
// file.
class PendingFile {
 public:
  PendingFile() = default;
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  // Appends the piece. False when it could not be written; the file is given up then (every
  // later Write fails and Commit reports Failed).
  [[nodiscard]] bool Write(ByteView piece);
  // Gives the file its mode and time, closes it and renames it into place. Written, or Failed
  // with the temporary file removed; also Failed when options.readOnly is set and the write
  // bits cannot be removed (a file must not stand writable with its attribute lost). Other
  // mode and time failures leave the file in place and are told by modeSet and timeSet.
  [[nodiscard]] WriteResult Commit(const FileWriteOptions& options);
  // Removes the temporary file (nothing is left under any name).
  void Discard();

 private:
  friend class SafeFolder;
  // Commit's last step for an unnamed file: the link to its name, then the close.
  WriteResult CommitUnnamed(WriteResult result);
  int dir_ = -1;   // the folder's descriptor, owned by the SafeFolder
  int file_ = -1;  // the temporary file
  std::string tempName_;
  std::string tempPath_;  // folder path + tempName_, for the fault hook
  std::string name_;
  std::string finalPath_;
  int mode_ = -1;         // the bits of the file it replaces; -1: a new file, created with its mode
  bool unnamed_ = false;  // made without a name (SafeFolder::WriteFile): linked at the commit
  // The names the run placed in the file's folder, when the run created that folder: the name
  // joins them once the file is in place.
  std::unordered_set<std::string>* placed_ = nullptr;
  bool failed_ = false;   // a write failed: the file is given up
  bool written_ = false;  // Write was called at least once
};

class SafeFolder {
 public:
  // Opens an existing folder (a link at path itself is followed: the caller chose it).
  [[nodiscard]] static std::optional<SafeFolder> Open(const std::string& path);

  SafeFolder(SafeFolder&& other) noexcept;
  SafeFolder& operator=(SafeFolder&& other) noexcept;
  SafeFolder(const SafeFolder&) = delete;
  SafeFolder& operator=(const SafeFolder&) = delete;
  ~SafeFolder();

  // The folder's path as given to Open.
  [[nodiscard]] const std::string& path() const { return path_; }
  // path() + "/" + relative.
  [[nodiscard]] std::string FullPath(const std::string& relative) const;

  // The kept levels are checked again at their next use (see above).
  void Recheck();

  [[nodiscard]] PathState Probe(const std::string& relative) const;

  // Creates every missing level of the relative folder path, top down. On Failed or
  // LinkOnTheWay, *failedPath (when not null) receives the full path of the level concerned.
  [[nodiscard]] FolderStatus EnsureFolders(const std::string& relativeFolder,
                                           std::string* failedPath);

  // Writes content as the file at relative (its folders must exist). An existing file there
  // is replaced and keeps its permission bits; a link there is itself replaced, never written
  // through; a new file gets 0666 & ~umask. A new file is made unnamed where the file system
  // allows it (see above).
  [[nodiscard]] WriteResult WriteFile(const std::string& relative, ByteView content,
                                      const FileWriteOptions& options);

  // The first half of WriteFile, for content that comes in pieces: checks the place as
  // WriteFile does and creates the temporary file there. Written (meaning "begun") with the
  // file in *file; any other status as WriteFile gives it, with nothing created. The file's
  // permission bits are decided here (options.readOnly is taken from the Commit). The file
  // has its hidden temporary name from the start.
  [[nodiscard]] WriteStatus BeginFile(const std::string& relative, PendingFile* file);

 private:
  struct Chain;
  SafeFolder(int fd, std::string path);
  // Reaches the folder made of the first `count` levels (from the kept chain where it still
  // holds, creating missing levels when create is set). On success *dir is its descriptor,
  // owned by the chain and valid until the next call. On failure *failedAt is the index of
  // the level concerned. The chain is a cache: reaching through it changes nothing a caller
  // can see, hence const.
  enum class Reach { Ok, Missing, Link, NotFolder, Failed };
  Reach ReachFolder(const std::vector<std::string>& levels, std::size_t count, bool create,
                    int* dir, std::size_t* failedAt) const;
  // The names this run placed in the folder of the first `count` levels, when this run created
  // that folder (since the last Recheck); null otherwise.
  std::unordered_set<std::string>* PlacedIn(const std::vector<std::string>& levels,
                                            std::size_t count) const;
  // Where a file at a relative path goes: its folder reached, and what stands at its name.
  struct Place {
    int dir = -1;  // the folder's descriptor, the chain's (valid until its next use)
    std::string folderPath;
    std::string name;
    int mode = -1;  // the bits of the file it replaces; -1: the name is free
    std::unordered_set<std::string>* placed = nullptr;  // PlacedIn of the folder
  };
  // Reaches the folder of relative and looks at what stands at its name (not where the run
  // knows the name to be free): Written (meaning "may be written") with *place filled in;
  // LinkOnTheWay; ReadOnlyExisting; Failed for a folder missing or not a folder, a name that
  // is not a plain level, or a folder at the name.
  WriteStatus FindPlace(const std::string& relative, Place* place) const;
  // The first part of BeginFile once the place is found: the hidden temporary file.
  WriteStatus BeginNamed(const Place& place, PendingFile* file);

  int fd_ = -1;
  std::string path_;
  std::unique_ptr<Chain> chain_;
  // Folders this run created (relative paths, "" never), each with the names placed in it.
  mutable std::unordered_map<std::string, std::unordered_set<std::string>> created_;
  bool unnamedUnsupported_ = false;  // the file system refused an unnamed file: named ones
};

}  // namespace tovask::platform
