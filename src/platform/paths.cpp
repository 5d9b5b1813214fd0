#include "platform/paths.h"

#include <algorithm>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"

namespace tovask::platform {
namespace {

#ifdef _WIN32
// Windows takes "/" as well as "\" between levels; what this file makes uses "\".
constexpr bool IsSeparator(char c) { return c == '\\' || c == '/'; }
#else
constexpr bool IsSeparator(char c) { return c == kSeparator; }
#endif

}  // namespace

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string result(folder);
  if (result.empty() || !IsSeparator(result.back())) result += kSeparator;
  result += name;
  return result;
}

#ifdef _WIN32

namespace {

// How a Windows path begins. The root is the part that ".." never climbs out of.
enum class RootKind {
  kNone,           // "a\b": relative to a folder
  kDriveRelative,  // "C:a": relative to the current folder of drive C
  kRooted,         // "\a": the root of the current folder's drive or share
  kAbsolute,       // "C:\a", "\\server\share\a", "\\?\C:\a", "\\?\UNC\server\share\a"
  kIncomplete,     // "\\server" or "\\?\" without the rest: names no folder
};

struct Root {
  RootKind kind = RootKind::kNone;
  // Bytes of the path that form the root, its closing separator included when it has one.
  std::size_t length = 0;
};

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of the level that starts at from (up to the next separator or the end).
std::size_t LevelEnd(std::string_view path, std::size_t from) {
  while (from < path.size() && !IsSeparator(path[from])) ++from;
  return from;
}

// The root of "\\server\share" whose server starts at from; the share is part of the root.
Root ShareRoot(std::string_view path, std::size_t from) {
  const std::size_t serverEnd = LevelEnd(path, from);
  if (serverEnd == from || serverEnd == path.size()) return {RootKind::kIncomplete, path.size()};
  const std::size_t shareEnd = LevelEnd(path, serverEnd + 1);
  if (shareEnd == serverEnd + 1) return {RootKind::kIncomplete, path.size()};
  return {RootKind::kAbsolute, shareEnd < path.size() ? shareEnd + 1 : shareEnd};
}

Root ParseRoot(std::string_view path) {
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // "\\?\" (no changes by the system) and "\\.\" (devices): a drive, "UNC\server\share"
    // or a volume name follows, and is part of the root.
    if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && IsSeparator(path[3])) {
      const std::string_view rest = path.substr(4);
      if (rest.size() >= 4 && (rest[0] == 'U' || rest[0] == 'u') &&
          (rest[1] == 'N' || rest[1] == 'n') && (rest[2] == 'C' || rest[2] == 'c') &&
          IsSeparator(rest[3])) {
        return ShareRoot(path, 8);
      }
      const std::size_t volumeEnd = LevelEnd(path, 4);
      if (volumeEnd == 4 || volumeEnd == path.size()) return {RootKind::kIncomplete, path.size()};
      return {RootKind::kAbsolute, volumeEnd + 1};
    }
    return ShareRoot(path, 2);
  }
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':') {
    if (path.size() >= 3 && IsSeparator(path[2])) return {RootKind::kAbsolute, 3};
    return {RootKind::kDriveRelative, 2};
  }
  if (!path.empty() && IsSeparator(path[0])) return {RootKind::kRooted, 1};
  return {};
}

// The root as this file writes it: "\" between its parts and, when absolute, at its end.
std::string RootText(std::string_view path, const Root& root) {
  std::string text(path.substr(0, root.length));
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  if (root.kind == RootKind::kAbsolute && text.back() != '\\') text.push_back('\\');
  return text;
}

// The drive letter of an absolute root ("C:\", "\\?\C:\"), upper-cased; 0 for a share or
// a volume.
char DriveOf(std::string_view rootText) {
  if (rootText.starts_with("\\\\?\\") || rootText.starts_with("\\\\.\\")) {
    rootText.remove_prefix(4);
  }
  if (rootText.size() == 3 && IsDriveLetter(rootText[0]) && rootText[1] == ':') {
    return AsciiUpperChar(rootText[0]);
  }
  return 0;
}

// Adds the levels of text to levels: "." and empty levels are dropped, ".." removes the
// level before it and none at the root.
void AddLevels(std::string_view text, std::vector<std::string_view>& levels) {
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t end = LevelEnd(text, from);
    const std::string_view level = text.substr(from, end - from);
    if (level == "..") {
      if (!levels.empty()) levels.pop_back();
    } else if (!level.empty() && level != ".") {
      levels.push_back(level);
    }
    from = end + 1;
  }
}

// Where the last level of path starts: after its last separator, never inside its root.
std::size_t LastLevelStart(std::string_view path, const Root& root) {
  std::size_t start = root.length;
  for (std::size_t i = path.size(); i > root.length; --i) {
    if (IsSeparator(path[i - 1])) {
      start = i;
      break;
    }
  }
  return start;
}

}  // namespace

std::string_view WithoutClosingSeparators(std::string_view path) {
  const std::size_t keep = std::max<std::size_t>(ParseRoot(path).length, 1);
  while (path.size() > keep && IsSeparator(path.back())) path.remove_suffix(1);
  return path;
}

