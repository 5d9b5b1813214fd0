// The one place that tells, by content, whether a path is a .tvk archive or an archive of
// another format, and the read operations that go to the matching implementation: .tvk's
// (archive/listing.h, extract/extraction.h) or the foreign one (foreign_operations.h).
//
// A file is foreign when it does not start with .tvk's magic and the foreign reader
// recognises its format by content (also when it then turns out damaged). Everything else is
// .tvk's: a file that cannot be read, is shorter than the magic or is of no known format gets
// the .tvk reader's messages, as it always has. The file is looked at again by the operation.
//
// Threads and lifetimes: as the operations they call.
#pragma once

#include <string>

#include "archive/listing.h"
#include "core/app_context.h"
#include "core/operation.h"
#include "core/status.h"
#include "extract/extraction.h"

namespace tovask {

enum class ArchiveKind { Tvk, Foreign };

[[nodiscard]] ArchiveKind KindOfArchive(const std::string& path);

[[nodiscard]] Status ListAnyArchive(AppContext& context, const std::string& path,
                                    ArchiveListing& listing);
[[nodiscard]] Outcome ExtractAnyArchive(AppContext& context, ExtractRequest request,
                                        const OperationSeams& seams);
[[nodiscard]] Outcome TestAnyArchive(AppContext& context, TestRequest request,
                                     const OperationSeams& seams);
[[nodiscard]] Outcome StreamAnyArchive(AppContext& context, StreamRequest request,
                                       const PieceSink& out, const OperationSeams& seams);

// Refuses a change (add, delete, rename, set password) to a foreign archive before anything
// is done: 116 naming it. Ok for whatever KindOfArchive gives to .tvk (also a path that does
// not exist yet: a change may create it).
[[nodiscard]] Status CheckChangeable(const std::string& path);

}  // namespace tovask
