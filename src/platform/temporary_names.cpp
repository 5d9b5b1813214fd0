#include "platform/temporary_names.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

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

}  // namespace tovask::platform
