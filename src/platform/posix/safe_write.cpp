#include "platform/safe_write.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <utility>
#include <vector>

#include "platform/file_handle.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/posix/posix_util.h"

namespace tovask::platform {
namespace {

using posix::Injected;
using posix::RetryOnEintr;
using posix::UniqueFd;

std::vector<std::string> SplitLevels(const std::string& relative) {
  std::vector<std::string> levels;
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t slash = relative.find(kSeparator, start);
    const std::size_t end = slash == std::string::npos ? relative.size() : slash;
    levels.push_back(relative.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return levels;
}

// The path of the first count levels below folder (folder itself for none).
std::string PathOfLevels(const std::string& folder, const std::vector<std::string>& levels,
                         std::size_t count) {
  std::string joined = folder;
  for (std::size_t i = 0; i < count; ++i) joined = JoinPath(joined, levels[i]);
  return joined;
}

// A level the walk may step into: never empty, ".", ".." or holding a separator.
bool IsPlainLevel(const std::string& level) {
  return !level.empty() && level != "." && level != ".." &&
         level.find(kSeparator) == std::string::npos;
}

enum class Step { Ok, Missing, Link, NotFolder, Error };

// Opens the sub-folder level of dir without following a link there: one call for the usual
// case (a real folder), a look at what is there only when it is not one.
Step OpenLevel(int dir, const std::string& level, UniqueFd* out) {
  if (!IsPlainLevel(level)) {
    errno = EINVAL;
    return Step::Error;
  }
  const int fd = RetryOnEintr([&] {
    return ::openat(dir, level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  });
  if (fd >= 0) {
    *out = UniqueFd(fd);
    return Step::Ok;
  }
  if (errno == ENOENT) return Step::Missing;
  if (errno == ELOOP) return Step::Link;
  if (errno != ENOTDIR) return Step::Error;
  // Not a folder: a link (which O_DIRECTORY may report so) or anything else.
  struct stat st {};
  if (::fstatat(dir, level.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Step::Missing : Step::Error;
  }
  return S_ISLNK(st.st_mode) ? Step::Link : Step::NotFolder;
}

// The relative path of the first count levels ("" for none).
std::string RelativeOfLevels(const std::vector<std::string>& levels, std::size_t count) {
  std::string joined;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) joined += kSeparator;
    joined += levels[i];
  }
  return joined;
}

std::string RandomSuffix() {
  static std::mt19937_64 engine{std::random_device{}() ^
                                (static_cast<std::uint64_t>(::getpid()) << 32)};
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(8, 'x');
  for (char& c : suffix) c = kChars[engine() % (sizeof(kChars) - 1)];
  return suffix;
}

}  // namespace

// Levels kept open: the chain of the folder last reached, up to kMaxKeptLevels deep (deeper
// levels are opened for the one call, the deepest of them held in `scratch`).
constexpr std::size_t kMaxKeptLevels = 64;

struct SafeFolder::Chain {
  struct Level {
    std::string name;
    UniqueFd fd;
  };
  std::vector<Level> levels;
  UniqueFd scratch;
};

SafeFolder::SafeFolder(int fd, std::string path)
    : fd_(fd), path_(std::move(path)), chain_(std::make_unique<Chain>()) {}

std::optional<SafeFolder> SafeFolder::Open(const std::string& path) {
  if (Injected(FileOp::OpenRead, path)) return std::nullopt;
  const int fd =
      RetryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return std::nullopt;
  return SafeFolder(fd, path);
}

SafeFolder::SafeFolder(SafeFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      chain_(std::move(other.chain_)),
      created_(std::move(other.created_)),
      unnamedUnsupported_(other.unnamedUnsupported_) {}

SafeFolder& SafeFolder::operator=(SafeFolder&& other) noexcept {
  if (this != &other) {
    chain_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    chain_ = std::move(other.chain_);
    created_ = std::move(other.created_);
    unnamedUnsupported_ = other.unnamedUnsupported_;
  }
  return *this;
}

SafeFolder::~SafeFolder() {
  chain_.reset();
  if (fd_ >= 0) ::close(fd_);
}

std::string SafeFolder::FullPath(const std::string& relative) const {
  return JoinPath(path_, relative);
}

std::unordered_set<std::string>* SafeFolder::PlacedIn(const std::vector<std::string>& levels,
                                                      std::size_t count) const {
  if (count == 0 || created_.empty()) return nullptr;
  const auto found = created_.find(RelativeOfLevels(levels, count));
  return found == created_.end() ? nullptr : &found->second;
}

SafeFolder::Reach SafeFolder::ReachFolder(const std::vector<std::string>& levels, std::size_t count,
                                          bool create, int* dir, std::size_t* failedAt) const {
  std::vector<Chain::Level>& kept = chain_->levels;
  chain_->scratch.Reset();
  // The kept levels that lie on the way are used as they are (see the header).
  std::size_t valid = 0;
  while (valid < kept.size() && valid < count && kept[valid].name == levels[valid]) ++valid;
  kept.resize(valid);

  int current = valid == 0 ? fd_ : kept.back().fd.get();
  for (std::size_t i = valid; i < count; ++i) {
    // In a folder this run created, a level it did not make is known to be missing.
    std::unordered_set<std::string>* placed = PlacedIn(levels, i);
    const bool knownMissing = placed != nullptr && !placed->contains(levels[i]);
    if (knownMissing && !create) {
      *failedAt = i;
      return Reach::Missing;
    }
    UniqueFd next;
    Step step = Step::Missing;
    if (!knownMissing) {
      step = Injected(FileOp::OpenRead, PathOfLevels(path_, levels, i + 1))
                 ? Step::Error
                 : OpenLevel(current, levels[i], &next);
    }
    if (step == Step::Missing && create) {
      if (!IsPlainLevel(levels[i]) ||
          Injected(FileOp::CreateFolder, PathOfLevels(path_, levels, i + 1))) {
        step = Step::Error;
      } else if (::mkdirat(current, levels[i].c_str(), 0777) == 0) {
        if (placed != nullptr) placed->insert(levels[i]);
        created_.try_emplace(RelativeOfLevels(levels, i + 1));
        step = OpenLevel(current, levels[i], &next);
      } else {
        step = errno == EEXIST ? OpenLevel(current, levels[i], &next) : Step::Error;
      }
    }
    if (step != Step::Ok) {
      *failedAt = i;
      switch (step) {
        case Step::Link:
          return Reach::Link;
        case Step::Missing:
          return Reach::Missing;
        case Step::NotFolder:
          return Reach::NotFolder;
        default:
          return Reach::Failed;
      }
    }
    current = next.get();
    if (kept.size() == i && i < kMaxKeptLevels) {
      kept.push_back({levels[i], std::move(next)});
    } else {
      chain_->scratch = std::move(next);
    }
  }
  *dir = current;
  return Reach::Ok;
}

void SafeFolder::Recheck() {
  chain_->levels.clear();
  chain_->scratch.Reset();
  created_.clear();
}

PathState SafeFolder::Probe(const std::string& relative) const {
  const std::vector<std::string> levels = SplitLevels(relative);
  // No file can stand at a path with an empty, "." or ".." level.
  if (!std::all_of(levels.begin(), levels.end(), IsPlainLevel)) return PathState::Missing;
  int dir = -1;
  std::size_t failedAt = 0;
  switch (ReachFolder(levels, levels.size() - 1, false, &dir, &failedAt)) {
    case Reach::Ok:
      break;
    case Reach::Link:
      return PathState::LinkOnTheWay;
    case Reach::Missing:
    case Reach::NotFolder:
      return PathState::Missing;
    case Reach::Failed:
      return PathState::Unknown;
  }
  if (const auto* placed = PlacedIn(levels, levels.size() - 1)) {
    return placed->contains(levels.back()) ? PathState::Exists : PathState::Missing;
  }
  struct stat st {};
  if (::fstatat(dir, levels.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return PathState::Exists;
  }
  return errno == ENOENT || errno == ENOTDIR ? PathState::Missing : PathState::Unknown;
}

FolderStatus SafeFolder::EnsureFolders(const std::string& relativeFolder, std::string* failedPath) {
  const std::vector<std::string> levels = SplitLevels(relativeFolder);
  int dir = -1;
  std::size_t failedAt = 0;
  const Reach reach = ReachFolder(levels, levels.size(), true, &dir, &failedAt);
  if (reach == Reach::Ok) return FolderStatus::Ok;
  if (failedPath != nullptr) *failedPath = PathOfLevels(path_, levels, failedAt + 1);
  return reach == Reach::Link ? FolderStatus::LinkOnTheWay : FolderStatus::Failed;
}

WriteStatus SafeFolder::FindPlace(const std::string& relative, Place* place) const {
  const std::vector<std::string> levels = SplitLevels(relative);
  std::size_t failedAt = 0;
  switch (ReachFolder(levels, levels.size() - 1, false, &place->dir, &failedAt)) {
    case Reach::Ok:
      break;
    case Reach::Link:
      return WriteStatus::LinkOnTheWay;
    case Reach::Missing:
    case Reach::NotFolder:
    case Reach::Failed:
      return WriteStatus::Failed;  // the folder is missing or not a folder
  }
  place->name = levels.back();
  if (!IsPlainLevel(place->name)) return WriteStatus::Failed;
  place->folderPath = PathOfLevels(path_, levels, levels.size() - 1);
  place->placed = PlacedIn(levels, levels.size() - 1);
  place->mode = -1;
  if (place->placed != nullptr && !place->placed->contains(place->name)) {
    return WriteStatus::Written;  // known to be free
  }
  // A read-only file is refused by its bits, which holds for every user, root included.
  struct stat existing {};
  if (::fstatat(place->dir, place->name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode)) return WriteStatus::Failed;
    if (S_ISREG(existing.st_mode)) {
      if ((existing.st_mode & S_IWUSR) == 0) return WriteStatus::ReadOnlyExisting;
      place->mode = static_cast<int>(existing.st_mode & 07777);
    }
  }
  return WriteStatus::Written;
}

WriteStatus SafeFolder::BeginNamed(const Place& place, PendingFile* file) {
  const int dir = place.dir;
  const std::string& name = place.name;
  const int mode = place.mode;
  if (Injected(FileOp::CreateTemp, place.folderPath)) return WriteStatus::Failed;
  const std::string tempBase =
      std::string(".").append(posix::TemporaryNameBase(name)).append(".tvk-");
  std::string tempName;
  UniqueFd created;
  // A new file takes its bits at creation (the umask applies); one that replaces another gets
  // that one's bits at the commit and is private until then.
  const mode_t createMode = mode < 0 ? 0666 : 0600;
  for (int attempt = 0; attempt < 100 && !created.valid(); ++attempt) {
    tempName = tempBase + RandomSuffix();
    const int fd = RetryOnEintr([&] {
      return ::openat(dir, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      createMode);
    });
    if (fd >= 0) {
      created = UniqueFd(fd);
    } else if (errno != EEXIST) {
      return WriteStatus::Failed;
    }
  }
  if (!created.valid()) return WriteStatus::Failed;

  PendingFile pending;
  pending.dir_ = dir;
  pending.file_ = created.Release();
  pending.tempName_ = std::move(tempName);
  pending.name_ = name;
  pending.finalPath_ = JoinPath(place.folderPath, name);
  pending.tempPath_ = JoinPath(place.folderPath, pending.tempName_);
  pending.mode_ = mode;
  pending.placed_ = place.placed;
  *file = std::move(pending);
  return WriteStatus::Written;
}

WriteStatus SafeFolder::BeginFile(const std::string& relative, PendingFile* file) {
  Place place;
  const WriteStatus found = FindPlace(relative, &place);
  if (found != WriteStatus::Written) return found;
  return BeginNamed(place, file);
}

namespace {

// Gives an unnamed file (O_TMPFILE) the name `name` in dir; fails with EEXIST when the name
// is taken. Linking by the descriptor itself needs a capability (CAP_DAC_READ_SEARCH); without
// it the file is linked by its /proc/self/fd path. Which one works is learnt once.
bool LinkUnnamed(int fd, int dir, const char* name) {
  static std::atomic<bool> byDescriptor{true};
  if (byDescriptor.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM && errno != EACCES) return false;
    byDescriptor.store(false, std::memory_order_relaxed);
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), dir, name, AT_SYMLINK_FOLLOW) == 0;
}

// Whether unnamed files can be named in this process at all: by the descriptor or through
// /proc. Without /proc a file made unnamed could end up with no name to give it.
bool UnnamedFilesLinkable() {
  static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
  return linkable;
}

}  // namespace

WriteResult SafeFolder::WriteFile(const std::string& relative, ByteView content,
                                  const FileWriteOptions& options) {
  WriteResult result;
  Place place;
  result.status = FindPlace(relative, &place);
  if (result.status != WriteStatus::Written) return result;
  result.status = WriteStatus::Failed;

  PendingFile file;
  if (place.mode < 0 && !unnamedUnsupported_ && UnnamedFilesLinkable()) {
    if (Injected(FileOp::CreateTemp, place.folderPath)) return result;
    const int fd = RetryOnEintr(
        [&] { return ::openat(place.dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode_t{0666}); });
    if (fd >= 0) {
      file.dir_ = place.dir;
      file.file_ = fd;
      file.unnamed_ = true;
      file.name_ = place.name;
      file.finalPath_ = JoinPath(place.folderPath, place.name);
      file.tempPath_ = file.finalPath_;
      file.placed_ = place.placed;
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      unnamedUnsupported_ = true;  // this file system has no unnamed files
    } else {
      return result;
    }
  }
  if (!file.unnamed_) {
    result.status = BeginNamed(place, &file);
    if (result.status != WriteStatus::Written) return result;
  }
  if (!file.Write(content)) {
    file.Discard();
    result.status = WriteStatus::Failed;
    return result;
  }
  return file.Commit(options);
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : dir_(std::exchange(other.dir_, -1)),
      file_(std::exchange(other.file_, -1)),
      tempName_(std::move(other.tempName_)),
      tempPath_(std::move(other.tempPath_)),
      name_(std::move(other.name_)),
      finalPath_(std::move(other.finalPath_)),
      mode_(other.mode_),
      unnamed_(other.unnamed_),
      placed_(other.placed_),
      failed_(other.failed_),
      written_(other.written_) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    Discard();
    dir_ = std::exchange(other.dir_, -1);
    file_ = std::exchange(other.file_, -1);
    tempName_ = std::move(other.tempName_);
    tempPath_ = std::move(other.tempPath_);
    name_ = std::move(other.name_);
    finalPath_ = std::move(other.finalPath_);
    mode_ = other.mode_;
    placed_ = other.placed_;
    unnamed_ = other.unnamed_;
    failed_ = other.failed_;
    written_ = other.written_;
  }
  return *this;
}

