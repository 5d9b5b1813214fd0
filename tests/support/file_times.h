// A file's times read and set by the system's own calls, not through the engine's platform
// layer: what tests compare the engine's results with. Seconds since 1970-01-01 UTC, whole
// seconds (a fraction is cut towards the past); links are followed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovask::testing {

struct FileTimes {
  std::int64_t accessed = 0;
  std::int64_t modified = 0;
};

// nullopt when path cannot be looked at.
[[nodiscard]] std::optional<FileTimes> TimesOf(const std::string& path);

// Sets the last-write time and, unless accessed is nullopt, the access time (nullopt leaves it
// as it is); false on failure.
[[nodiscard]] bool SetTimes(const std::string& path, std::optional<std::int64_t> accessed,
                            std::int64_t modified);

}  // namespace tovask::testing
