#include <unicode/uchar.h>

#include "platform/terminal.h"

namespace tovask::platform {

int CodePointColumns(char32_t codePoint) {
  const auto c = static_cast<UChar32>(codePoint);
  if (c == 0x00AD) return 1;  // soft hyphen: a format character that terminals draw
  const auto category = static_cast<UCharCategory>(u_charType(c));
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR ||
      (c >= 0x1160 && c <= 0x11FF)) {  // Hangul medial vowels
    return 0;
  }
  const int width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

}  // namespace tovask::platform
