// SafeFolder's walk and bookkeeping, the same on every system; the system's own calls are in
// posix/safe_write.cpp and win32/safe_write.cpp (platform/safe_write_system.h).
#include "platform/safe_write.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "platform/safe_write_system.h"
#include "platform/temporary_names.h"

namespace tovask::platform {
namespace {

using safe_write_system::Injected;
using safe_write_system::IsPlainLevel;
using safe_write_system::NameKey;
using safe_write_system::OwnedHandle;
using safe_write_system::Step;

// Splits a relative path at each separator and keeps empty pieces: "a/b" gives {"a","b"}, "a//b"
// gives {"a","","b"}, and "" gives {""}. The result always has at least one level, so callers may
// use levels.size() - 1 to mean the parent folder.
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

// The relative path of the first count levels ("" for none).
std::string RelativeOfLevels(const std::vector<std::string>& levels, std::size_t count) {
  std::string joined;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) joined += kSeparator;
    joined += levels[i];
  }
  return joined;
}

}  // namespace

// Builds a hidden name next to the target from TemporaryNameBase(name) and eight characters, each
// taken from 36 letters and digits as engine() % 36. The engine is a single function-level static
// for the whole process, seeded once from two random_device draws joined into 64 bits.
std::string safe_write_system::TemporaryName(const std::string& name) {
  static std::mt19937_64 engine{(std::uint64_t{std::random_device{}()} << 32) ^
                                std::random_device{}()};
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(8, 'x');
  for (char& c : suffix) c = kChars[engine() % (sizeof(kChars) - 1)];
  return std::string(".").append(TemporaryNameBase(name)).append(".tvk-").append(suffix);
}

// Levels kept open: the chain of the folder last reached, up to kMaxKeptLevels deep (deeper
// levels are opened for the one call, the deepest of them held in `scratch`).
constexpr std::size_t kMaxKeptLevels = 64;

// Holds the open folders of the last walk. levels[i] is the folder named levels[i], opened inside
// levels[i - 1], or inside fd_ for i = 0, so the vector is always one unbroken path from the root.
// scratch holds the deepest folder opened beyond kMaxKeptLevels.
struct SafeFolder::Chain {
  struct Level {
    std::string name;
    OwnedHandle handle;
  };
  std::vector<Level> levels;
  OwnedHandle scratch;
};

SafeFolder::SafeFolder(SafeWriteHandle fd, std::string path)
    : fd_(fd), path_(std::move(path)), chain_(std::make_unique<Chain>()) {}

SafeFolder::SafeFolder(SafeFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, kNoSafeWriteHandle)),
      path_(std::move(other.path_)),
      chain_(std::move(other.chain_)),
      created_(std::move(other.created_)),
      unnamedUnsupported_(other.unnamedUnsupported_) {}

// The kept level handles are closed before the old root handle, as in the destructor. `closed`
// takes the old fd_ and closes it when the block ends, by which time fd_ already holds the other
// object's handle.
SafeFolder& SafeFolder::operator=(SafeFolder&& other) noexcept {
  if (this != &other) {
    chain_.reset();
    const OwnedHandle closed(fd_);
    fd_ = std::exchange(other.fd_, kNoSafeWriteHandle);
    path_ = std::move(other.path_);
    chain_ = std::move(other.chain_);
    created_ = std::move(other.created_);
    unnamedUnsupported_ = other.unnamedUnsupported_;
  }
  return *this;
}

SafeFolder::~SafeFolder() {
  chain_.reset();
  const OwnedHandle closed(fd_);
}

std::string SafeFolder::FullPath(const std::string& relative) const {
  return JoinPath(path_, relative);
}

// Gives the set of names this run created inside the folder of the first count levels, or null
// when this run did not create that folder; the root (count 0) never counts. The pointer refers to
// an element of created_, which stays valid across insertions and ends with Recheck's clear.
std::unordered_set<std::string>* SafeFolder::PlacedIn(const std::vector<std::string>& levels,
                                                      std::size_t count) const {
  if (count == 0 || created_.empty()) return nullptr;
  const auto found = created_.find(NameKey(RelativeOfLevels(levels, count)));
  return found == created_.end() ? nullptr : &found->second;
}

