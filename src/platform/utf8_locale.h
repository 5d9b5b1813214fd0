// Utf8CharacterScope: while one is alive, the calling thread's character handling (LC_CTYPE)
// is UTF-8, whatever locale the process runs in; the thread's previous setting comes back when
// it ends. Libraries that convert names between encodings through the C library (iconv with
// the "current" character set, mbrtowc) then produce UTF-8, the program's one inner encoding.
//
// Windows: does nothing (win32/utf8_locale.cpp says why).
//
// Threads and lifetime: per thread (uselocale); other threads are not affected. Scopes nest.
// Not copyable or movable: it must end on the thread and in the order it began.
#pragma once

namespace tovask::platform {

class Utf8CharacterScope {
 public:
  Utf8CharacterScope();
  ~Utf8CharacterScope();
  Utf8CharacterScope(const Utf8CharacterScope&) = delete;
  Utf8CharacterScope& operator=(const Utf8CharacterScope&) = delete;

  // Whether scopes do make characters UTF-8 here: false on Windows and on a system without a
  // UTF-8 locale, where a library's "current" character set inside a scope is not UTF-8.
  [[nodiscard]] static bool Effective();

 private:
  void* previous_ = nullptr;  // the thread's locale before the scope (locale_t)
};

}  // namespace tovask::platform