PendingFile::~PendingFile() { Discard(); }

void PendingFile::Discard() {
  if (dir_ < 0) return;
  const int saved = errno;
  if (file_ >= 0) ::close(file_);
  // An unnamed file is gone with its descriptor.
  if (!unnamed_ && !Injected(FileOp::Remove, tempPath_)) ::unlinkat(dir_, tempName_.c_str(), 0);
  errno = saved;
  file_ = -1;
  dir_ = -1;
}

bool PendingFile::Write(ByteView piece) {
  if (file_ < 0 || failed_) return false;
  written_ = true;
  if (!posix::HookedWrite(file_, tempPath_, piece)) failed_ = true;
  return !failed_;
}

WriteResult PendingFile::Commit(const FileWriteOptions& options) {
  WriteResult result;
  // A file that saw no Write still meets the fault of its (empty) write here.
  if (!written_) (void)Write({});
  if (file_ < 0 || failed_) {
    Discard();
    return result;
  }
  // No fsync of the file or of its folder: the unnamed file or the temporary name, and the link
  // or the rename, are what keep a half-written file from ever standing under the final name,
  // and a flush per file would make extracting many small files wait on the disk for each.
  if (options.modifiedUnix.has_value()) {
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(*options.modifiedUnix);
    times[1].tv_nsec = 0;
    result.timeSet = !Injected(FileOp::SetTime, finalPath_) && ::futimens(file_, times) == 0;
  }
  // A new file got its bits at creation; they change only for a read-only entry or to take
  // over the bits of the file replaced.
  result.modeSet = true;
  if (options.readOnly || mode_ >= 0) {
    mode_t mode = 0;
    if (mode_ >= 0) {
      mode = static_cast<mode_t>(mode_);
    } else {
      struct stat st {};
      mode = ::fstat(file_, &st) == 0 ? st.st_mode & 07777 : 0;
    }
    if (options.readOnly) mode &= ~mode_t{0222};
    result.modeSet = !Injected(FileOp::SetMode, finalPath_) && ::fchmod(file_, mode) == 0;
  }
  if (options.readOnly && !result.modeSet) {
    // It would stand writable, its read-only attribute lost without a word.
    Discard();
    return WriteResult{};
  }
  if (unnamed_) return CommitUnnamed(result);
  // A close error can mean the data never reached the disk: the file is not put in place.
  const bool closed = posix::HookedClose(std::exchange(file_, -1), tempPath_);
  if (!closed || Injected(FileOp::Rename, finalPath_) ||
      ::renameat(dir_, tempName_.c_str(), dir_, name_.c_str()) != 0) {
    Discard();
    return WriteResult{};
  }
  dir_ = -1;
  if (placed_ != nullptr) placed_->insert(name_);
  result.status = WriteStatus::Written;
  return result;
}

