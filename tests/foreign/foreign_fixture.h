// Archives of other formats made in the test by Debian's own tools from a known tree, so every
// listed name and extracted byte can be compared with what went in. A test whose tool is
// missing is skipped with the tool's name (scripts/setup.sh installs them all).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/archive_fixture.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tovask::testing {

// Relative path ("/" between levels) -> content.
using Tree = std::map<std::string, std::string>;

// The tree every format test packs: a text, an incompressible binary of 100 KiB in a sub-folder,
// an empty file and a name with Chinese characters.
[[nodiscard]] inline const Tree& SampleTree() {
  static const Tree tree = [] {
    std::string noise(100 * 1024, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : noise) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x & 0xFF);
    }
    return Tree{{"a.txt", "alpha\n"},
                {"sub/noise.bin", noise},
                {"sub/empty", ""},
                {"中文/名字.txt", "汉字内容"}};
  }();
  return tree;
}

// The tree's names as .tvk stores them ("\" between levels), in sorted order.
[[nodiscard]] inline std::vector<std::string> StoredNames(const Tree& tree) {
  std::vector<std::string> names;
  for (const auto& [name, content] : tree) {
    std::string stored = name;
    for (char& c : stored) {
      if (c == '/') c = '\\';
    }
    names.push_back(stored);
  }
  return names;
}

inline void WriteTree(const std::string& folder, const Tree& tree) {
  for (const auto& [name, content] : tree) WriteFile(folder + "/" + name, content);
}

// Runs a shell command line in folder; true when it exited 0 (its output goes to the log).
inline bool Shell(const std::string& folder, const std::string& command) {
  ProcessOptions options;
  options.workingDirectory = folder;
  const ProcessResult result = RunProcess("/bin/sh", {"-c", command}, options);
  if (result.exitCode != 0) ADD_FAILURE() << command << "\n" << result.out << result.err;
  return result.exitCode == 0;
}

[[nodiscard]] inline bool HaveTool(const std::string& tool) {
  return RunProcess("/bin/sh", {"-c", "command -v " + tool}).exitCode == 0;
}

#define TOVASK_NEED_TOOL(tool)            \
  if (!::tovask::testing::HaveTool(tool)) \
  GTEST_SKIP() << "needs " << (tool) << " (scripts/setup.sh)"

}  // namespace tovask::testing
