// A tree compressed by CompressAndAdd comes back byte for byte, with its times and read-only
// state; with and without a password.
#include <gtest/gtest.h>

#include <random>

#include "extract/extract_fixture.h"
#include "operations/compress_add.h"

namespace tovask::testing {
namespace {

using ::testing::ElementsAreArray;

// relative is the path under the source folder and also under the target. mtime is in Unix
// seconds, and readOnly files get mode 0444.
struct SourceFile {
  std::string relative;
  std::string content;
  std::int64_t mtime;
  bool readOnly;
};

// The fixed seed gives the same bytes on every run; random bytes also resist compression.
std::string BinaryContent(std::size_t size) {
  std::mt19937 engine(12345);
  std::string content(size, '\0');
  for (char& c : content) c = static_cast<char>(engine() & 0xFF);
  return content;
}

// Covers an empty file, a dot file, deep folders, highly compressible text, non-ASCII names, and
// read-only files, one of them empty.
std::vector<SourceFile> SourceTree() {
  std::string compressible;
  for (int i = 0; i < 4000; ++i) compressible += "line " + std::to_string(i % 17) + "\n";
  return {
      {"tree/top.txt", "top", 1100000000, false},
      {"tree/empty.txt", "", 1100000001, false},
      {"tree/.dotfile", "hidden", 1100000002, false},
      {"tree/a/b/c/deep.bin", BinaryContent(70000), 1100000003, false},
      {"tree/a/compressible.txt", compressible, 1100000004, false},
      {"tree/中文/文件.txt", "汉字内容", 1100000005, false},
      {"tree/a/readonly.txt", "do not touch", 1100000006, true},
      {"tree/empty-ro", "", 1100000007, true},
  };
}

class RoundTripTest : public ExtractFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(RoundTripTest, TreeComesBackIdentical) {
  // A fixed zone makes local time conversions give the same results on every machine.
  ScopedEnv zone("TZ", "CST-8");
  const std::string password = GetParam();
  TempDir source;
  const std::vector<SourceFile> files = SourceTree();
  for (const SourceFile& file : files) {
    const std::string path = source / file.relative;
    WriteFile(path, file.content);
    ASSERT_TRUE(SetTimes(path, std::nullopt, file.mtime));
    if (file.readOnly) {
      ASSERT_TRUE(SetFileMode(path, 0444));
    }
  }
  // Only source/tree is added, so every entry path starts with "tree", as relative does.
  ASSERT_TRUE(Note(CompressAndAdd(context, {{source / "tree"}, ArchivePath(), password}))) << Log();

  ScriptedPassword prompt(password);
  seams.password = &prompt;
  ASSERT_TRUE(Extract()) << Log();
  // The password is asked for once when the archive is encrypted and never when it is plain.
  EXPECT_EQ(prompt.calls, password.empty() ? 0 : 1);

  // Names are compared first, then each file's content, modification time and owner write bit.
  EXPECT_THAT(TreeOf(target / "tree"), ElementsAreArray(TreeOf(source / "tree")));
  for (const SourceFile& file : files) {
    SCOPED_TRACE(file.relative);
    const std::string path = target / file.relative;
    EXPECT_EQ(ReadFile(path), file.content);
    EXPECT_EQ(ModifiedUnix(path), file.mtime);
    EXPECT_EQ(OwnerWritable(path), !file.readOnly);
  }
}

// Names the instances "plain" for the empty password and "encrypted" for "pw".
INSTANTIATE_TEST_SUITE_P(All, RoundTripTest, ::testing::Values("", "pw"), [](const auto& info) {
  return std::string(info.param).empty() ? "plain" : "encrypted";
});

}  // namespace
}  // namespace tovask::testing
