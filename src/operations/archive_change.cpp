#include "operations/archive_change.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "archive/archive_lock.h"
#include "archive/writer.h"
#include "core/data_ops.h"
#include "core/ordered_work.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace tovask {

ChangeBands ChangeBandsOf(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Add:  // the files first, then the kept entries, then the writer
      return {.editBase = 5,
              .editSpan = 50,
              .loadBase = 55,
              .loadSpan = 20,
              .writeBase = 75,
              .writeSpan = 25};
    case ChangeKind::Delete:
    case ChangeKind::Rename:  // the main window gives it no sink: it reports nothing there
      return {.loadBase = 0, .loadSpan = 40, .writeBase = 40, .writeSpan = 60};
    case ChangeKind::Encrypt:
      return {.editBase = 20,
              .editSpan = 40,
              .loadBase = 0,
              .loadSpan = 20,
              .writeBase = 60,
              .writeSpan = 40};
  }
  return {};
}

Status ChangeArchive(AppContext& context, ArchiveChange change,
                     const std::function<Status(ArchiveIndex&)>& edit) {
  const ChangeBands bands = ChangeBandsOf(change.kind);
  const std::string& path = change.archivePath;
  std::optional<ArchiveLock> lock;
  if (Status held =
          ArchiveLock::Acquire(path, ArchiveLock::Purpose::Change, change.refusalCode, lock);
      !held) {
    return held;
  }
  ArchiveIndex index;
  index.entries.reserve(change.rowsToAppend);  // a new archive: the load below does not run
  const bool load = change.start == ChangeStart::Existing ||
                    (change.start == ChangeStart::ExistingOrNew && lock->exists());
  if (load) {
    LoadOptions load;
    load.mode = change.mode;
    load.exclusions = std::move(change.exclusions);
    load.spareRows = change.rowsToAppend;
    load.sink = change.sink;
    load.progressBase = bands.loadBase;
    load.progressSpan = bands.loadSpan;
    load.lock = &*lock;
    if (Status loaded = LoadArchiveIndex(context, index, path, load); !loaded) return loaded;
  }
  if (Status edited = edit(index); !edited) return edited;
  WriteOptions write;
  write.sink = change.sink;
  write.progressBase = bands.writeBase;
  write.progressSpan = bands.writeSpan;
  write.lock = &*lock;
  return WriteArchive(context, index, path, write);
}

namespace {

// Encrypted blocks larger than this are not read to try a salt: a salt is tried on its
// smallest block, which is small in any archive of many entries.
constexpr std::int64_t kLargestTriedBlock = std::int64_t{16} << 20;

// How reading the head of a block went.
enum class HeadRead { Read, Outside, Failed };

// ReadHead(i, length, out): the first length bytes of row i's stored block into out; Outside
// when they do not lie in the archive (that row is not tried).
using ReadHead = std::function<HeadRead(std::size_t, std::size_t, Bytes&)>;

// False when a block could not be read.
template <class Row>
bool AdoptSaltFrom(AppContext& context, const std::vector<Row>& rows, const std::string& password,
                   const ReadHead& readHead) {
  if (password.empty()) return true;
  const unsigned threads = std::max(WorkerThreads(context), 1u);
  struct Candidate {
    DataOps::KeyChoice choice{};
    std::size_t row = 0;
  };
  std::vector<Candidate> candidates;
  Bytes head;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ArchiveEntry& row = rows[i];
    if ((row.flags & EntryFlags::Encrypted) == 0 ||
        row.storedSize <= static_cast<std::int32_t>(DataOps::kEncryptionOverhead) ||
        row.storedSize > kLargestTriedBlock) {
      continue;
    }
    const HeadRead read = readHead(i, DataOps::kKeyChoiceSize, head);
    if (read == HeadRead::Failed) return false;
    if (read == HeadRead::Outside) continue;
    DataOps::KeyChoice choice{};
    std::copy(head.begin(), head.end(), choice.begin());
    const auto same = std::find_if(candidates.begin(), candidates.end(),
                                   [&](const Candidate& c) { return c.choice == choice; });
    if (same != candidates.end()) {
      if (row.storedSize < rows[same->row].storedSize) same->row = i;
    } else if (candidates.size() < threads) {
      candidates.push_back({choice, i});
    }
  }
  if (candidates.empty()) return true;
  std::vector<DataOps::KeyChoice> choices;
  choices.reserve(candidates.size());
  for (const Candidate& candidate : candidates) choices.push_back(candidate.choice);
  context.dataOps.PrimeKeys(password, choices, threads);
  for (const Candidate& candidate : candidates) {
    const ArchiveEntry& row = rows[candidate.row];
    const HeadRead read = readHead(candidate.row, static_cast<std::size_t>(row.storedSize), head);
    if (read == HeadRead::Failed) return false;
    const int method = (row.flags & EntryFlags::SecondCipher) != 0 ? 2 : 1;
    if (read == HeadRead::Read && context.dataOps.AdoptSaltOf(head, password, method)) return true;
  }
  return true;
}

