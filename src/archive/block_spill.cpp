#include "archive/block_spill.h"

#include <utility>

#include "core/message_codes.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/temporary_folders.h"

namespace tovask {

Status BlockSpill::Keep(Bytes&& block, ByteSource& kept) {
  kept = {};
  if (held_ + block.size() <= budget_) {
    held_ += block.size();
    kept = ByteSource::Held(std::move(block));
    return {};
  }
  if (Status made = MakeScratch(); !made) return made;
  if (broken_) return ErrorCode::WriteData;
  // Small blocks gather in one buffer and reach the file together: one write for many.
  if (pending_.size() + block.size() > kPendingBytes && !WritePending()) {
    return ErrorCode::WriteData;
  }
  if (block.size() >= kPendingBytes) {
    // After a partial write the file's length is unknown: no later block may go there. The
    // file stays open for the places already handed out.
    if (!scratch_->Write(block)) {
      broken_ = true;
      return ErrorCode::WriteData;
    }
  } else {
    if (pending_.capacity() < kPendingBytes) pending_.reserve(kPendingBytes);
    pending_.insert(pending_.end(), block.begin(), block.end());
  }
  kept = ByteSource::Placed(*scratch_, static_cast<std::int64_t>(scratchSize_),
                            static_cast<std::int64_t>(block.size()));
  scratchSize_ += block.size();
  Bytes().swap(block);
  return {};
}

bool BlockSpill::WritePending() {
  if (pending_.empty()) return !broken_;
  if (broken_ || !scratch_ || !scratch_->Write(pending_)) {
    broken_ = true;
    return false;
  }
  pending_.clear();
  return true;
}

Status BlockSpill::Flush() {
  if (!WritePending()) return ErrorCode::WriteData;
  Bytes().swap(pending_);
  return {};
}

Status BlockSpill::MakeScratch() {
  if (!scratch_) {
    scratch_ = platform::File::CreateScratch(folder_);
    if (!scratch_) {
      return Status(ErrorCode::OpenTemporaryFile).Add(ErrorCode::WriteData);
    }
  }
  return {};
}

Status BlockSpill::BeginPieces() {
  piecesSize_ = 0;
  if (Status made = MakeScratch(); !made) return made;
  if (!WritePending()) return ErrorCode::WriteData;  // the pieces follow the blocks before
  return {};
}

bool BlockSpill::Append(ByteView piece) {
  if (broken_ || !scratch_ || !scratch_->Write(piece)) {
    broken_ = true;
    return false;
  }
  piecesSize_ += piece.size();
  return true;
}

Status BlockSpill::EndPieces(ByteSource& kept) {
  kept = {};
  if (broken_ || !scratch_) return ErrorCode::WriteData;
  kept = ByteSource::Placed(*scratch_, static_cast<std::int64_t>(scratchSize_),
                            static_cast<std::int64_t>(piecesSize_));
  scratchSize_ += piecesSize_;
  piecesSize_ = 0;
  return {};
}

void BlockSpill::DropPieces() {
  piecesSize_ = 0;
  // Where the position cannot be set back, nothing more can be written in the right place.
  if (!broken_ && scratch_ && !scratch_->Seek(scratchSize_)) broken_ = true;
}

std::string BlockSpill::FolderFor(const std::string& archivePath) {
  std::string folder = platform::ParentFolder(platform::ResolveFinalTarget(archivePath));
  if (!folder.empty() && platform::FolderExists(folder)) return folder;
  return platform::TemporaryFilesFolder();
}

}  // namespace tovask
