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
// On Windows the same guarantees rest on the system's own means:
//   - Every level is held by a handle opened relative to the handle of the level above it
//     (NtCreateFile with that handle as its root directory: the openat of Windows), so no
//     path is ever resolved again from the top and neither a level above the target nor the
//     length of a path plays any part. The open takes a reparse point (a symbolic link, a
//     junction, a mount point) as itself (FILE_OPEN_REPARSE_POINT); its attribute then tells
//     it and it is refused (LinkOnTheWay), never followed. A second look, by the level's full
//     path, catches a link that an open followed regardless (Wine shows the host system's
//     symbolic links so: as reparse points to a look by path, followed by an open); it can
//     only refuse more, never lead a write elsewhere.
//   - The handles are opened without FILE_SHARE_DELETE: while the run holds a level, no program
//     can rename, remove or swap it (the user cannot delete it either until the run ends).
//     Writing relative to a held handle reaches the folder opened wherever it stands, as
//     above; holding it so keeps it where it stood as well.
//   - There are no unnamed files: every file is written under the hidden temporary name,
//     created relative to its folder's handle (FILE_CREATE, which never opens what is there)
//     with the hidden attribute, given its time (SetFileTime) and then its attributes in one
//     call (read-only, hidden, system and archive from FileWriteOptions) on its handle, and
//     renamed into place through that handle, relative to the folder's. The rename takes a
//     free name only; what stands there by then is looked at and replaced by the rules of a
//     replacement (a folder or a read-only file stays). The temporary file is hidden until
//     its own attributes are set, so attributes that cannot be set fail the write (Failed;
//     modeSet tells the attributes). A replacement takes its entry's attributes and its
//     folder's inherited security: nothing of the file it replaces is kept. A read-only
//     existing file is refused by its attribute.
//   - A level the system would change or misread is refused (Failed) before it reaches the
//     disk, a second wall behind the entry-name check: a reserved device name (CON, PRN, AUX,
//     NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, with any extension), a trailing dot or blank, ":"
//     (a stream of another file), "\" or "/" inside a level, control characters and the
//     characters the system refuses in names (< > " | ? *).
//   - Names are compared as the file system compares them, without regard to case (the
//     system's invariant upper case): the names the run placed in a folder it created, and
//     those folders, are kept in that form, so "A.txt" after "a.txt" is known to exist.
//   The fault hook sees SetMode for every file (its attributes are always set) and Close
//   before the rename (the handle is closed once the file is in place; Windows reports no
//   delayed write errors at close).
//
// Threads: one at a time, the caller's. On POSIX files are created with mode 0666 and the
// process's umask applies, read by the kernel, never by changing it.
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

// What the classes below hold open, as the system's own type without its header: a
// descriptor (POSIX) or a HANDLE (Windows).
#ifdef _WIN32
using SafeWriteHandle = void*;
inline constexpr SafeWriteHandle kNoSafeWriteHandle = nullptr;
#else
using SafeWriteHandle = int;
inline constexpr SafeWriteHandle kNoSafeWriteHandle = -1;
#endif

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
  SafeWriteHandle dir_ = kNoSafeWriteHandle;   // the folder's, owned by the SafeFolder
  SafeWriteHandle file_ = kNoSafeWriteHandle;  // the temporary file
  std::string tempName_;
  std::string tempPath_;  // folder path + tempName_, for the fault hook
  std::string name_;
  std::string finalPath_;
  // The bits (Windows: the attributes) of the file it replaces; -1: a new file, created with its
  // mode.
  int mode_ = -1;
  bool unnamed_ = false;  // made without a name (SafeFolder::WriteFile): linked at the commit
  // The names the run placed in the file's folder, when the run created that folder: the name
  // joins them once the file is in place (on Windows in the system's upper case).
  std::unordered_set<std::string>* placed_ = nullptr;
  bool failed_ = false;   // a write failed: the file is given up
  bool written_ = false;  // Write was called at least once
};

// Files written ahead of their turn, on other threads (POSIX, where unnamed files exist).
//
// Extraction decodes entries on worker threads ahead of the thread that names them. A worker
// writes an entry's content into a PreparedFile: an unnamed file (O_TMPFILE) in the target
// folder, given its time and mode; the SafeFolder's thread later names it (WritePrepared). The
// copy into the file system and the making of the inode are then done in parallel, by the core
// that holds the content in its cache. A prepared file has no name until it is named, so a
// dropped one is gone (also after a crash) and preparing shows nothing in the folder.
//
// A prepared file is named only where a file made in the target folder is what a file made in
// its own folder would be: in the target folder itself, or in a folder this run created below
// it (which took what a folder passes on to new files, a set-group-ID bit or default ACLs, from
// the target folder in the same way), and only under a free name. Elsewhere its content is read
// back and written as WriteFile writes it. A preparer stops after kPreparedMisses of its files
// were not named (a tree that exists already: the work would be wasted), and begins none while a
// quarter of the process's descriptor limit is held by its files (the run needs the rest). None
// is given while a fault hook is set: an injected fault is meant for the file whose path it is
// given.
//
// Threads: a FilePreparer and the PreparedFiles it begins may be used on any thread (one
// thread per PreparedFile at a time); the preparer keeps its own descriptor of the folder, so
// it and its files may outlive the SafeFolder.
class FilePreparer;

class PreparedFile {
 public:
  PreparedFile() = default;
  PreparedFile(PreparedFile&& other) noexcept;
  PreparedFile& operator=(PreparedFile&& other) noexcept;
  PreparedFile(const PreparedFile&) = delete;
  PreparedFile& operator=(const PreparedFile&) = delete;
  ~PreparedFile();

