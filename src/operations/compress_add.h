// CompressAndAdd: the one operation that puts files into an archive, creating a new archive or
// adding to an existing one (stored entries with an incoming name, compared in upper case, are
// replaced; kept entries first, incoming after, in collection order).
//
// Each file is digested, compressed (kept so when strictly shorter) and, when a password is
// given, encrypted with a cipher method drawn per file; the archive is then written complete by
// the writer, which replaces the old file in one step. A file below streamedSize is read whole
// and encoded in memory; a larger one is read in pieces and its block written straight to the
// block spill, so memory never grows with the largest file. It uses the
// progress seam only (operation.h); no question is asked.
//
// Memory stays bounded whatever the number of files: encoded blocks beyond a fixed budget wait
// in an anonymous scratch file (block_spill.h), and the kept entries of an archive added to are
// copied from the old file by the writer, never read into memory.
//
// Small files are read and encoded on worker threads (WorkerThreads, ordered_work.h), handed
// over in batches of neighbouring files, a bounded window ahead of the calling thread, which
// takes their results in collection order and alone reports progress and records messages:
// archives, progress and messages are those of a run on one thread (apart from the random
// cipher choices and nonces). A file may be read before its own report; a run that stops there
// has only read it. A large file is read on the calling thread after its report, while zstd's
// workers (as many as WorkerThreads, at least one) compress it; between its pieces the sink's
// ProcessEvents is asked, so a window stays responsive and an interrupt stops the run within a
// piece.
//
// The archive is held exclusively from just before the load of the kept entries (after the
// files are compressed) until the new file has replaced it (archive_lock.h); a busy archive is
// refused (2, or 19 for a new archive, then 112).
//
// Progress (with a sink): 1 (title 11); one report per file at i * 50 / count + 5 (title 12,
// "i/count"), computed in integers; in add mode the load's band 55..75; the writer's band
// 75..100 (ChangeBandsOf(ChangeKind::Add), archive_change.h).
//
// The archive itself is never collected (it may lie in a source folder): the file at the archive
// path when the run starts is passed over by identity. The writer's temporary file and the
// block spill are made only after the collection, so they cannot be collected either. An interrupt
// (any report answering false, or the folder walk's ProcessEvents) stops the run there with 107
// (outcome Interrupted), and the archive on disk stays as it was.
//
// Failures, in the order they are checked: 109 an empty archive path, 100 a relative one, 1 one
// that ends with the separator (it names a folder, never the archive file); the
// collection's messages (100..103, 107); 21 no file collected; 104 a file of 2 GiB or more
// (before any file is read); 2 a file that cannot be opened or read (unless empty); 11 a file
// whose size differs from its length as read; 12 the archive's folder cannot be created
// (the folder); the reader's and writer's messages; 111 for an exception from below.
// Before the writer runs, nothing on disk is touched except the creation of the archive's
// folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "core/app_context.h"
#include "core/data_ops.h"
#include "core/operation.h"
#include "operations/entry_encoding.h"
#include "operations/source_collection.h"
#include "platform/bytes.h"

namespace tovask {

// The size from which CompressAndAdd reads a file in pieces (CompressRequest::streamedSize).
inline constexpr std::uint64_t kStreamedFileSize = std::uint64_t{8} << 20;

struct CompressRequest {
  std::vector<std::string> sources;  // absolute paths of files and folders, in order
  std::string archivePath;
  std::string password = {};  // "" = no encryption
  bool newArchive = true;     // false: add to the existing archive, replacing same-named entries
  // Compression level of the files' blocks: kLevelBySize (each file's level by its size,
  // LevelForSize), or 1..19 for every file (values outside are taken as the nearest end); the
  // index records keep the default level.
  int level = kLevelBySize;
  // Optional: given what the collection found (files' bytes, what the format cannot keep) once
  // it has succeeded, whatever happens after; left as it is when the run ends before. Owned by
  // the caller and written on the calling thread.
  SourceReport* collected = nullptr;
  // Files of at least this many bytes are read in pieces on the calling thread and compressed
  // by zstd's own workers, so memory stays bounded whatever their size and both cores work on
  // one large file; smaller ones are read whole on the workers, many files per hand-off. The
  // two ways make different (equally valid) frames, so an archive depends on this size, never
  // on the number of workers. Tests lower it to reach the first way with small files.
  std::uint64_t streamedSize = kStreamedFileSize;
};

[[nodiscard]] Outcome CompressAndAdd(AppContext& context, CompressRequest request,
                                     const OperationSeams& seams = {});

}  // namespace tovask
