// GBK to UTF-8 through the system's code page 936; the rest of platform/text.h is the same on
// every system (platform/text.cpp).
#include "platform/text.h"

#include <windows.h>

#include <climits>
#include <new>

namespace tovask::platform {
namespace {

constexpr UINT kGbkCodePage = 936;

}  // namespace

std::optional<std::string> GbkToUtf8(std::string_view gbk) {
  if (gbk.empty()) return std::string();
  if (gbk.size() > INT_MAX) return std::nullopt;
  try {
    // MB_ERR_INVALID_CHARS: a byte sequence the code page lacks fails the whole conversion
    // instead of becoming a substitute character, as iconv does elsewhere.
    const int gbkSize = static_cast<int>(gbk.size());
    const int wideSize =
        ::MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, gbk.data(), gbkSize, nullptr, 0);
    if (wideSize <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(wideSize), L'\0');
    if (::MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, gbk.data(), gbkSize, wide.data(),
                              wideSize) != wideSize) {
      return std::nullopt;
    }
    // GBK's user-defined areas (AAA1..AFFE, F8A1..FEFE, A140..A7A0) come out in the Private
    // Use Area; iconv refuses them. Refused here too, so that a file reads alike everywhere:
    // for every other byte sequence the two give the same text.
    for (const wchar_t c : wide) {
      if (c >= 0xE000 && c <= 0xF8FF) return std::nullopt;
    }
    const int utf8Size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), wideSize,
                                               nullptr, 0, nullptr, nullptr);
    if (utf8Size <= 0) return std::nullopt;
    std::string utf8(static_cast<std::size_t>(utf8Size), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), wideSize, utf8.data(),
                              utf8Size, nullptr, nullptr) != utf8Size) {
      return std::nullopt;
    }
    // The result must be what the rest of the program accepts as text.
    if (!IsValidUtf8(utf8)) return std::nullopt;
    return utf8;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace tovask::platform