  // Whether the file was begun (FilePreparer::Begin may give one that was not).
  [[nodiscard]] bool begun() const { return file_ != kNoSafeWriteHandle; }
  // Appends the piece. False when the file was not begun or a write failed (it is given up).
  [[nodiscard]] bool Write(ByteView piece);
  // Gives the file its time and mode as PendingFile::Commit does (a read-only one that keeps a
  // write bit is given up) and makes it ready to be named.
  void Finish(const FileWriteOptions& options);
  // Finished and not given up.
  [[nodiscard]] bool ready() const { return begun() && finished_ && !failed_; }
  // The bytes written so far.
  [[nodiscard]] std::uint64_t size() const { return size_; }

 private:
  friend class FilePreparer;
  friend class SafeFolder;
  struct Shared;
  void Close();
  // Hands over the begun file's handle, no longer counted as open.
  SafeWriteHandle Release();
  SafeWriteHandle file_ = kNoSafeWriteHandle;
  std::shared_ptr<Shared> shared_;  // the preparer's: counts the files not named
  std::uint64_t size_ = 0;
  FileWriteOptions options_;
  bool timeSet_ = false;
  bool finished_ = false;
  bool failed_ = false;
  bool named_ = false;
};

class FilePreparer {
 public:
  // After this many files not named, a preparer begins no more.
  static constexpr int kPreparedMisses = 16;
  // An unnamed file in the folder, begun; not begun when it cannot be made, too many are open
  // or the preparer stopped. Any thread, any number at once.
  [[nodiscard]] PreparedFile Begin() const;
  // How many of its files may be open at once: callers that go further ahead than this get
  // files that are not begun.
  [[nodiscard]] int capacity() const { return capacity_; }

 private:
  friend class SafeFolder;
  std::shared_ptr<PreparedFile::Shared> shared_;
  int capacity_ = 0;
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
  // is replaced (on POSIX it keeps its permission bits); a link there is itself replaced,
  // never written through; a new file gets 0666 & ~umask on POSIX. A new file is made unnamed
  // where the file system allows it (see above).
  [[nodiscard]] WriteResult WriteFile(const std::string& relative, ByteView content,
                                      const FileWriteOptions& options);

  // The first half of WriteFile, for content that comes in pieces: checks the place as
  // WriteFile does and creates the temporary file there. Written (meaning "begun") with the
  // file in *file; any other status as WriteFile gives it, with nothing created. The file's
  // permission bits are decided here (options.readOnly is taken from the Commit). The file
  // has its hidden temporary name from the start.
  [[nodiscard]] WriteStatus BeginFile(const std::string& relative, PendingFile* file);

  // A preparer of files for this folder (see PreparedFile); nullopt on Windows, on a file
  // system without unnamed files, and while a fault hook is set.
  [[nodiscard]] std::optional<FilePreparer> Preparer() const;

  // Writes the ready prepared file at relative as WriteFile would write its content with the
  // options it was finished with: named in place where it may be (see PreparedFile), else its
  // content read back and written by WriteFile. timeSet tells whether Finish set the time.
  // Failed for a file that is not ready or whose content cannot be read back.
  [[nodiscard]] WriteResult WritePrepared(const std::string& relative, PreparedFile& prepared);

 private:
  struct Chain;
  SafeFolder(SafeWriteHandle fd, std::string path);
  // Reaches the folder made of the first `count` levels (from the kept chain where it still
  // holds, creating missing levels when create is set). On success *dir is its descriptor,
  // owned by the chain and valid until the next call. On failure *failedAt is the index of
  // the level concerned. The chain is a cache: reaching through it changes nothing a caller
  // can see, hence const.
  enum class Reach { Ok, Missing, Link, NotFolder, Failed };
  Reach ReachFolder(const std::vector<std::string>& levels, std::size_t count, bool create,
                    SafeWriteHandle* dir, std::size_t* failedAt) const;
  // The names this run placed in the folder of the first `count` levels, when this run created
  // that folder (since the last Recheck); null otherwise.
  std::unordered_set<std::string>* PlacedIn(const std::vector<std::string>& levels,
                                            std::size_t count) const;
  // Where a file at a relative path goes: its folder reached, and what stands at its name.
  struct Place {
    SafeWriteHandle dir = kNoSafeWriteHandle;  // the folder's, the chain's (until its next use)
    std::string folderPath;
    std::string name;
    int mode = -1;  // the bits (Windows: attributes) of the file it replaces; -1: the name is free
    std::unordered_set<std::string>* placed = nullptr;  // PlacedIn of the folder
    bool inRoot = false;                                // the folder is the SafeFolder's own
  };
  // Reaches the folder of relative and looks at what stands at its name (not where the run
  // knows the name to be free): Written (meaning "may be written") with *place filled in;
  // LinkOnTheWay; ReadOnlyExisting; Failed for a folder missing or not a folder, a name that
  // is not a plain level, or a folder at the name.
  WriteStatus FindPlace(const std::string& relative, Place* place) const;
  // The first part of BeginFile once the place is found: the hidden temporary file.
  WriteStatus BeginNamed(const Place& place, PendingFile* file);

  SafeWriteHandle fd_ = kNoSafeWriteHandle;
  std::string path_;
  std::unique_ptr<Chain> chain_;
  // Folders this run created (relative paths, "" never), each with the names placed in it (on
  // Windows both in the system's upper case).
  mutable std::unordered_map<std::string, std::unordered_set<std::string>> created_;
  bool unnamedUnsupported_ = false;  // the file system refused an unnamed file: named ones
};

}  // namespace tovask::platform