bool IsAbsolutePath(std::string_view path) { return ParseRoot(path).kind == RootKind::kAbsolute; }

// "C:x" counts from the current folder of its drive, which Windows keeps per drive in hidden
// state of the process: it is resolved against base when base lies on that drive, and is ""
// (refused) otherwise rather than guessed. "\x" counts from the root of base's drive or share.
std::string AbsoluteNormalPath(std::string_view path, std::string_view base) {
  const Root root = ParseRoot(path);
  if (root.kind == RootKind::kIncomplete) return "";
  std::string rootText;
  std::vector<std::string_view> levels;
  std::string absoluteBase;
  if (root.kind == RootKind::kAbsolute) {
    rootText = RootText(path, root);
  } else {
    if (IsAbsolutePath(base)) {
      absoluteBase = base;
    } else {
      // Never guess a drive for an unknown working folder: "" makes the caller refuse the path.
      const std::string cwd = CurrentDirectory();
      if (!IsAbsolutePath(cwd)) return "";
      absoluteBase = base.empty() ? cwd : AbsoluteNormalPath(base, cwd);
      if (absoluteBase.empty()) return "";
    }
    const Root baseRoot = ParseRoot(absoluteBase);
    rootText = RootText(absoluteBase, baseRoot);
    if (root.kind == RootKind::kDriveRelative &&
        DriveOf(rootText) != AsciiUpperChar(path.front())) {
      return "";
    }
    if (root.kind != RootKind::kRooted) {
      AddLevels(std::string_view(absoluteBase).substr(baseRoot.length), levels);
    }
  }
  AddLevels(path.substr(root.length), levels);
  std::string result = std::move(rootText);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (i > 0) result.push_back('\\');
    result += levels[i];
  }
  // Only a separator that closes the caller's own text means "inside"; the root has its own.
  if (!path.empty() && IsSeparator(path.back()) && !levels.empty()) result.push_back('\\');
  return result;
}

std::string ParentFolder(std::string_view path) {
  const std::string_view whole = WithoutClosingSeparators(path);
  if (whole.empty()) return ".";
  const Root root = ParseRoot(whole);
  if (whole.size() <= root.length) return std::string(whole);  // the root
  const std::size_t start = LastLevelStart(whole, root);
  if (start == 0) return ".";
  return std::string(WithoutClosingSeparators(whole.substr(0, start)));
}

std::string LastLevel(std::string_view path) {
  const std::string_view whole = WithoutClosingSeparators(path);
  return std::string(whole.substr(LastLevelStart(whole, ParseRoot(whole))));
}

std::string FileName(std::string_view path) {
  return std::string(path.substr(LastLevelStart(path, ParseRoot(path))));
}

std::string SiblingPath(std::string_view path, std::string_view name) {
  const Root root = ParseRoot(path);
  std::string result(path.substr(0, LastLevelStart(path, root)));
  // "\\server\share" has no separator of its own before a level.
  if (root.kind == RootKind::kAbsolute && !IsSeparator(result.back())) result.push_back('\\');
  result += name;
  return result;
}

#else  // POSIX

namespace {

namespace fs = std::filesystem;

}  // namespace

std::string_view WithoutClosingSeparators(std::string_view path) {
  while (path.size() > 1 && path.back() == kSeparator) path.remove_suffix(1);
  return path;
}

bool IsAbsolutePath(std::string_view path) { return fs::path(path).is_absolute(); }

std::string AbsoluteNormalPath(std::string_view path, std::string_view base) {
  fs::path combined;
  if (IsAbsolutePath(path)) {
    combined = path;
  } else {
    std::string absoluteBase;
    if (IsAbsolutePath(base)) {
      absoluteBase = base;
    } else {
      // Never guess "/" for an unknown working folder: "" makes the caller refuse the path.
      const std::string cwd = CurrentDirectory();
      if (cwd.empty()) return "";
      absoluteBase = base.empty() ? cwd : JoinPath(cwd, base);
    }
    combined = fs::path(absoluteBase) / path;
  }
  // lexically_normal resolves "." and ".." (".." above the root stays at the root) and
  // repeated separators, but ends "x/", "x/." and "x/.." alike with a separator, and keeps
  // "//" as it is. Only a separator that closes the caller's own text means "inside".
  std::string result = combined.lexically_normal().string();
  result.resize(WithoutClosingSeparators(result).size());
  if (!path.empty() && path.back() == kSeparator && result.size() > 1) result.push_back(kSeparator);
  return result;
}

std::string ParentFolder(std::string_view path) {
  const fs::path whole(WithoutClosingSeparators(path));
  if (!whole.has_relative_path()) return whole.empty() ? "." : whole.string();  // the root
  const fs::path parent = whole.parent_path();
  return parent.empty() ? "." : parent.string();
}

std::string LastLevel(std::string_view path) {
  const fs::path whole(WithoutClosingSeparators(path));
  return whole.has_relative_path() ? whole.filename().string() : std::string();
}

std::string FileName(std::string_view path) { return fs::path(path).filename().string(); }

std::string SiblingPath(std::string_view path, std::string_view name) {
  return fs::path(path).replace_filename(name).string();
}

#endif

}  // namespace tovask::platform
