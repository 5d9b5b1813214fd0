#include "platform/folders.h"

#include <filesystem>
#include <string_view>

#include "platform/files.h"
#include "platform/paths.h"

namespace tovask::platform {

bool EnsureFolderPath(const std::string& folder) {
  const std::string_view path = WithoutClosingSeparators(folder);
  if (!IsAbsolutePath(path)) return false;
  // Past the root: "/", or on Windows "C:\" or "\\server\" of a share, whose share level
  // exists or is an error that creating it reports.
  std::size_t position = std::filesystem::path(path).root_path().string().size();
  while (position <= path.size()) {
    std::size_t next = path.find(kSeparator, position);
    if (next == std::string_view::npos) next = path.size();
    if (next > position) {
      const std::string soFar(path.substr(0, next));
      if (!FolderExists(soFar) && !CreateFolder(soFar)) return false;
    }
    position = next + 1;
  }
  return true;
}

}  // namespace tovask::platform
