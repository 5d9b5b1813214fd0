#include "operations/entry_edits.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "archive/block_spill.h"
#include "archive/entry_names.h"
#include "archive/format.h"
#include "core/display_text.h"
#include "core/message_codes.h"
#include "core/messages.h"
#include "core/ordered_work.h"
#include "operations/archive_change.h"
#include "platform/text.h"

namespace tovask {
namespace {

// The characters a new entry name may not hold. "\" is allowed: it moves the entry to another
// folder level inside the archive.
constexpr std::string_view kIllegalNameCharacters = "/:*?<>|\"";

// Runs a change and turns a library exception (out of memory, a filesystem error) into a
// message instead of letting it escape to the caller's event loop.
template <typename Change>
Status Guarded(Change&& change) {
  try {
    return change();
  } catch (const std::bad_alloc&) {
    return {ErrorCode::InternalFailure, {"内存分配"}};
  } catch (const std::exception& e) {
    return {ErrorCode::InternalFailure, {e.what()}};
  }
}

// Seals the stored blocks of the named entries that are not encrypted yet, on worker threads
// ahead of the calling thread, which takes them in order and alone reports (the edit band) and
// keeps the run's messages. Each block is read from its place in the held archive (WithBlocks)
// and its sealed form kept through spill.
Status SealChosenEntries(AppContext& context, ArchiveIndex& index, const std::string& archive,
                         const std::vector<std::string>& names, const std::string& password,
                         ProgressSink* sink, BlockSpill& spill) {
  const EntryNameSet selected(names);
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < index.size(); ++i) {
    const IndexEntry& row = index.entries[i];
    if ((row.flags & EntryFlags::Encrypted) != 0) continue;  // kept as it is
    if (selected.Contains(row.path)) chosen.push_back(i);
  }
  if (chosen.empty()) return {};
  const ChangeBands bands = ChangeBandsOf(ChangeKind::Encrypt);
  // Entries the password already opens keep their salt for the new ones too.
  if (Status reused = ReuseArchiveSalt(context, index, archive, password); !reused) return reused;
  // The key is derived once, for every worker.
  const std::shared_ptr<const DataOps::SealingKey> key = context.dataOps.SealingKeyFor(password);
  struct Sealed {
    Status status;  // recorded by the worker, taken by the calling thread
    int method = 1;
    Bytes block;
  };
  const DataOps& ops = context.dataOps;
  OrderedWork<Sealed> work(
      chosen.size(), {.workers = WorkerThreads(context)},
      [&](std::size_t k) {
        return static_cast<std::uint64_t>(index.entries[chosen[k]].storedSize);
      },
      [&](std::size_t k, unsigned) {
        // Workers only read the index, and each reads only its own entry's block.
        Sealed sealed;
        const ByteSource& block = index.entries[chosen[k]].block;
        Bytes plain;
        if (!block.ReadInto(plain)) {
          sealed.status = Status(ErrorCode::ReadFile, {InUpperCase(archive)});
          return sealed;
        }
        sealed.method = ops.DrawCipherMethod();  // const, no state: thread-safe
        if (key) sealed.block = DataOps::Seal(plain, *key, sealed.method);
        if (sealed.block.empty()) sealed.status = Status(ErrorCode::InternalFailure, {"加密"});
        return sealed;
      });
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    IndexEntry& row = index.entries[chosen[k]];
    if (sink != nullptr) {
      const int percent = static_cast<int>(bands.editBase + k * bands.editSpan / chosen.size());
      if (!sink->Report(percent, EscapeControlCharacters(row.path))) return ErrorCode::Interrupted;
    }
    Sealed sealed = work.Take();
    if (!sealed.status) return std::move(sealed.status);
    if (static_cast<std::int64_t>(sealed.block.size()) > kMaxFieldValue) {
      return ErrorCode::ArchiveTooLarge;
    }
    std::uint8_t flags = row.flags | EntryFlags::Encrypted;
    if (sealed.method == 2) {
      flags |= EntryFlags::SecondCipher;
    } else {
      flags &= static_cast<std::uint8_t>(~EntryFlags::SecondCipher);
    }
    row.storedSize = static_cast<std::int32_t>(sealed.block.size());
    // The workers read blocks only of chosen entries still ahead of this one, so changing
    // this entry's block is safe.
    if (Status kept = spill.Keep(std::move(sealed.block), row.block); !kept) return kept;
    row.flags = flags;
    // The MD5 text and the original size describe the content, which has not changed.
  }
  return {};
}

}  // namespace