// Walks down to the folder of the first count levels, reusing the kept prefix and opening the
// rest, or making it when create is set. On success *dir is that folder's handle, owned by the
// chain; on failure *failedAt is the index of the failing level. Example: with a, b, c kept and
// levels a, b, d, two levels are reused, c is closed, and d is opened under b.
SafeFolder::Reach SafeFolder::ReachFolder(const std::vector<std::string>& levels, std::size_t count,
                                          bool create, SafeWriteHandle* dir,
                                          std::size_t* failedAt) const {
  std::vector<Chain::Level>& kept = chain_->levels;
  // A handle that an earlier call gave out through *dir may be closed here or by the resize below,
  // so it holds only until the next walk.
  chain_->scratch.Reset();
  // The kept levels that lie on the way are used as they are (see the header). On Windows a
  // level named in another case is the same folder, only opened once more.
  std::size_t valid = 0;
  while (valid < kept.size() && valid < count && kept[valid].name == levels[valid]) ++valid;
  kept.resize(valid);

  SafeWriteHandle current = valid == 0 ? fd_ : kept.back().handle.get();
  for (std::size_t i = valid; i < count; ++i) {
    // In a folder this run created, a level it did not make is known to be missing.
    std::unordered_set<std::string>* placed = PlacedIn(levels, i);
    // This is decided from the run's own records, with no system call: the parent was created by
    // this run and this name was never placed in it.
    const bool knownMissing = placed != nullptr && !placed->contains(NameKey(levels[i]));
    if (knownMissing && !create) {
      *failedAt = i;
      return Reach::Missing;
    }
    const std::string levelPath = PathOfLevels(path_, levels, i + 1);
    OwnedHandle next;
    Step step = Step::Missing;
    if (!knownMissing) {
      step = Injected(FileOp::OpenRead, levelPath)
                 ? Step::Error
                 : safe_write_system::OpenLevel(current, levels[i], levelPath, &next);
    }
    if (step == Step::Missing && create) {
      bool created = false;
      if (!IsPlainLevel(levels[i]) || Injected(FileOp::CreateFolder, levelPath)) {
        step = Step::Error;
      } else {
        step = safe_write_system::CreateLevel(current, levels[i], levelPath, &next, &created);
      }
      // Example: making x/y in a fresh run creates x and starts an empty set for "x". At y,
      // PlacedIn returns that set and y is known missing, so y is created, added to the set for
      // "x", and an empty set for "x/y" begins.
      if (created) {
        if (placed != nullptr) placed->insert(NameKey(levels[i]));
        created_.try_emplace(NameKey(RelativeOfLevels(levels, i + 1)));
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
    // A level is kept only while the chain is unbroken up to it and shorter than kMaxKeptLevels.
    // Past that, each new handle replaces scratch, which closes the previous deeper level; current
    // no longer needs it.
    if (kept.size() == i && i < kMaxKeptLevels) {
      kept.push_back({levels[i], std::move(next)});
    } else {
      chain_->scratch = std::move(next);
    }
  }
  *dir = current;
  return Reach::Ok;
}

// Forgets every open level and every record of created names, so the next walk reopens each level
// from the root and asks the system about every name.
void SafeFolder::Recheck() {
  chain_->levels.clear();
  chain_->scratch.Reset();
  created_.clear();
}

// Reaches the parent without creating anything. The last level is then answered from this run's
// records when this run made the parent, and from LookAt otherwise.
PathState SafeFolder::Probe(const std::string& relative) const {
  const std::vector<std::string> levels = SplitLevels(relative);
  // No file the system keeps under its name can stand at a path with a level that is not plain.
  if (!std::all_of(levels.begin(), levels.end(), IsPlainLevel)) return PathState::Missing;
  SafeWriteHandle dir = kNoSafeWriteHandle;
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
    return placed->contains(NameKey(levels.back())) ? PathState::Exists : PathState::Missing;
  }
  return safe_write_system::LookAt(dir, levels.back());
}

// Every level here is a folder, so all of them are walked with create on. On failure, failedPath
// gets the path through the failing level: for "a/b/c" failing at b (failedAt 1), it is path_
// joined with a and b. Missing and NotFolder both report Failed.
FolderStatus SafeFolder::EnsureFolders(const std::string& relativeFolder, std::string* failedPath) {
  const std::vector<std::string> levels = SplitLevels(relativeFolder);
  SafeWriteHandle dir = kNoSafeWriteHandle;
  std::size_t failedAt = 0;
  const Reach reach = ReachFolder(levels, levels.size(), true, &dir, &failedAt);
  if (reach == Reach::Ok) return FolderStatus::Ok;
  if (failedPath != nullptr) *failedPath = PathOfLevels(path_, levels, failedAt + 1);
  return reach == Reach::Link ? FolderStatus::LinkOnTheWay : FolderStatus::Failed;
}

// Fills place for a write to relative: the parent folder's handle and path, the last name, this
// run's record for the parent, and whether the file sits directly in the root. Written here means
// the place can be used, not that anything was written. mode stays -1 unless LookAtTarget sets it.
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
  place->inRoot = levels.size() == 1;
  place->mode = -1;
  if (place->placed != nullptr && !place->placed->contains(NameKey(place->name))) {
    return WriteStatus::Written;  // known to be free
  }
  return safe_write_system::LookAtTarget(place->dir, place->name, &place->mode);
}

