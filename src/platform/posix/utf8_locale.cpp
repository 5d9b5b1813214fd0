#include "platform/utf8_locale.h"

#include <locale.h>

namespace tovask::platform {
namespace {

// One UTF-8 character locale for the whole process, made at first use and never freed (the
// C library keeps no count of its users). "C.UTF-8" ships with every glibc since 2.35 and
// with Debian's earlier ones; when it is missing, the scope leaves the thread as it is.
locale_t Utf8Locale() {
  static const locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return made;
}

}  // namespace

Utf8CharacterScope::Utf8CharacterScope() {
  const locale_t utf8 = Utf8Locale();
  if (utf8 != static_cast<locale_t>(0)) previous_ = uselocale(utf8);
}

Utf8CharacterScope::~Utf8CharacterScope() {
  if (previous_ != nullptr) uselocale(static_cast<locale_t>(previous_));
}

bool Utf8CharacterScope::Effective() { return Utf8Locale() != static_cast<locale_t>(0); }

}  // namespace tovask::platform
