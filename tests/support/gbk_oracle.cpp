/*
 * Converts UTF-8 text to GBK with the system's converter, on Windows through UTF-16 and code page
 * 936 and elsewhere with iconv. Input it cannot convert fully gives nullopt.
 */
#include "support/gbk_oracle.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace tovask::testing {

#ifdef _WIN32

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
  // MultiByteToWideChar fails on an empty input, so empty input is answered here.
  if (utf8.empty()) return std::string();
  const int inputSize = static_cast<int>(utf8.size());
  // MB_ERR_INVALID_CHARS makes malformed UTF-8 fail the sizing call instead of being replaced.
  const int wideSize =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inputSize, nullptr, 0);
  if (wideSize <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wideSize), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inputSize, wide.data(),
                        wideSize);
  // Code page 936 gives the user-defined areas to the private use characters; GBK as iconv
  // has it has no such characters and refuses them.
  for (const wchar_t unit : wide) {
    if (unit >= 0xE000 && unit <= 0xF8FF) return std::nullopt;
  }
  BOOL usedDefault = FALSE;
  // WC_NO_BEST_FIT_CHARS stops a lookalike substitute, so a character with no GBK form takes the
  // default character and sets usedDefault.
  const int size = ::WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide.data(), wideSize, nullptr,
                                         0, nullptr, &usedDefault);
  if (size <= 0 || usedDefault) return std::nullopt;
  std::string output(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide.data(), wideSize, output.data(), size,
                        nullptr, &usedDefault);
  if (usedDefault) return std::nullopt;
  return output;
}

#else

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
  iconv_t converter = iconv_open("GBK", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string input(utf8);
  // Too small an output would make iconv fail with E2BIG, and the call would then answer nullopt.
  std::string output(input.size() * 2 + 16, '\0');
  char* in = input.data();
  std::size_t inLeft = input.size();
  char* out = output.data();
  std::size_t outLeft = output.size();
  const std::size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
  iconv_close(converter);
  if (done == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  output.resize(output.size() - outLeft);
  return output;
}

#endif

}  // namespace tovask::testing
