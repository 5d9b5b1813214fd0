// On Windows the scope changes nothing. Its purpose is to make libraries that convert names
// through the C library's character set produce UTF-8; the one such user, the reader of other
// archive formats (libarchive, src/foreign), is not part of the Windows build. It could not be
// done here either: the C runtime that mingw-w64 links by default (msvcrt.dll) has no UTF-8
// locale (setlocale(LC_CTYPE, ".UTF8") needs the Universal C Runtime), and libarchive on
// Windows converts names with the system's code pages, not through the C library.
#include "platform/utf8_locale.h"

namespace tovask::platform {

Utf8CharacterScope::Utf8CharacterScope() = default;

Utf8CharacterScope::~Utf8CharacterScope() = default;

bool Utf8CharacterScope::Effective() { return false; }

}  // namespace tovask::platform
