/*
 * Decides by a file's first bytes whether a path is a .tvk archive or one the foreign reader
 * recognises, and routes listing, extraction, testing, streaming and change checks to the matching
 * implementation. Each routed call opens the file once to decide, and the chosen operation then
 * opens it again itself.
 */
#include "foreign/any_archive.h"

#include <algorithm>
#include <array>
#include <optional>

#include "archive/format.h"
#include "foreign/foreign_operations.h"
#include "foreign/foreign_reader.h"
#include "platform/file_handle.h"

namespace tovask {

ArchiveKind KindOfArchive(const std::string& path) {
  // A path that cannot be opened counts as .tvk, so the .tvk reader reports the failure in its own
  // words.
  std::optional<platform::File> file = platform::File::OpenLocked(path, platform::LockKind::Shared);
  if (!file) return ArchiveKind::Tvk;
  std::array<std::uint8_t, kArchiveMagic.size()> start{};
  const std::optional<std::size_t> got = file->ReadAt(0, start.data(), start.size());
  // A file shorter than the magic is .tvk as well.
  if (!got || *got < start.size()) return ArchiveKind::Tvk;
  if (std::equal(start.begin(), start.end(), kArchiveMagic.begin())) return ArchiveKind::Tvk;
  // Closes the handle before the foreign reader opens the path on its own.
  file.reset();
  // Only what the foreign reader recognises is foreign (also when it turns out damaged);
  // anything else stays with the .tvk reader and its messages.
  return ForeignReader::Recognises(path) ? ArchiveKind::Foreign : ArchiveKind::Tvk;
}

Status ListAnyArchive(AppContext& context, const std::string& path, ArchiveListing& listing) {
  if (KindOfArchive(path) == ArchiveKind::Foreign) {
    return ListForeignArchive(context, path, listing);
  }
  return ListArchive(context, path, listing);
}

Outcome ExtractAnyArchive(AppContext& context, ExtractRequest request,
                          const OperationSeams& seams) {
  // The kind is read from archivePath before the request is moved into the chosen operation.
  if (KindOfArchive(request.archivePath) == ArchiveKind::Foreign) {
    return ExtractForeignEntries(context, std::move(request), seams);
  }
  return ExtractEntries(context, std::move(request), seams);
}

Outcome TestAnyArchive(AppContext& context, TestRequest request, const OperationSeams& seams) {
  if (KindOfArchive(request.archivePath) == ArchiveKind::Foreign) {
    return TestForeignEntries(context, std::move(request), seams);
  }
  return TestEntries(context, std::move(request), seams);
}

Outcome StreamAnyArchive(AppContext& context, StreamRequest request, const PieceSink& out,
                         const OperationSeams& seams) {
  if (KindOfArchive(request.archivePath) == ArchiveKind::Foreign) {
    return ExtractForeignToStream(context, std::move(request), out, seams);
  }
  return ExtractToStream(context, std::move(request), out, seams);
}

// A path that does not exist yet fails to open, so it counts as .tvk and is accepted.
Status CheckChangeable(const std::string& path) {
  if (KindOfArchive(path) == ArchiveKind::Tvk) return {};
  return {ErrorCode::ReadOnlyFormat, {InUpperCase(path)}};
}

}  // namespace tovask
