// UTF-8 to GBK with glibc's iconv directly, independent of the program's own conversions: how
// tests write message files in GBK and check what the program reads back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovask::testing {

// nullopt when iconv refuses the input (not UTF-8, or a character GBK lacks).
[[nodiscard]] std::optional<std::string> Utf8ToGbk(std::string_view utf8);

}  // namespace tovask::testing