WriteResult PendingFile::CommitUnnamed(WriteResult result) {
  if (Injected(FileOp::Close, finalPath_) || Injected(FileOp::Rename, finalPath_)) {
    Discard();
    return WriteResult{};
  }
  if (!LinkUnnamed(file_, dir_, name_.c_str())) {
    if (errno != EEXIST) {
      Discard();
      return WriteResult{};
    }
    // The name was taken meanwhile: the file replaces what is there now, as a replacement does
    // (a folder or a read-only file there stays), under a hidden name first.
    if (placed_ != nullptr) placed_->insert(name_);
    int mode = -1;
    struct stat existing {};
    if (::fstatat(dir_, name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(existing.st_mode) ||
          (S_ISREG(existing.st_mode) && (existing.st_mode & S_IWUSR) == 0)) {
        Discard();
        return WriteResult{};
      }
      if (S_ISREG(existing.st_mode)) mode = static_cast<int>(existing.st_mode & 07777);
    }
    struct stat own {};
    if (mode >= 0 && ::fstat(file_, &own) == 0 && (own.st_mode & 0222) == 0) mode &= ~0222;
    if (mode >= 0) (void)::fchmod(file_, static_cast<mode_t>(mode));
    const std::string tempBase =
        std::string(".").append(posix::TemporaryNameBase(name_)).append(".tvk-");
    bool linked = false;
    for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
      tempName_ = tempBase + RandomSuffix();
      linked = LinkUnnamed(file_, dir_, tempName_.c_str());
      if (!linked && errno != EEXIST) break;
    }
    if (!linked) {
      Discard();
      return WriteResult{};
    }
    unnamed_ = false;  // named now: a failure removes the temporary name
    tempPath_ = JoinPath(ParentFolder(finalPath_), tempName_);
    if (::renameat(dir_, tempName_.c_str(), dir_, name_.c_str()) != 0) {
      Discard();
      return WriteResult{};
    }
  }
  // Linked: a close that reports an error (a delayed write error) takes the name away again.
  const int fd = std::exchange(file_, -1);
  if (::close(fd) != 0 && errno != EINTR) {
    (void)::unlinkat(dir_, name_.c_str(), 0);
    dir_ = -1;
    return WriteResult{};
  }
  dir_ = -1;
  if (placed_ != nullptr) placed_->insert(name_);
  result.status = WriteStatus::Written;
  return result;
}

}  // namespace tovask::platform