HeadRead ReadPlace(const platform::File& file, std::int64_t offset, std::size_t length,
                   Bytes& out) {
  const bool read =
      ByteSource::Placed(file, offset, static_cast<std::int64_t>(length)).ReadInto(out);
  return read ? HeadRead::Read : HeadRead::Failed;
}

}  // namespace

Status ReuseArchiveSalt(AppContext& context, const ArchiveIndex& index,
                        const std::string& archivePath, const std::string& password) {
  const bool read = AdoptSaltFrom(
      context, index.entries, password, [&](std::size_t i, std::size_t length, Bytes& out) {
        const ByteSource& block = index.entries[i].block;
        if (block.size() < static_cast<std::int64_t>(length)) return HeadRead::Outside;
        if (!block.inFile()) {
          out.assign(block.bytes().begin(),
                     block.bytes().begin() + static_cast<std::ptrdiff_t>(length));
          return HeadRead::Read;
        }
        return ReadPlace(*block.place().file, block.place().offset, length, out);
      });
  if (read) return {};
  return {ErrorCode::ReadFile, {InUpperCase(archivePath)}};
}

Status ReuseArchiveSalt(AppContext& context, const std::string& archivePath,
                        const std::string& password) {
  if (password.empty()) return {};
  std::optional<ArchiveLock> lock;
  if (!ArchiveLock::Acquire(archivePath, ArchiveLock::Purpose::Read, ErrorCode::ReadFile, lock) ||
      !lock->exists()) {
    return {};
  }
  ArchiveRecords records;
  LoadOptions load;
  load.lock = &*lock;
  if (!LoadArchiveRecords(context, records, archivePath, load)) return {};
  const platform::File& file = lock->file();
  const std::optional<std::uint64_t> fileSize = file.Size();
  if (!fileSize) return {ErrorCode::ReadFile, {InUpperCase(archivePath)}};
  const bool read = AdoptSaltFrom(
      context, records.entries, password, [&](std::size_t i, std::size_t length, Bytes& out) {
        const ArchiveEntry& row = records.entries[i];
        if (row.dataOffset < 0) return HeadRead::Outside;
        const auto start = static_cast<std::uint64_t>(records.dataAreaStart) +
                           static_cast<std::uint64_t>(row.dataOffset);
        if (start + length > *fileSize) return HeadRead::Outside;
        return ReadPlace(file, static_cast<std::int64_t>(start), length, out);
      });
  if (read) return {};
  return {ErrorCode::ReadFile, {InUpperCase(archivePath)}};
}

Status CheckArchivePath(const std::string& archivePath) {
  // An empty path (files dropped with no archive open) gets its own message rather than the
  // folder's (12) or the temporary file's (18), which would name nothing.
  if (archivePath.empty()) return ErrorCode::ArchivePathEmpty;
  if (!platform::IsAbsolutePath(archivePath)) return {ErrorCode::PathNotAbsolute, {archivePath}};
  // A closing separator names a folder: "x.tvk/" is never the file x.tvk, and its folder part
  // must not be created as a folder named after the archive.
  if (archivePath.back() == platform::kSeparator) {
    return {ErrorCode::OpenFile, {InUpperCase(archivePath)}};
  }
  return {};
}

Status MakeArchiveFolder(const std::string& archivePath) {
  const std::string folder = platform::ParentFolder(archivePath);
  if (platform::FolderExists(folder)) return {};
  if (platform::EnsureFolderPath(folder)) return {};
  return {ErrorCode::CreateFolder, {InUpperCase(folder)}};
}

}  // namespace tovask
