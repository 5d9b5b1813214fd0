// Bytes written as text, for tests: the test data of the engine's byte functions. In the
// engine's own namespace, so a test in any of its namespaces writes ToBytes("...") unqualified.
#pragma once

#include <string_view>

#include "platform/bytes.h"

namespace tovask {

[[nodiscard]] inline Bytes ToBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

}  // namespace tovask
