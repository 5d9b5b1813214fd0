/*
 * Reads the progress redraw interval from the environment and accepts only a whole decimal number
 * of milliseconds from 0 to 60000.
 */
#include "platform/terminal.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace tovask::platform {

std::optional<int> ProgressIntervalFromEnvironment() {
  const char* text = std::getenv("TOVASK_PROGRESS_INTERVAL");
  if (text == nullptr) return std::nullopt;
  const std::string_view value(text);
  int milliseconds = 0;
  const auto [end, error] =
      std::from_chars(value.data(), value.data() + value.size(), milliseconds);
  // The end must reach the whole string, so "250ms" is refused; an empty value or a leading "+" or
  // space fails to parse, and "-5" parses but fails the range check.
  if (error != std::errc{} || end != value.data() + value.size() || milliseconds < 0 ||
      milliseconds > 60000) {
    return std::nullopt;
  }
  return milliseconds;
}

}  // namespace tovask::platform
