/*
 * Provides the file helpers that tests use. A TempDir takes a new folder from MakeUniqueFolder and
 * removes it with all its contents when destroyed. Its operator/ builds paths with the system
 * separator, and the other helpers take those paths. Every path is UTF-8 text that goes through
 * PathOf before it reaches std::filesystem, and through TextOf on the way back. Windows uses Win32
 * attributes and BCrypt, while POSIX uses mode bits, the sha256sum tool and the effective user id.
 */
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>
#else
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/paths.h"
#include "support/test_paths.h"

namespace tovask::testing {

// MakeUniqueFolder answers "" on failure. Without this throw, operator/ would build paths such as
// "/a.txt" at the root.
TempDir::TempDir() : path_(MakeUniqueFolder("tovask-test-")) {
  if (path_.empty()) throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
  // Every error goes to ec and is ignored, because a destructor must not throw. A failed step only
  // leaves files behind.
  std::error_code ec;
  // Read-only files and folders made by tests must not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(PathOf(path_), ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator yields a folder before it enters it, so the folder is made enterable before its
    // entries are listed. The add option keeps the existing bits, and nofollow leaves the targets
    // of links alone.
    std::filesystem::permissions(
        it->path(), std::filesystem::perms::owner_all,
        std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ec);
  }
  std::filesystem::remove_all(PathOf(path_), ec);
}

// On Windows, dir / "a/b.txt" gives path_ + "\a\b.txt". On POSIX the text is appended unchanged,
// and if constexpr drops the replace.
std::string TempDir::operator/(const std::string& relative) const {
  std::string native = relative;
  if constexpr (platform::kSeparator != '/') {
    std::replace(native.begin(), native.end(), '/', platform::kSeparator);
  }
  return path_ + platform::kSeparator + native;
}

void WriteFile(const std::string& path, const std::string& content) {
  // This overload of create_directories throws, so a parent that cannot be made ends the test. The
  // trunc flag drops any earlier content, and binary keeps "\n" unchanged.
  std::filesystem::create_directories(PathOf(path).parent_path());
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
  out << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  // A file that cannot be opened leaves the stream failed, so the iterators start equal and the
  // result is "".
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

unsigned FileMode(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(PathOf(path), ec);
  // EXPECT rather than ASSERT records the failure and lets the test go on.
  EXPECT_FALSE(ec) << path << ": " << ec.message();
  return static_cast<unsigned>(status.permissions() & std::filesystem::perms::mask);
}

bool MarkHidden(const std::string& path) {
#ifdef _WIN32
  // The current attributes are read first, so the hidden bit is added to them rather than
  // replacing them.
  const DWORD attributes = ::GetFileAttributesW(PathOf(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         ::SetFileAttributesW(PathOf(path).c_str(), attributes | FILE_ATTRIBUTE_HIDDEN) != 0;
#else
  // Nothing changes on POSIX. The answer only says whether a path was given.
  return !path.empty();
#endif
}

std::string SourcePath(const std::string& relative) {
#ifdef _WIN32
  std::error_code ec;
  // absolute() adds the current drive to a rooted path that has none. lexically_normal() then
  // turns each "/" into the preferred separator.
  const std::filesystem::path path =
      std::filesystem::absolute(PathOf(std::string(TOVASK_SOURCE_DIR) + "/" + relative), ec);
  return TextOf(path.lexically_normal());
#else
  return std::string(TOVASK_SOURCE_DIR) + "/" + relative;
#endif
}

bool SetFileMode(const std::string& path, unsigned mode) {
  std::error_code ec;
  // The mode replaces all permission bits, so 0444 leaves the file read-only for everyone.
  std::filesystem::permissions(PathOf(path), static_cast<std::filesystem::perms>(mode), ec);
  return !ec;
}

#ifdef _WIN32

// The system's own SHA-256 (BCrypt), which the engine does not use.
std::string Sha256OfFile(const std::string& path) {
  const std::string content = ReadFile(path);
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(
          ::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    return {};
  }
  BCRYPT_HASH_HANDLE hash = nullptr;
  unsigned char digest[32] = {};
  // The && chain stops at the first failed step. The hash is destroyed only if it was created, and
  // the provider is always closed.
  const bool done =
      BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0)) &&
      BCRYPT_SUCCESS(::BCryptHashData(hash,
                                      reinterpret_cast<PUCHAR>(const_cast<char*>(content.data())),
                                      static_cast<ULONG>(content.size()), 0)) &&
      BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest, sizeof digest, 0));
  if (hash != nullptr) ::BCryptDestroyHash(hash);
  ::BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!done) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : digest) {
    // For byte 0xA7, 0xA7 >> 4 = 10 gives 'a' and 0x07 gives '7'.
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0F]);
  }
  return text;
}

// Windows has no user whom every permission check lets through: an access list refuses an
// administrator too.
bool RunningAsRoot() { return false; }

#else

std::string Sha256OfFile(const std::string& path) {
  const std::string command = "sha256sum '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char buffer[65] = {};
  // sha256sum prints 64 hex digits and then the file name, so reading 64 bytes keeps only the
  // digest. When the tool prints nothing, got is 0 and the result is "".
  const std::size_t got = std::fread(buffer, 1, 64, pipe);
  pclose(pipe);
  return std::string(buffer, got);
}

// The effective user id is checked, so a setuid run also counts as root.
bool RunningAsRoot() { return geteuid() == 0; }

#endif

}  // namespace tovask::testing
