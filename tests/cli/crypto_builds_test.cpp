// Archives written by the OpenSSL build and by the libgcrypt build of tvk (tests/data/sealed,
// made with "tvk create NAME.tvk src -p <password>" from the tree below): whichever library
// this build uses, it extracts both, every entry checked against its MD5, and refuses a wrong
// password. (Each entry's cipher method was drawn at random; tests/core/crypto_backend_test.cpp
// opens blocks of both methods from both builds by name.)
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tovask::testing {
namespace {

// The tree both archives hold: path as extracted, content.
std::vector<std::pair<std::string, std::string>> SealedTree() {
  std::string lines;
  for (int i = 0; i < 3000; ++i) lines += "line " + std::to_string(i) + " of a longer file\n";
  std::string binary;
  for (int i = 0; i < 10000; ++i) binary.push_back(static_cast<char>((i * 7919) % 251));
  return {{"src/a.txt", "alpha\n"},
          {"src/b.txt", lines},
          {"src/c.bin", binary},
          {"src/sub/d.txt", "delta\n"},
          {"src/sub/e.txt", "echo echo\n"},
          {"src/sub/f.txt", "foxtrot\n"},
          {"src/sub/g.txt", "golf\n"},
          {"src/sub/h.txt", "hotel\n"}};
}

TEST(CryptoBuildArchives, EitherBuildsArchiveExtractsHere) {
  const auto tree = SealedTree();
  for (const char* build : {"openssl", "gcrypt"}) {
    SCOPED_TRACE(build);
    const std::string archive =
        std::string(TOVASK_SOURCE_DIR) + "/tests/data/sealed/" + build + ".tvk";
    TempDir dir;
    const ProcessResult ok = RunTvk({"extract", archive, "-o", dir / "out", "-p", "Tovask 密码"});
    ASSERT_EQ(ok.exitCode, 0) << ok.err;
    for (const auto& [path, content] : tree)
      EXPECT_EQ(ReadFile(dir / ("out/" + path)), content) << path;
    const ProcessResult wrong =
        RunTvk({"extract", archive, "-o", dir / "wrong", "-p", "Tovask 密码 "});
    EXPECT_EQ(wrong.exitCode, 1) << wrong.err;
  }
}

}  // namespace
}  // namespace tovask::testing
