#include "extract/entry_writer.h"

#include <algorithm>

#include <utility>

#include "archive/entry_names.h"
#include "archive/format.h"
#include "core/message_codes.h"
#include "core/messages.h"
#include "extract/overwrite.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/times.h"

namespace tovask {
namespace {

// Loading takes the first half of the bar, the entries the second.
constexpr int kEntriesBase = 50;
constexpr int kEntriesSpan = 50;

// The folder part of an entry name up to and including its last "\" ("" without one).
std::string EntryFolderPrefix(const std::string& name) {
  const std::size_t slash = name.rfind(kEntrySeparator);
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

}  // namespace

platform::FileWriteOptions FileOptionsFor(const EntryToWrite& entry) {
  platform::FileWriteOptions options;
  options.readOnly = (entry.attributes & EntryFlags::ReadOnly) != 0;
  options.hidden = (entry.attributes & EntryFlags::Hidden) != 0;
  options.system = (entry.attributes & EntryFlags::System) != 0;
  options.archive = (entry.attributes & EntryFlags::Archive) != 0;
  if (const auto local = LocalFromDateTime(entry.time)) {
    options.modifiedUnix = platform::UnixFromLocal(*local);
  }
  return options;
}

bool EntryWriter::Open(const std::string& targetFolder) {
  if (!platform::FolderExists(targetFolder) && !platform::EnsureFolderPath(targetFolder)) {
    log_.Add(ErrorCode::ExtractCreateFolder, {InUpperCase(targetFolder)});
    return false;
  }
  root_ = platform::SafeFolder::Open(targetFolder);
  if (root_) return true;
  log_.Add(ErrorCode::ExtractCreateFolder, {InUpperCase(targetFolder)});
  return false;
}

std::optional<platform::FilePreparer> EntryWriter::Preparer() const {
  return root_ ? root_->Preparer() : std::nullopt;
}

EntryWriter::Step EntryWriter::Write(const EntryToWrite& entry, EntryContent& content) {
  std::string name = entry.name;
  // One look at the disk tells both whether the name is usable and whether it exists.
  const platform::PathState state = IsSafeEntryName(name) ? root_->Probe(EntryNameToNative(name))
                                                          : platform::PathState::LinkOnTheWay;
  if (state == platform::PathState::LinkOnTheWay) {
    log_.Add(ErrorCode::UnsafeEntryName, {name});
    return Step::Next;
  }
  if (state == platform::PathState::Unknown) {
    // Whether a file is there is not known: writing could replace it without the question.
    log_.Add(ErrorCode::WriteFile, {InUpperCase(root_->FullPath(EntryNameToNative(name)))});
    return Step::Next;
  }
  bool askedUser = false;
  if (!log_.Absorb(content.Prepare(askedUser))) return Step::EndRun;
  if (askedUser) root_->Recheck();  // the tree may have changed while the user was asked

  if (askBeforeOverwrite_ && state != platform::PathState::Missing) {
    switch (DecideExisting(entry, &name)) {
      case Decision::Write:
        break;
      case Decision::Skip:
        return Step::Next;
      case Decision::Cancel:
        log_.Add(ErrorCode::ExtractCancelled);
        return Step::Cancelled;
    }
  }
  return content.InMemory() ? WriteWhole(entry, name, content)
                            : WriteStreaming(entry, name, content);
}

EntryWriter::Step EntryWriter::WriteWhole(const EntryToWrite& entry, const std::string& name,
                                          EntryContent& content) {
  Bytes bytes;
  if (!log_.Absorb(content.Whole(bytes))) return Step::EndRun;
  platform::PreparedFile prepared = content.TakePrepared();

  const std::string native = EntryNameToNative(name);
  if (native.find(platform::kSeparator) != std::string::npos) {
    const std::string folder = platform::ParentFolder(native);
    if (!FolderUsable(root_->EnsureFolders(folder, nullptr), name, folder)) return Step::Next;
  }
  const std::string fullPath = root_->FullPath(native);
  const platform::WriteResult written =
      prepared.begun() ? root_->WritePrepared(native, prepared)
                       : root_->WriteFile(native, bytes, FileOptionsFor(entry));
  if (!Written(written.status, name, fullPath)) return Step::Next;
  if (!written.timeSet) log_.Add(ErrorCode::SetFileTime);
  return Step::Next;
}

// For an entry too large to hold in memory: its content goes piece by piece into the temporary
// file as it is decoded. The places are prepared first, but every message comes in the order of
// an entry taken whole before anything is written: a failing content ends the run with its
// message alone (the temporary file removed), then the folder's and the file's messages.
EntryWriter::Step EntryWriter::WriteStreaming(const EntryToWrite& entry, const std::string& name,
                                              EntryContent& content) {
  const std::string native = EntryNameToNative(name);
  const bool inFolder = native.find(platform::kSeparator) != std::string::npos;
  const std::string folder = inFolder ? platform::ParentFolder(native) : std::string();
  const platform::FolderStatus folderStatus =
      inFolder ? root_->EnsureFolders(folder, nullptr) : platform::FolderStatus::Ok;
  platform::PendingFile file;
  platform::WriteStatus begun = platform::WriteStatus::Failed;
  if (folderStatus != platform::FolderStatus::LinkOnTheWay) begun = root_->BeginFile(native, &file);

  const auto limit = static_cast<std::uint64_t>(entry.size);
  std::uint64_t length = 0;
  Status streamed = content.Stream([&](ByteView piece) {
    length += piece.size();
    // Content beyond the entry's size fails its check: it is not written.
    if (begun == platform::WriteStatus::Written && length <= limit) (void)file.Write(piece);
  });
  if (!log_.Absorb(std::move(streamed))) {
    file.Discard();
    return Step::EndRun;
  }

  if (!FolderUsable(folderStatus, name, folder)) return Step::Next;
  const std::string fullPath = root_->FullPath(native);
  if (!Written(begun, name, fullPath)) return Step::Next;
  const platform::WriteResult written = file.Commit(FileOptionsFor(entry));
  if (written.status != platform::WriteStatus::Written) {
    log_.Add(ErrorCode::WriteFile, {InUpperCase(fullPath)});
    return Step::Next;
  }
  if (!written.timeSet) log_.Add(ErrorCode::SetFileTime);
  return Step::Next;
}

// A name is usable when it passes the entry-name rule and no folder level on its way inside the
// target is a symbolic link.
bool EntryWriter::Usable(const std::string& name) const {
  return IsSafeEntryName(name) &&
         root_->Probe(EntryNameToNative(name)) != platform::PathState::LinkOnTheWay;
}

bool EntryWriter::Exists(const std::string& name) const {
  return root_->Probe(EntryNameToNative(name)) != platform::PathState::Missing;
}

// Asks (or takes the remembered answer) for an existing file: Write (with *name changed for a
// rename), Skip, or Cancel the run.
EntryWriter::Decision EntryWriter::DecideExisting(const EntryToWrite& entry, std::string* name) {
  const OverwriteAnswer remembered = prompt_.answer;
  if (remembered != AnswerYesToAll && remembered != AnswerNoToAll &&
      remembered != AnswerRenameAll) {
    prompt_.existingPath = root_->FullPath(EntryNameToNative(*name));
    prompt_.archivedSize = static_cast<std::int32_t>(entry.size);
    prompt_.archivedTime = entry.time;
    prompt_.newName.clear();
    // Cleared so that a question closed without an answer is seen as such, never mistaken for
    // the answer given to the previous file.
    prompt_.answer = AnswerNone;
    if (question_ != nullptr) {
      question_->Ask(prompt_);
      root_->Recheck();  // the tree may have changed while the user was asked
    } else {
      prompt_.answer = AnswerNo;
    }
  }
  switch (prompt_.answer) {
    case AnswerYes:
    case AnswerYesToAll:
      return Decision::Write;
    case AnswerRename: {
      const std::string& typed = prompt_.newName;
      const std::string renamed = EntryFolderPrefix(*name) + typed;
      if (typed.find(kEntrySeparator) != std::string::npos ||
          typed.find(platform::kSeparator) != std::string::npos || !Usable(renamed)) {
        log_.Add(ErrorCode::UnsafeTargetName, {typed});
        return Decision::Skip;
      }
      *name = renamed;
      return Decision::Write;
    }
    case AnswerRenameAll: {
      const std::string numbered =
          NumberedName(*name, [this](const std::string& candidate) { return Exists(candidate); });
      if (numbered.empty() || !Usable(numbered)) {
        log_.Add(ErrorCode::UnsafeTargetName, {numbered.empty() ? *name : numbered});
        return Decision::Skip;
      }
      *name = numbered;
      return Decision::Write;
    }
    case AnswerCancel:
      return Decision::Cancel;
    case AnswerNo:
    case AnswerNoToAll:
    case AnswerNone:
    default:
      // No, and a question left without an answer: the existing file is kept.
      return Decision::Skip;
  }
}

// Records what EnsureFolders found for the folder of entry name: 106 and false for a link on
// the way (nothing is written through it); for a folder that could not be made its message, and
// true: the write is still tried, and fails in turn saying which file.
bool EntryWriter::FolderUsable(platform::FolderStatus status, const std::string& name,
                               const std::string& folder) {
  if (status == platform::FolderStatus::LinkOnTheWay) {
    log_.Add(ErrorCode::UnsafeEntryName, {name});
    return false;
  }
  if (status == platform::FolderStatus::Failed) {
    log_.Add(ErrorCode::ExtractCreateFolder, {InUpperCase(root_->FullPath(folder))});
  }
  return true;
}

// True for Written; otherwise records why the file at fullPath of entry name was not written:
// 106 for a link on the way, 41 for anything else.
bool EntryWriter::Written(platform::WriteStatus status, const std::string& name,
                          const std::string& fullPath) {
  switch (status) {
    case platform::WriteStatus::Written:
      return true;
    case platform::WriteStatus::LinkOnTheWay:
      log_.Add(ErrorCode::UnsafeEntryName, {name});
      return false;
    case platform::WriteStatus::ReadOnlyExisting:
    case platform::WriteStatus::Failed:
      break;
  }
  log_.Add(ErrorCode::WriteFile, {InUpperCase(fullPath)});
  return false;
}

bool EntryProgress::Entry(std::size_t position, std::size_t count, const std::string& name) {
  if (sink_ == nullptr) return true;
  const int percent =
      kEntriesBase + static_cast<int>(static_cast<std::int64_t>(position + 1) * kEntriesSpan /
                                      static_cast<std::int64_t>(count));
  return ReportAt(percent, name);
}

bool EntryProgress::EntryAtShare(double share, const std::string& name) {
  if (sink_ == nullptr) return true;
  return ReportAt(kEntriesBase + static_cast<int>(std::clamp(share, 0.0, 1.0) * kEntriesSpan),
                  name);
}

bool EntryProgress::ReportAt(int percent, const std::string& name) {
  if (sink_->Report(percent, TitleText(context_, TitleCode::Decompressing, {name}))) return true;
  log_.Add(ErrorCode::Interrupted);
  return false;
}

void EntryProgress::Finished() {
  if (sink_ != nullptr && log_.ok()) {
    (void)sink_->Report(100, TitleText(context_, TitleCode::DecompressionDone));
  }
}

}  // namespace tovask
