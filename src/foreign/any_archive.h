// The one place that tells, by content, whether a path is a .tvk archive or an archive of
// another format, and the read operations that go to the matching implementation: .tvk's
// (archive/listing.h, extract/extraction.h) or the foreign one (foreign_operations.h).
//
// A file is taken for .tvk when it starts with .tvk's magic, and also when it cannot be read
// or is shorter than the magic (the .tvk reader then says why, as it always has); any other
// file goes to the foreign reader, which recognises its formats by content and answers 51
// (not an archive) for anything else. The file is looked at again by the operation itself.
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
// is done: 116 naming it. Ok for a .tvk archive, a path that does not exist yet and a file of
// no format read here (the change then refuses it as not an archive).
[[nodiscard]] Status CheckChangeable(const std::string& path);

}  // namespace tovask
