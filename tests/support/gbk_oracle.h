// UTF-8 to GBK by the system's own converter (glibc's iconv; on Windows code page 936),
// independent of the program's own conversions: how tests write message files in GBK and check
// what the program reads back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovask::testing {

// nullopt when the converter refuses the input (not UTF-8, or a character GBK lacks).
[[nodiscard]] std::optional<std::string> Utf8ToGbk(std::string_view utf8);

}  // namespace tovask::testing
