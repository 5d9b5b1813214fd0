// LoadArchiveIndex: reads and checks an archive file into an ArchiveIndex.
//
// The file is read through the caller's ArchiveLock (a change that holds the archive from its
// load to its replacement), or else held shared for the length of the load (archive_lock.h). Every
// size in the file (entry count, index block lengths, stored sizes, data offsets) is checked
// against the real file size before anything is allocated or read, so memory stays a small multiple
// of the file size: decoded records may together take at most 64 times the file size plus 16 MiB,
// and the stored blocks of a WithBlocks load together at most the data area (sound archives never
// overlap blocks). Failures, in the status, with the archive path (a path argument,
// message_codes.h):
//   2  the file cannot be opened, locked or read; followed by 112 when another program holds it
//   53 no terminated header text and count; count <= 0; index blocks beyond the file; a
//      record that does not decompress (1 MiB bound) or whose fields run past its end; decoded
//      records or stored blocks beyond the memory bounds above; two entries whose non-empty
//      blocks share a byte (checked in every mode: blocks are sorted by offset after the load)
//   51 the header text does not start with the magic (second argument: the magic)
//   52 the version field, trimmed, is not the format version (arguments: the header text as
//      read, cut to its first 40 characters and "…" when longer, magic + version)
//   54 WithBlocks: a stored block with a negative size or offset, or one that runs past the
//      end of the file (the other modes leave blocks to the extraction)
//   100 the path is not absolute; 107 the progress sink reported an interrupt
// A failed load leaves the index empty.
//
// Threads: a load runs on the calling thread alone (it uses the context's reused decoder and its
// catalogue). Afterwards any number of threads may read the index and read its places through
// their files, as long as no thread changes the index (archive_index.h).
#pragma once

#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "archive/archive_lock.h"
#include "core/app_context.h"
#include "core/progress.h"
#include "core/status.h"

namespace tovask {

struct LoadOptions {
  // Relative paths of entries to leave out, compared in upper case.
  std::vector<std::string> exclusions;
  LoadMode mode = LoadMode::IndexOnly;
  // When set, one report per entry in the file (excluded ones too): percent = i * span / N +
  // base in integers, text title 10 with "i/N".
  ProgressSink* sink = nullptr;
  int progressBase = 0;
  int progressSpan = 0;
  // When set: the hold through which the archive is read (it must exist); it stays held
  // afterwards, and blocks and the data area are kept as places in its file, and so are the
  // index blocks (ArchiveIndex::loadedRecords, IndexEntry::recordAt), which the writer copies
  // for rows it writes unchanged. Its path must be the path given to LoadArchiveIndex.
  ArchiveLock* lock = nullptr;
  // Room reserved beyond the loaded rows, for rows the caller appends afterwards.
  std::size_t spareRows = 0;
};

// Empties the index, then loads the archive at path. On a failure the index is empty and the
// status says why. The context gives the catalogue's progress titles, the data operations and
// the magic and version.
[[nodiscard]] Status LoadArchiveIndex(AppContext& context, ArchiveIndex& index,
                                      const std::string& path, const LoadOptions& options = {});

// The same load without blocks, into records: as LoadMode::IndexOnly, with a leaner row
// (options.mode is not read). Same failures; a failed load leaves records empty.
[[nodiscard]] Status LoadArchiveRecords(AppContext& context, ArchiveRecords& records,
                                        const std::string& path, const LoadOptions& options = {});

}  // namespace tovask
