// The main window's commands without widgets: confirmation texts, drop splitting, row ranges
// and the search.
#include "app/main_window_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/list_presentation.h"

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

// Sorting: sizes and times by value, text columns by their cell text, ties in archive order
// in both directions, a time that is no number first; find then works on the sorted rows.
TEST(SortedRowOrderTest, ByValueWithStableTies) {
  std::vector<ArchiveEntry> entries(5);
  const char* names[] = {"e", "b", "d", "a", "c"};
  const int sizes[] = {100, 9, 10, 9, 1000};
  const double times[] = {40000.5, std::nan(""), 38000.0, 40000.5, 39000.25};
  for (int i = 0; i < 5; ++i) {
    entries[i].path = names[i];
    entries[i].originalSize = sizes[i];
    entries[i].time = times[i];
  }
  const struct {
    int column;
    bool descending;
    std::vector<int> order;
  } cases[] = {
      {ColumnOriginalSize, false, {1, 3, 2, 0, 4}},  // 9 < 10 < 100 < 1000, not as text
      {ColumnOriginalSize, true, {4, 0, 2, 1, 3}},   // the two 9s keep their order
      {ColumnTime, false, {1, 2, 4, 0, 3}},         {ColumnTime, true, {0, 3, 4, 2, 1}},
      {ColumnPath, false, {3, 1, 4, 2, 0}},         {-1, false, {0, 1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SortedRowOrder(entries, c.column, c.descending), c.order)
        << c.column << (c.descending ? " descending" : "");
  }
  EXPECT_EQ(FindMatchingRows(entries, "a", {3, 1, 4, 2, 0}), (std::vector<RowRange>{{0, 0}}));

  // A name shown escaped sorts and matches by its shown text, not by its raw bytes:
  // "a<U+000A>" comes after "a;" although a line feed comes before ";".
  entries.resize(3);
  entries[0].path = "a\n";
  entries[1].path = "a;";
  entries[2].path = "a<";
  EXPECT_EQ(SortedRowOrder(entries, ColumnPath, false), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(FindMatchingRows(entries, "<U+00"), (std::vector<RowRange>{{0, 0}, {2, 2}}));
}

}  // namespace
}  // namespace tovask
