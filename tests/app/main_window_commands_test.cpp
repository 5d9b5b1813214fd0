// The main window's commands without widgets: confirmation texts, drop splitting, row ranges
// and the search.
#include "app/main_window_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovask {
namespace {

using Paths = std::vector<std::string>;

TEST(MainWindowTextsTest, ConfirmationsAndSelection) {
  EXPECT_EQ(DeleteConfirmationText(3), "你确定要删除3个文件？");
  EXPECT_EQ(DeleteConfirmationText(12), "你确定要删除12个文件？");
  EXPECT_EQ(SelectionStatusText(0), "已选择了0个文件。");
  EXPECT_EQ(SelectionStatusText(25), "已选择了25个文件。");
  EXPECT_EQ(DropConfirmationText({"/a/x.txt", "/b/y z"}),
            "你要添加以下文件吗？\r\n/a/x.txt\r\n/b/y z");
  // A name holding a line break cannot pass for two dropped paths.
  EXPECT_EQ(DropConfirmationText({"/a/evil\r\n/etc/forged"}),
            "你要添加以下文件吗？\r\n/a/evil<U+000D><U+000A>/etc/forged");
}

TEST(RowsOfRangesTest, EachRowOnceInAscendingOrder) {
  const struct {
    std::vector<RowRange> ranges;
    std::vector<int> rows;
  } cases[] = {
      {{}, {}},
      {{{3, 5}}, {3, 4, 5}},
      {{{7, 8}, {0, 1}}, {0, 1, 7, 8}},
      {{{0, 4}, {2, 6}, {3, 3}}, {0, 1, 2, 3, 4, 5, 6}},  // overlaps counted once
      {{{5, 5}, {5, 5}, {4, 6}}, {4, 5, 6}},
      {{{4, 2}, {9, 9}}, {9}},  // an inverted range covers nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RowsOfRanges(c.ranges), c.rows) << ::testing::PrintToString(c.rows);
  }
}

TEST(FindMatchingRowsTest, CaseSensitiveSubstringAsRuns) {
  std::vector<ArchiveEntry> entries(6);
  const char* names[] = {"a.txt", "b.txt", "c.TXT", "d\\txt\\e.bin", "f.doc", "g.txt"};
  for (int i = 0; i < 6; ++i) entries[i].path = names[i];
  EXPECT_EQ(FindMatchingRows(entries, "txt"), (std::vector<RowRange>{{0, 1}, {3, 3}, {5, 5}}));
  EXPECT_EQ(FindMatchingRows(entries, "TXT"), (std::vector<RowRange>{{2, 2}}));
  EXPECT_EQ(FindMatchingRows(entries, ""), (std::vector<RowRange>{{0, 5}}));
  EXPECT_TRUE(FindMatchingRows(entries, "zip").empty());
  // The first column shows a control character escaped, and that is the text searched.
  entries[4].path = "line\nbreak";
  EXPECT_EQ(FindMatchingRows(entries, "<U+000A>"), (std::vector<RowRange>{{4, 4}}));
}

}  // namespace
}  // namespace tovask
