// Windows path rules: drives, shares and the "\\?\" forms as roots that ".." never leaves,
// "/" taken as a separator, drive-relative and rooted paths resolved against the base.
#include "platform/paths.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/files.h"

namespace tovask::platform {
namespace {

TEST(WindowsPathsTest, AbsoluteOnlyWithADriveOrAShare) {
  const struct {
    std::string_view path;
    bool absolute;
  } cases[] = {
      {R"(C:\)", true},
      {R"(c:\a\b)", true},
      {"C:/a", true},
      {R"(\\server\share)", true},
      {R"(\\server\share\a)", true},
      {"//server/share/a", true},
      {R"(\\?\C:\a)", true},
      {R"(\\?\UNC\server\share\a)", true},
      {"C:", false},
      {"C:a", false},
      {R"(\a)", false},
      {"/a", false},
      {R"(\\server)", false},
      {R"(\\server\)", false},
      {R"(\\?\)", false},
      {"a", false},
      {"", false},
      {"1:\\a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << c.path;
}

TEST(WindowsPathsTest, AbsoluteNormalPath) {
  const struct {
    std::string_view path;
    std::string_view base;
    std::string_view result;
  } cases[] = {
      {R"(C:\a\.\b\..\c)", "", R"(C:\a\c)"},
      {"C:/a//b/", "", R"(C:\a\b\)"},    // "/" read, "\" written
      {R"(C:\..\..\a)", "", R"(C:\a)"},  // ".." stops at the drive root
      {R"(C:\a\..)", "", R"(C:\)"},
      {R"(C:\a\..\)", "", R"(C:\)"},  // the root keeps its one separator
      {R"(C:\a\.)", "", R"(C:\a)"},
      {R"(\\srv\sh\a\..\..\..\b)", "", R"(\\srv\sh\b)"},  // nor above the share
      {R"(\\srv\sh)", "", R"(\\srv\sh\)"},
      {"//srv/sh/x/", "", R"(\\srv\sh\x\)"},
      {R"(\\?\C:\a\..\..\b)", "", R"(\\?\C:\b)"},
      {R"(\\?\UNC\srv\sh\a\..\..)", "", R"(\\?\UNC\srv\sh\)"},
      {R"(x\y)", R"(D:\base)", R"(D:\base\x\y)"},
      {R"(..\..\..\y)", R"(D:\base)", R"(D:\y)"},
      {"x", R"(\\srv\sh\dir)", R"(\\srv\sh\dir\x)"},
      {R"(\x\y)", R"(D:\base\deep)", R"(D:\x\y)"},    // rooted: the base's drive
      {R"(\x)", R"(\\srv\sh\dir)", R"(\\srv\sh\x)"},  // or the base's share
      {"d:x", R"(D:\base)", R"(D:\base\x)"},          // drive-relative on the base's drive
      {"D:", R"(D:\base)", R"(D:\base)"},
      {"E:x", R"(D:\base)", ""},  // another drive: no sound answer
      {"C:x", R"(\\srv\sh\dir)", ""},
      {R"(\\server)", R"(D:\base)", ""},  // a share without its name
      {R"(\\?\)", R"(D:\base)", ""},
      {"x", R"(D:\a\..\b\.)", R"(D:\b\x)"},  // the base is normalised with it
      {"报告\\.", R"(D:\文件)", R"(D:\文件\报告)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " | " + std::string(c.base));
    EXPECT_EQ(AbsoluteNormalPath(c.path, c.base), c.result);
  }
}

// A relative base counts from the current folder, which is absolute with a drive or a share.
TEST(WindowsPathsTest, RelativeBaseCountsFromTheCurrentFolder) {
  const std::string cwd = CurrentDirectory();
  ASSERT_TRUE(IsAbsolutePath(cwd)) << cwd;
  EXPECT_EQ(AbsoluteNormalPath("x", ""), JoinPath(cwd, "x"));
  EXPECT_EQ(AbsoluteNormalPath("x", "sub"), JoinPath(JoinPath(cwd, "sub"), "x"));
}

TEST(WindowsPathsTest, LevelsOfAPath) {
  const struct {
    std::string_view path;
    std::string_view withoutClosing;
    std::string_view parent;
    std::string_view last;
    std::string_view fileName;
  } cases[] = {
      {R"(C:\a\b.tvk)", R"(C:\a\b.tvk)", R"(C:\a)", "b.tvk", "b.tvk"},
      {R"(C:\a\b\\)", R"(C:\a\b)", R"(C:\a)", "b", ""},
      {R"(C:\x)", R"(C:\x)", R"(C:\)", "x", "x"},
      {R"(C:\\)", R"(C:\)", R"(C:\)", "", ""},
      {"C:/a/b", "C:/a/b", "C:/a", "b", "b"},
      {R"(\\srv\sh\x)", R"(\\srv\sh\x)", R"(\\srv\sh\)", "x", "x"},
      {R"(\\srv\sh\)", R"(\\srv\sh\)", R"(\\srv\sh\)", "", ""},
      {R"(\\srv\sh)", R"(\\srv\sh)", R"(\\srv\sh)", "", ""},
      {R"(\\?\C:\x\y)", R"(\\?\C:\x\y)", R"(\\?\C:\x)", "y", "y"},
      {R"(\\?\C:\x)", R"(\\?\C:\x)", R"(\\?\C:\)", "x", "x"},
      {"C:x", "C:x", "C:", "x", "x"},
      {R"(\x)", R"(\x)", R"(\)", "x", "x"},
      {"name", "name", ".", "name", "name"},
      {R"(a\b\)", R"(a\b)", "a", "b", ""},
      {"", "", ".", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    EXPECT_EQ(WithoutClosingSeparators(c.path), c.withoutClosing);
    EXPECT_EQ(ParentFolder(c.path), c.parent);
    EXPECT_EQ(LastLevel(c.path), c.last);
    EXPECT_EQ(FileName(c.path), c.fileName);
  }
}

TEST(WindowsPathsTest, JoinAndSibling) {
  EXPECT_EQ(JoinPath(R"(C:\a)", "b"), R"(C:\a\b)");
  EXPECT_EQ(JoinPath(R"(C:\)", "b"), R"(C:\b)");
  EXPECT_EQ(JoinPath("C:/a/", "b"), "C:/a/b");  // a closing "/" is a separator too

  EXPECT_EQ(SiblingPath(R"(C:\t\a.txt)", "b.txt"), R"(C:\t\b.txt)");
  EXPECT_EQ(SiblingPath("C:/t/a.txt", "b.txt"), "C:/t/b.txt");
  EXPECT_EQ(SiblingPath(R"(C:\a.txt)", "b.txt"), R"(C:\b.txt)");
  EXPECT_EQ(SiblingPath("C:a.txt", "b.txt"), "C:b.txt");  // stays on the drive, relative
  EXPECT_EQ(SiblingPath(R"(\\srv\sh)", "b.txt"), R"(\\srv\sh\b.txt)");
  EXPECT_EQ(SiblingPath("a.txt", "b.txt"), "b.txt");
}

}  // namespace
}  // namespace tovask::platform
