// The archive listing as data: the entries of one archive as typed values in index order and
// the summary figures as numbers. How they are shown (the list's columns and cell texts, the
// figures with thousands separators) is the application layer's (app/list_presentation.h); the
// desktop program's list model and tvk show them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "core/app_context.h"
#include "core/status.h"

namespace tovask {

// The five figures of a listing: magic + version ("RID1.05"), entry count, total original
// size, total stored size (totals summed in 64 bits) and the archive file's size (0 when the
// file system no longer tells it).
struct ArchiveSummary {
  std::string version;
  std::int64_t entryCount = 0;
  std::int64_t totalOriginalSize = 0;
  std::int64_t totalStoredSize = 0;
  std::int64_t archiveFileSize = 0;
  friend bool operator==(const ArchiveSummary&, const ArchiveSummary&) = default;
};

// One archive as listed: its records (the index's rows without blocks). entries[k] is shown in
// row k and is the entry with the 1-based index (the row's item value) k + 1.
// An archive of another format (foreign/) is listed in the same rows: its entries' names with
// "\" between levels, sizes, times and attributes; storedSize is kUnknownStoredSize where the
// format does not tell it, and md5Text is empty.
struct ArchiveListing {
  std::vector<ArchiveEntry> entries;
  ArchiveSummary summary;
  // True for an archive of another format: it is shown, tested, extracted and converted, and
  // never changed.
  bool readOnlyFormat = false;
};

// The stored size of an entry whose format does not tell it (shown empty).
inline constexpr std::int32_t kUnknownStoredSize = -1;

// Loads the archive (index only) and fills listing with its rows and summary. On a failure
// listing is untouched and the status holds the reader's messages. User-interface thread (or
// tvk's one thread); reads the file only.
[[nodiscard]] Status ListArchive(AppContext& context, const std::string& path,
                                 ArchiveListing& listing);

}  // namespace tovask
