// The operations of .tvk's listing, extraction, test and extraction to a stream, for archives
// of other formats (foreign_reader.h), with the same requests, seams, messages, progress and
// outcomes as extract/extraction.h and archive/listing.h say for .tvk, except as told here.
//
// Listing: files only (folders are implied by the names; links and devices are not listed),
// in archive order; readOnlyFormat set; storedSize kUnknownStoredSize (the library does not
// tell it); md5Text empty; the summary's version is the reader's short format name and its
// total stored size 0 (not known). A size
// the format tells only after the content (a streamed zip) is found by reading the content
// (an encrypted entry's stays 0). A size above what a row holds (2 GiB - 1) is shown as that.
//
// Extraction goes through EntryWriter only: the same name checks, overwrite question, times
// and read-only state; content is always streamed into the file being written. Folders are
// not made for folder entries (only as levels of a file's name). Symbolic links, hard links
// and devices are never made: each one selected gets 118 naming it and, at the end, 120 with
// their count. Those are notices: when nothing else went wrong the outcome is Done and
// carries them (a caller shows them, and tvk exits 0).
//
// A foreign archive is read in one pass in archive order. With a progress sink, a format
// that lists its entries without reading their content (zip, iso9660) is gone through once
// before to count them (0..50 percent by the share of the file read, title 10 with the entry
// count so far), and each entry then reports 50 + i * 50 / N (title 32) as for .tvk; any other
// (a compressed tar, 7z, rar), which a count would decompress twice, reports each entry at
// 50 + 50 * the share of the file read so far. Without a sink there is only the one pass.
//
// The password is asked at the first encrypted entry to be read (before its overwrite
// question), once per run, through the password seam; passwordIsFinal as for .tvk (113). A
// wrong password fails the entry with 38.
//
// Threads and lifetimes as operation.h says.
#pragma once

#include <string>

#include "archive/listing.h"
#include "core/app_context.h"
#include "core/operation.h"
#include "core/status.h"
#include "extract/extraction.h"

namespace tovask {

[[nodiscard]] Status ListForeignArchive(AppContext& context, const std::string& path,
                                        ArchiveListing& listing);

[[nodiscard]] Outcome ExtractForeignEntries(AppContext& context, ExtractRequest request,
                                            const OperationSeams& seams);

// Every file entry read and checked by the format's own checks (CRC); a failing entry is
// recorded and the next one tested, until the archive itself can no longer be read.
[[nodiscard]] Outcome TestForeignEntries(AppContext& context, TestRequest request,
                                         const OperationSeams& seams);

// The named file entries' content, in archive order, handed to out as it is read: a failing
// check ends the run after the pieces already handed over.
[[nodiscard]] Outcome ExtractForeignToStream(AppContext& context, StreamRequest request,
                                             const PieceSink& out, const OperationSeams& seams);

}  // namespace tovask
