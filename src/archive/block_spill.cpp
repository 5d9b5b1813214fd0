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
  if (!scratch_) {
    scratch_ = platform::File::CreateScratch(folder_);
    if (!scratch_) {
      return Status(ErrorCode::OpenTemporaryFile).Add(ErrorCode::WriteData);
    }
  }
  // After a partial write the file's length is unknown: no later block may go there. The
  // file stays open for the places already handed out.
  if (broken_ || !scratch_->Write(block)) {
    broken_ = true;
    return ErrorCode::WriteData;
  }
  kept = ByteSource::Placed(*scratch_, static_cast<std::int64_t>(scratchSize_),
                            static_cast<std::int64_t>(block.size()));
  scratchSize_ += block.size();
  Bytes().swap(block);
  return {};
}

std::string BlockSpill::FolderFor(const std::string& archivePath) {
  std::string folder = platform::ParentFolder(platform::ResolveFinalTarget(archivePath));
  if (!folder.empty() && platform::FolderExists(folder)) return folder;
  return platform::TemporaryFilesFolder();
}

}  // namespace tovask
