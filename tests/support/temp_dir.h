// A fresh temporary folder per test, removed with everything in it afterwards.
#pragma once

#include <string>

namespace tovask::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Absolute path with the system's separator, no trailing separator.
  [[nodiscard]] const std::string& path() const { return path_; }
  // path(), the system's separator, relative with each "/" written as that separator.
  [[nodiscard]] std::string operator/(const std::string& relative) const;

 private:
  std::string path_;
};

// Paths here are UTF-8 text, as the engine takes them.
// Writes text to path, creating the parent folders.
void WriteFile(const std::string& path, const std::string& content);
// The whole content of a file ("" when missing).
[[nodiscard]] std::string ReadFile(const std::string& path);

// Permission bits of a path (links followed); records a test failure when it cannot be read.
[[nodiscard]] unsigned FileMode(const std::string& path);

// Makes path hidden as the system counts it: on POSIX its name, which starts with "." already,
// says so (nothing to do); on Windows the hidden attribute is set. False on failure.
[[nodiscard]] bool MarkHidden(const std::string& path);

// A file or folder of the source tree (relative, "/" between levels) as an absolute path. Under
// Wine the tree's POSIX path is a rooted path, completed with the current drive (Z:, where Wine
// shows the POSIX file system).
[[nodiscard]] std::string SourcePath(const std::string& relative);

// Sets the permission bits of a path (links followed); false on failure. Windows keeps only
// whether the file may be written (its read-only attribute): the owner's write bit decides.
[[nodiscard]] bool SetFileMode(const std::string& path, unsigned mode);

// SHA-256 of a file as lower-case hex, by the system's own tool (sha256sum; on Windows the
// system's cryptography API), independent of the engine.
[[nodiscard]] std::string Sha256OfFile(const std::string& path);

// True when the tests run as root (permission failures cannot happen then).
[[nodiscard]] bool RunningAsRoot();

}  // namespace tovask::testing
