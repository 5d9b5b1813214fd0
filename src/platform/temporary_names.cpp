#include "platform/temporary_names.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_handle.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tovask::platform {

std::string_view TemporaryNameBase(std::string_view targetName) {
  constexpr std::size_t kMaxBaseBytes = 200;
  if (targetName.size() <= kMaxBaseBytes) return targetName;
  // A byte 10xxxxxx continues the character before it: the cut moves back to where one starts.
  std::size_t cut = kMaxBaseBytes;
  while (cut > 0 && (static_cast<unsigned char>(targetName[cut]) & 0xC0) == 0x80) --cut;
  return targetName.substr(0, cut);
}

bool IsTemporaryName(std::string_view name, std::string_view prefix) {
  return name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

std::vector<std::string> TemporaryPathsIn(const std::string& folder, std::string_view prefix) {
  std::vector<std::string> paths;
  const std::optional<std::vector<std::string>> names = ListFolder(folder);
  if (!names) return paths;
  for (const std::string& name : *names) {
    if (IsTemporaryName(name, prefix)) paths.push_back(JoinPath(folder, name));
  }
  return paths;
}

// Declared in file_handle.h: what it removes are File::CreateTemporary's leftovers.
int RemoveStaleTemporaries(const std::string& target) {
  const std::string finalTarget = ResolveFinalTarget(target);
  const std::string folder = ParentFolder(finalTarget);
  const std::string prefix =
      std::string(".").append(TemporaryNameBase(LastLevel(finalTarget))).append("-");
  int removed = 0;
  for (const std::string& path : TemporaryPathsIn(folder, prefix)) {
    // A writer holds its temporary file locked while it lives; one that can be locked now
    // belongs to nobody. The lock is held while the file is removed (on Windows the open
    // shares deletion).
    std::optional<File> unused = File::OpenLocked(path, LockKind::Exclusive);
    if (unused && RemoveFile(path)) ++removed;
  }
  return removed;
}

}  // namespace tovask::platform
