// What files.h offers that is built on the platform's other calls alone, the same on every
// system.
#include "platform/files.h"

#include <errno.h>

#include <optional>
#include <string>

#include "platform/file_handle.h"
#include "platform/paths.h"

namespace tovask::platform {

std::optional<Bytes> ReadWholeFile(const std::string& path) {
  Bytes data;
  const std::optional<std::size_t> filled = ReadFileInto(path, data, 0);
  if (!filled) return std::nullopt;
  data.resize(*filled);
  return data;
}

bool WriteWholeFile(const std::string& path, ByteView bytes) {
  // Written beside the file and renamed over it: the path holds either its old content or
  // all of the new bytes, never a cut-off file that a later start would take as complete.
  const std::string finalTarget = ResolveFinalTarget(path);
  std::string tempPath;
  std::optional<File> file =
      File::CreateTemporary(ParentFolder(finalTarget), LastLevel(finalTarget), &tempPath);
  if (!file) return false;
  const bool written = file->Write(bytes) && file->SetMode(ReplacementMode(finalTarget)) &&
                       file->Sync() && file->Close();
  if (!written || !ReplaceWith(tempPath, finalTarget)) {
    const int saved = errno;
    file.reset();
    (void)RemoveFile(tempPath);
    errno = saved;
    return false;
  }
  return true;
}

}  // namespace tovask::platform