WriteStatus SafeFolder::BeginNamed(const Place& place, PendingFile* file) {
  if (Injected(FileOp::CreateTemp, place.folderPath)) return WriteStatus::Failed;
  std::string tempName;
  OwnedHandle created;
  // Tries up to 100 fresh names. A Failed result from CreateTemporary ends the attempt at once;
  // any other result that leaves no handle moves on to another name.
  for (int attempt = 0; attempt < 100 && !created.valid(); ++attempt) {
    tempName = safe_write_system::TemporaryName(place.name);
    if (safe_write_system::CreateTemporary(place.dir, tempName, place.mode >= 0, &created) ==
        safe_write_system::Created::Failed) {
      return WriteStatus::Failed;
    }
  }
  if (!created.valid()) return WriteStatus::Failed;

  PendingFile pending;
  pending.dir_ = place.dir;
  // The new file's handle is released from `created`, so it is not closed when `created` goes out
  // of scope; the PendingFile holds it from here on.
  pending.file_ = created.Release();
  pending.tempName_ = std::move(tempName);
  pending.name_ = place.name;
  pending.finalPath_ = JoinPath(place.folderPath, place.name);
  pending.tempPath_ = JoinPath(place.folderPath, pending.tempName_);
  pending.mode_ = place.mode;
  pending.placed_ = place.placed;
  *file = std::move(pending);
  return WriteStatus::Written;
}

// Any result of FindPlace other than Written, including one from LookAtTarget, is returned
// unchanged, and no temporary file is made.
WriteStatus SafeFolder::BeginFile(const std::string& relative, PendingFile* file) {
  Place place;
  const WriteStatus found = FindPlace(relative, &place);
  if (found != WriteStatus::Written) return found;
  return BeginNamed(place, file);
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : dir_(std::exchange(other.dir_, kNoSafeWriteHandle)),
      file_(std::exchange(other.file_, kNoSafeWriteHandle)),
      tempName_(std::move(other.tempName_)),
      tempPath_(std::move(other.tempPath_)),
      name_(std::move(other.name_)),
      finalPath_(std::move(other.finalPath_)),
      mode_(other.mode_),
      unnamed_(other.unnamed_),
      placed_(other.placed_),
      failed_(other.failed_),
      written_(other.written_) {}

// Discard runs first, so this object's own pending temporary is dealt with before the other
// object's state replaces it.
PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    Discard();
    dir_ = std::exchange(other.dir_, kNoSafeWriteHandle);
    file_ = std::exchange(other.file_, kNoSafeWriteHandle);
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

// The shared folder handle is closed when the Shared record is destroyed.
PreparedFile::Shared::~Shared() { const OwnedHandle closed(dir); }

PreparedFile::PreparedFile(PreparedFile&& other) noexcept
    : file_(std::exchange(other.file_, kNoSafeWriteHandle)),
      shared_(std::move(other.shared_)),
      size_(other.size_),
      options_(other.options_),
      timeSet_(other.timeSet_),
      finished_(other.finished_),
      failed_(other.failed_),
      named_(other.named_) {}

PreparedFile& PreparedFile::operator=(PreparedFile&& other) noexcept {
  if (this != &other) {
    Close();
    file_ = std::exchange(other.file_, kNoSafeWriteHandle);
    shared_ = std::move(other.shared_);
    size_ = other.size_;
    options_ = other.options_;
    timeSet_ = other.timeSet_;
    finished_ = other.finished_;
    failed_ = other.failed_;
    named_ = other.named_;
  }
  return *this;
}

PreparedFile::~PreparedFile() { Close(); }

// Does nothing for a file that has not begun. For an unnamed file, missesLeft drops by one.
// Release then raises openLeft by one, and the handle it returns is closed when `closed` goes out
// of scope.
void PreparedFile::Close() {
  if (!begun()) return;
  if (!named_) shared_->missesLeft.fetch_sub(1, std::memory_order_relaxed);
  const OwnedHandle closed(Release());
}

// Each call raises openLeft by one. file_ becomes kNoSafeWriteHandle, so this object no longer
// holds the handle.
SafeWriteHandle PreparedFile::Release() {
  shared_->openLeft.fetch_add(1, std::memory_order_relaxed);
  return std::exchange(file_, kNoSafeWriteHandle);
}

}  // namespace tovask::platform
