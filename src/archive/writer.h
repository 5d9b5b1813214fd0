// WriteArchive: writes the whole ArchiveIndex as a new archive and puts it in place of the file
// at path.
//
// The new file is written to a hidden temporary file in the folder of the archive (of the
// file a symbolic link at path finally names), synced, given the old archive's permission bits
// (a new archive: 0666 & ~umask) and renamed over the archive in one step, so there is never
// a moment without an archive, and on any failure the old archive is byte-identical and no
// temporary file is left.
//
// Layout: with a carried data area (ArchiveIndex::dataArea) every record keeps its dataOffset
// and the data area is those bytes as they are; otherwise offsets are rebuilt and the data area
// is the rows' blocks in order: blocks in memory written with one write each, blocks with a
// place copied from their file (neighbours in one file in one copy). Only the index is built
// in memory, so memory does not grow with blocks kept in files. An entry with an empty path is
// written like any other (record and block), so the offsets of the entries after it stay right.
//
// An existing archive whose owner write bit is clear is read-only: it is not replaced (19, before
// anything is written), whoever runs the program, root included.
//
// Failures (in the status): 99 with 1012 for a rebuilt layout's row whose stored size differs from
// its block's size (a row loaded without its block; nothing written); 105 when a stored size
// or offset + stored size would pass 2^31 - 1 (checked before the temporary file exists); 18 then
// 20 when the temporary file cannot be created; 20 when writing fails; 19 (the path) when the
// archive is read-only (see above) or the final rename fails, or followed by 112 when another
// program holds the archive or created one at a path that had none when the hold began; 100 for a
// relative path; 107 when the sink reported an interrupt, also at the closing report (no 20 then).
// Of the index only dataAreaStart changes (the new file's data-area start); the rows keep their
// dataOffset even where the file got new ones.
//
// Index blocks: a row loaded through the change's hold whose record is exactly the one its
// loaded frame holds (same fields, same data offset; checked byte for byte) keeps that frame,
// copied from the old file; every other record is compressed anew. Both ways give the same
// bytes wherever the old frames came from this program's compressor.
//
// Threads: the write is driven by the calling thread, which alone reports, writes and records
// messages; the index blocks are built on worker threads (WorkerThreads), which only read the
// index and the loaded file. Other threads may read the index and the files of its places
// meanwhile, but none may change them: every block is copied from where the index says it
// lies at the moment it is written. No other worker runs during a change's write.
#pragma once

#include <string>

#include "archive/archive_index.h"
#include "archive/archive_lock.h"
#include "core/app_context.h"
#include "core/progress.h"
#include "core/status.h"

namespace tovask {

struct WriteOptions {
  // When set: title 14 per record while the index is built (base .. base + span/2), title 15
  // per stored block (rebuilt layout only, up to base + span), then title 16 at base + span.
  ProgressSink* sink = nullptr;
  int progressBase = 60;
  int progressSpan = 40;
  // The change's exclusive hold on the archive (Purpose::Change, same path), taken before the
  // archive was read. When null, the writer takes one itself for the length of the write.
  ArchiveLock* lock = nullptr;
};

[[nodiscard]] Status WriteArchive(AppContext& context, ArchiveIndex& index, const std::string& path,
                                  const WriteOptions& options = {});

}  // namespace tovask
