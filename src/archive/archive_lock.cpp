/*
 * Opens and locks an archive for reading or changing, and turns a failed open into the caller's
 * refusal status.
 */
#include "archive/archive_lock.h"

#include <utility>

#include "platform/files.h"
#include "platform/paths.h"

namespace tovask {

Status ArchiveLock::Acquire(const std::string& path, Purpose purpose, ErrorCode refusalCode,
                            std::optional<ArchiveLock>& lock) {
  lock.reset();
  if (!platform::IsAbsolutePath(path)) return {ErrorCode::PathNotAbsolute, {InUpperCase(path)}};
  const platform::LockKind kind =
      purpose == Purpose::Read ? platform::LockKind::Shared : platform::LockKind::Exclusive;
  platform::OpenFailure why{};
  std::optional<platform::File> file = platform::File::OpenLocked(path, kind, &why);
  // A change to a missing archive is no failure: it is held with no file, so exists() reports
  // false.
  if (!file && !(purpose == Purpose::Change && why == platform::OpenFailure::Missing)) {
    Status refused(refusalCode, {InUpperCase(path)});
    if (why == platform::OpenFailure::Busy)
      refused.Add(ErrorCode::ArchiveBusy, {InUpperCase(path)});
    return refused;
  }
  // The removal's result is ignored, so leftover temporaries never stop a change.
  if (purpose == Purpose::Change) (void)platform::RemoveStaleTemporaries(path);
  lock.emplace(ArchiveLock(std::move(file), path, purpose));
  return {};
}

}  // namespace tovask