Outcome DeleteEntries(AppContext& context, DeleteRequest request, const OperationSeams& seams) {
  InterruptWatch watch(seams.progress);
  ArchiveChange change;
  change.kind = ChangeKind::Delete;
  change.archivePath = request.archivePath;
  change.exclusions = std::move(request.names);
  change.sink = watch.sink();
  Status status = Guarded([&] {
    return ChangeArchive(context, std::move(change), [](ArchiveIndex& index) -> Status {
      // An archive with no entries is refused as damaged when it is read again, so deleting
      // every entry would turn the archive into a file nothing can open.
      if (index.entries.empty()) return ErrorCode::DeleteAllRefused;
      return {};
    });
  });
  return OutcomeOf(std::move(status), watch);
}

Outcome RenameEntry(AppContext& context, const RenameRequest& request,
                    const OperationSeams& seams) {
  InterruptWatch watch(seams.progress);
  const std::string& oldName = request.oldName;
  const std::string& newName = request.newName;
  if (newName == oldName) return OutcomeOf({}, watch);

  // A name extraction would refuse ("", "..", a leading "\", control characters, ...) is
  // refused here too, so a rename never makes an archive that cannot be extracted again.
  if (newName.find_first_of(kIllegalNameCharacters) != std::string::npos ||
      !IsSafeEntryName(newName)) {
    return OutcomeOf(Status(ErrorCode::RenameIllegalName, {newName}), watch);
  }

  ArchiveChange change;
  change.kind = ChangeKind::Rename;
  change.archivePath = request.archivePath;
  change.mode = LoadMode::WithDataArea;  // the writer keeps it and every data offset as they are
  change.sink = watch.sink();
  Status status = Guarded([&] {
    return ChangeArchive(context, std::move(change), [&](ArchiveIndex& index) -> Status {
      const std::string upperNew = platform::AsciiUpper(newName);
      const std::string upperOld = platform::AsciiUpper(oldName);
      IndexEntry* renamed = nullptr;
      for (IndexEntry& entry : index.entries) {
        const std::string upperPath = platform::AsciiUpper(entry.path);
        // Also the entry itself when only the letter case changes: names are unique
        // regardless of case.
        if (upperPath == upperNew) return {ErrorCode::RenameNameTaken, {newName}};
        if (upperPath == upperOld) renamed = &entry;  // with several matches the last one counts
      }
      if (renamed == nullptr) return {ErrorCode::RenameNotFound, {oldName}};
      renamed->path = newName;
      return {};
    });
  });
  return OutcomeOf(std::move(status), watch);
}

Outcome EncryptEntries(AppContext& context, EncryptRequest request, const OperationSeams& seams) {
  InterruptWatch watch(seams.progress);
  std::string& password = request.password;
  if (password.empty()) {
    std::optional<std::string> answer;
    if (seams.password != nullptr)
      answer = seams.password->AskPassword(TitleText(context, TitleCode::PasswordPrompt),
                                           TitleText(context, TitleCode::PasswordCaption));
    // Cancelled: not a failure the caller reports, but nothing was done.
    if (!answer) return OutcomeOf({}, watch, /*cancelled=*/true);
    password = std::move(*answer);  // used as confirmed, even when empty
  }

  const std::string& archive = request.archivePath;
  ArchiveChange change;
  change.kind = ChangeKind::Encrypt;
  change.archivePath = archive;
  change.sink = watch.sink();
  // Sealed blocks beyond the memory budget wait in its scratch file until the write.
  std::optional<BlockSpill> spill;
  Status status = Guarded([&] {
    return ChangeArchive(context, std::move(change), [&](ArchiveIndex& index) {
      spill.emplace(BlockSpill::FolderFor(archive), context.blockMemoryBudget);
      Status sealed =
          SealChosenEntries(context, index, archive, request.names, password, watch.sink(), *spill);
      if (sealed) sealed = spill->Flush();  // every place readable before the write
      return sealed;
    });
  });
  return OutcomeOf(std::move(status), watch);
}

}  // namespace tovask
