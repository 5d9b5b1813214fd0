#include "platform/terminal.h"
#include "platform/win32/win32_util.h"

namespace tovask::platform {

int CodePointColumns(char32_t c) {
  if (c == 0x00AD) return 1;                 // soft hyphen: a format character that terminals draw
  if (c >= 0x1160 && c <= 0x11FF) return 0;  // Hangul medial vowels
  // The code point as UTF-16 (a surrogate pair above U+FFFF), classified by the system.
  wchar_t units[2] = {};
  int count = 1;
  if (c > 0xFFFF) {
    const char32_t v = c - 0x10000;
    units[0] = static_cast<wchar_t>(0xD800 + (v >> 10));
    units[1] = static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
    count = 2;
  } else {
    units[0] = static_cast<wchar_t>(c);
  }
  WORD types[2] = {};
  if (!::GetStringTypeW(CT_CTYPE3, units, count, types)) return 1;
  if ((types[0] & C3_NONSPACING) != 0) return 0;
  // Ideographs, kana and the fullwidth forms take two columns; the halfwidth forms one.
  if ((types[0] & C3_HALFWIDTH) != 0) return 1;
  return (types[0] & (C3_FULLWIDTH | C3_IDEOGRAPH)) != 0 ? 2 : 1;
}

}  // namespace tovask::platform
