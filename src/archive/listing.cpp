#include "archive/listing.h"

#include <optional>
#include <utility>

#include "archive/archive_index.h"
#include "archive/reader.h"
#include "platform/files.h"

namespace tovask {

Status ListArchive(AppContext& context, const std::string& path, ArchiveListing& listing) {
  ArchiveRecords index;
  if (Status loaded = LoadArchiveRecords(context, index, path); !loaded) return loaded;

  // The listing takes the loaded records as they are.
  ArchiveListing listed;
  ArchiveSummary& summary = listed.summary;
  for (const ArchiveEntry& entry : index.entries) {
    // Each size field holds up to 2^31 - 1, so the totals need 64 bits.
    summary.totalOriginalSize += entry.originalSize;
    summary.totalStoredSize += entry.storedSize;
  }
  summary.version = std::string(kArchiveMagic).append(kFormatVersion);
  summary.entryCount = static_cast<std::int64_t>(index.size());
  const std::optional<platform::FileInfo> info = platform::StatPath(path);
  summary.archiveFileSize = info ? static_cast<std::int64_t>(info->size) : 0;
  listed.entries = std::move(index.entries);
  listing = std::move(listed);
  return {};
}

}  // namespace tovask
