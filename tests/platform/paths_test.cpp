/*
 * Tests the pure helpers that split and build '/'-separated paths. ParentFolder and LastLevel
 * divide a path into its folder and its final level, and WithoutClosingSeparators strips trailing
 * separators but never the root. FileName takes the raw text after the last separator, while
 * JoinPath and SiblingPath build new paths. No state is shared, so the tests need no set-up and
 * can run in any order.
 */
#include "platform/paths.h"

#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

namespace tovask::platform {
namespace {

TEST(PathsTest, ParentFolderAndLastLevel) {
  // An empty path and a bare name both have parent ".". A root made of any number of separators
  // stays "/" and has an empty last level.
  const struct {
    std::string_view path;
    std::string_view parent;
    std::string_view last;
  } cases[] = {
      {"/a/b/c.tvk", "/a/b", "c.tvk"},
      {"/x", "/", "x"},
      {"/", "/", ""},
      {"//", "/", ""},
      {"", ".", ""},
      {"name", ".", "name"},
      {"./x", ".", "x"},  // a relative folder level "." stays a level
      {"a/b/x", "a/b", "x"},
      {"/a/b/", "/a", "b"},  // closing separators do not count as a level
      {"/a/b//", "/a", "b"},
      {"/a/.hidden", "/a", ".hidden"},
      {"/a/报告.doc", "/a", "报告.doc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    EXPECT_EQ(ParentFolder(c.path), c.parent);
    EXPECT_EQ(LastLevel(c.path), c.last);
  }
}

TEST(PathsTest, WithoutClosingSeparatorsKeepsTheRoot) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/a/b//", "/a/b"}, {"/a/b/", "/a/b"}, {"/a/b", "/a/b"}, {"a/", "a"},
      {"/", "/"},         {"//", "/"},       {"", ""},
  };
  // "//" collapses to "/" and not to "". An empty input stays empty.
  for (const auto& [path, stripped] : cases)
    EXPECT_EQ(WithoutClosingSeparators(path), stripped) << path;
}

TEST(PathsTest, FileNameIsTheTextAfterTheLastSeparator) {
  EXPECT_EQ(FileName("/a/b/c.tvk"), "c.tvk");
  EXPECT_EQ(FileName("c.tvk"), "c.tvk");
  EXPECT_EQ(FileName("/a/b/"), "");  // unlike LastLevel, which gives "b"
  EXPECT_EQ(FileName("/"), "");
  EXPECT_EQ(FileName(""), "");
}

TEST(PathsTest, JoinAndSibling) {
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
  EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
  EXPECT_EQ(JoinPath("/", "b"), "/b");
  // An empty folder joins as if it were the root, so the result is "/b" rather than "b".
  EXPECT_EQ(JoinPath("", "b"), "/b");
  EXPECT_EQ(JoinPath("/a", "/b"), "/a//b");  // never replaces the folder, unlike operator/
  EXPECT_EQ(JoinPath("/a", ".config/tovask"), "/a/.config/tovask");

  EXPECT_EQ(SiblingPath("/t/sub/a.txt", "b.txt"), "/t/sub/b.txt");
  EXPECT_EQ(SiblingPath("/a.txt", "b.txt"), "/b.txt");
  // A bare name has no folder, so its sibling is the new name alone.
  EXPECT_EQ(SiblingPath("a.txt", "b.txt"), "b.txt");
  EXPECT_EQ(SiblingPath("/t/", "b.txt"), "/t/b.txt");
}

}  // namespace
}  // namespace tovask::platform
