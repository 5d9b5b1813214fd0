// Paths as the tests hold them (UTF-8 text, as the engine takes them) and as the C++ library
// takes them, and a new folder of a test's own. Header-only: the fuzzers use it too, and they
// link nothing of the test support.
#pragma once

#include <cstddef>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace tovask::testing {

// The library path of a UTF-8 path. On Windows a path from plain chars would be read in the
// system's code page, so a name beyond ASCII would name another file.
[[nodiscard]] inline std::filesystem::path PathOf(std::string_view utf8) {
#ifdef _WIN32
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
#else
  return std::filesystem::path(utf8);
#endif
}

// The UTF-8 text of a library path (the inverse of PathOf).
[[nodiscard]] inline std::string TextOf(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
#else
  return path.string();
#endif
}

// The UTF-8 text of a library path with "/" between levels whatever the system: the form in
// which tests write the paths they expect.
[[nodiscard]] inline std::string TextWithSlashes(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string text = path.generic_u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
#else
  return path.generic_string();
#endif
}

// Creates a new folder in the system's temporary folder, named prefix and random letters, that
// only its owner may enter, and answers its absolute, lexically normal path with the system's
// separator; "" when none could be made. A name already taken (by another test program
// running at the same time) is never shared: creating a folder that exists fails.
[[nodiscard]] inline std::string MakeUniqueFolder(const std::string& prefix) {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return {};
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 12; ++i) name += kLetters[entropy() % kLetters.size()];
    const std::filesystem::path folder = (base / name).lexically_normal();
    if (std::filesystem::create_directory(folder, ec)) {
      // Owner only, as mkdtemp makes it; where the system has no such bits this changes nothing.
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
      return TextOf(folder);
    }
    if (ec) return {};
  }
  return {};
}

}  // namespace tovask::testing
