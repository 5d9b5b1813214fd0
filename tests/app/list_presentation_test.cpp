// How the listing is shown: thousands separators, the cells of a row, the columns (titles from
// the message file, widths, alignment) and the summary texts.
#include "app/list_presentation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/listing_fixture.h"
#include "platform/text.h"
#include "support/gbk_oracle.h"

namespace tovask {
namespace {

using testing::ExampleTime;
using testing::ListingTest;
using testing::MakeEntry;

// Expected titles when no message file overrides them, compared column by column below.
constexpr std::string_view kDefaultTitles[kListColumnCount] = {
    "相对路径及文件名", "原文件大小", "压缩后大小", "修改时间", "加密", "属性", "MD5效验码"};

// ---- FormatWithThousands -------------------------------------------------------------------

TEST(FormatWithThousandsTest, GroupsOfThreeDigits) {
  // Commas every three digits from the right, with a minus sign kept in front of the groups, up to
  // both int64 extremes.
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {1001, "1,001"},
      {100000, "100,000"},
      {1000001, "1,000,001"},
      {1234567, "1,234,567"},
      {1000000, "1,000,000"},
      {2147483647, "2,147,483,647"},
      {2147483648LL, "2,147,483,648"},
      {4294967296LL, "4,294,967,296"},
      {6442450941LL, "6,442,450,941"},
      {std::numeric_limits<std::int64_t>::max(), "9,223,372,036,854,775,807"},
      {-1, "-1"},
      {-999, "-999"},
      {-1000, "-1,000"},
      {-1234567, "-1,234,567"},
      {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatWithThousands(c.value), c.text) << c.value;
}

// ---- Row cells -------------------------------------------------------------------------------

// One cell, or all seven, of an entry as the list shows them.
std::string AttributeLetters(std::uint8_t flags) {
  ArchiveEntry entry;
  entry.flags = flags;
  return ListCellText(entry, ColumnAttributes);
}
std::string FormatListTime(double dateTime) {
  ArchiveEntry entry;
  entry.time = dateTime;
  return ListCellText(entry, ColumnTime);
}
using ListRow = std::array<std::string, kListColumnCount>;
// Cells in column order: path, original size, stored size, time, encrypted, attributes, MD5,
// matching kDefaultTitles.
ListRow ListRowCells(const ArchiveEntry& entry) {
  ListRow cells;
  for (int column = 0; column < kListColumnCount; ++column) {
    cells[column] = ListCellText(entry, column);
  }
  return cells;
}

// Letters always come in A, R, H, S order; the Encrypted and transform bits add none.
TEST(AttributeLettersTest, FixedOrderARHS) {
  const struct {
    std::uint8_t flags;
    const char* letters;
  } cases[] = {
      {0, ""},
      {EntryFlags::Archive | EntryFlags::ReadOnly | EntryFlags::Hidden, "ARH"},
      {EntryFlags::Archive | EntryFlags::ReadOnly, "AR"},
      {EntryFlags::AttributeMask, "ARHS"},
      {EntryFlags::System, "S"},
      {EntryFlags::Hidden | EntryFlags::System, "HS"},
      {EntryFlags::ReadOnly | EntryFlags::Encrypted, "R"},
      {EntryFlags::TransformMask, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AttributeLetters(c.flags), c.letters) << static_cast<int>(c.flags);
  }
}

// 0.0 gives 1899-12-30 at midnight, and year 12 is zero-padded to 0012.
TEST(FormatListTimeTest, ZeroPaddedAndRoundedToTheSecond) {
  EXPECT_EQ(FormatListTime(ExampleTime()), "2004-03-05 07:08:09");
  EXPECT_EQ(FormatListTime(0.0), "1899-12-30 00:00:00");
  EXPECT_EQ(FormatListTime(DateTimeFromLocal({2004, 7, 9, 8, 5, 0})), "2004-07-09 08:05:00");
  EXPECT_EQ(FormatListTime(DateTimeFromLocal({12, 1, 2, 3, 4, 5})), "0012-01-02 03:04:05");
}

// NaN, the infinities and values as far out as ±1e12 give an empty cell.
TEST(FormatListTimeTest, InvalidValuesGiveEmptyText) {
  for (const double value : {std::nan(""), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 1e12, -1e12}) {
    EXPECT_EQ(FormatListTime(value), "") << value;
  }
}

// Sizes get separators, an encrypted entry shows Y, and the MD5 text is upper-cased.
TEST(ListRowCellsTest, EncryptedEntryWithAttributes) {
  ArchiveEntry entry = MakeEntry("docs\\报告.txt", 1234567, 456789,
                                 EntryFlags::Archive | EntryFlags::ReadOnly | EntryFlags::Hidden |
                                     EntryFlags::Compressed | EntryFlags::Encrypted);
  entry.md5Text = "d41d8cd98f00b204e9800998ecf8427e";
  const ListRow cells = ListRowCells(entry);
  const ListRow expected = {"docs\\报告.txt",
                            "1,234,567",
                            "456,789",
                            "2004-03-05 07:08:09",
                            "Y",
                            "ARH",
                            "D41D8CD98F00B204E9800998ECF8427E"};
  EXPECT_EQ(cells, expected);
}

TEST(ListRowCellsTest, EmptyUnencryptedEntry) {
  ArchiveEntry entry = MakeEntry("empty", 0, 0, EntryFlags::Archive | EntryFlags::ReadOnly);
  // Mixed case is upper-cased too.
  entry.md5Text = "D41d8Cd98f00B204e9800998eCf8427E";
  const ListRow cells = ListRowCells(entry);
  EXPECT_EQ(cells[1], "0");
  EXPECT_EQ(cells[2], "0");
  // An unencrypted entry shows an empty cell.
  EXPECT_EQ(cells[4], "");
  EXPECT_EQ(cells[5], "AR");
  EXPECT_EQ(cells[6], "D41D8CD98F00B204E9800998ECF8427E");

  entry.flags = 0;
  EXPECT_EQ(ListRowCells(entry)[5], "");
}

TEST(ListRowCellsTest, ForeignEntryShowsUnknownStoredSizeAndNoDigestEmpty) {
  // kUnknownStoredSize leaves the stored-size cell empty, and an empty digest stays empty.
  ArchiveEntry entry = MakeEntry("zip\\a.txt", 12, kUnknownStoredSize, 0);
  entry.md5Text.clear();
  const ListRow cells = ListRowCells(entry);
  EXPECT_EQ(cells[1], "12");
  EXPECT_EQ(cells[2], "");
  EXPECT_EQ(cells[6], "");
}

TEST(ListRowCellsTest, PathCellShowsControlCharactersEscaped) {
  // Tab, newline and escape become <U+XXXX> with four hex digits, so a name cannot break the row
  // or carry terminal codes; backslashes stay as they are.
  const ArchiveEntry entry = MakeEntry("a\\b\ty\nFORGED\x1b[2J.txt", 1, 1, 0);
  EXPECT_EQ(ListRowCells(entry)[0], "a\\b<U+0009>y<U+000A>FORGED<U+001B>[2J.txt");
}

TEST(ListCellTextTest, AppendingAddsTheCellTextsToTheBuffer) {
  // A stored size of -5 prints as -5, unlike kUnknownStoredSize, which blanks the cell.
  ArchiveEntry entry =
      MakeEntry("d\\\x1b.txt", 1234, -5, EntryFlags::Encrypted | EntryFlags::System);
  entry.md5Text = "d41d8cd98f00b204e9800998ecf8427e";
  // The buffer's existing text stays in front of the appended cells.
  std::string out = "row:";
  // Columns 7 and -1 lie outside the list and append nothing, so only the separator is added.
  for (const int column : {0, 1, 2, 3, 4, 5, 6, 7, -1}) {
    AppendListCellText(out, entry, column);
    out += '|';
  }
  EXPECT_EQ(
      out,
      "row:d\\<U+001B>.txt|1,234|-5|2004-03-05 07:08:09|Y|S|D41D8CD98F00B204E9800998ECF8427E|||");
}

// ---- Columns ---------------------------------------------------------------------------------

TEST_F(ListingTest, ColumnsFromTheDefaultTitles) {
  const std::vector<ListColumn> columns = ListColumns(context_);
  ASSERT_EQ(columns.size(), static_cast<std::size_t>(kListColumnCount));
  // The path column is widest, and only the two size columns have alignment 2.
  const int widths[] = {300, 80, 80, 128, 38, 38, 205};
  const int alignments[] = {0, 2, 2, 0, 0, 0, 0};
  for (int i = 0; i < kListColumnCount; ++i) {
    EXPECT_EQ(columns[i].title, kDefaultTitles[i]) << i;
    EXPECT_EQ(columns[i].width, widths[i]) << i;
    EXPECT_EQ(columns[i].alignment, alignments[i]) << i;
  }
}

TEST_F(ListingTest, ColumnsFollowAnEditedMessageFile) {
  // Title 51 holds the comma-separated titles. Missing titles become empty, extras past seven are
  // dropped, an empty field stays empty, and widths do not change.
  const struct {
    const char* value;
    std::vector<std::string> titles;
  } cases[] = {
      {"名称,大小", {"名称", "大小", "", "", "", "", ""}},
      {"a,b,c,d,e,f,g,h,i", {"a", "b", "c", "d", "e", "f", "g"}},
      {"a,,c,d,e,f,g", {"a", "", "c", "d", "e", "f", "g"}},
  };
  for (const auto& c : cases) {
    // The message file is written in GBK, so the UTF-8 text is converted first.
    const auto gbk = testing::Utf8ToGbk(std::string("[Title]\r\n51=") + c.value + "\r\n");
    ASSERT_TRUE(gbk.has_value());
    WriteMessageFile(*gbk);
    const std::vector<ListColumn> columns = ListColumns(context_);
    ASSERT_EQ(columns.size(), static_cast<std::size_t>(kListColumnCount)) << c.value;
    for (int i = 0; i < kListColumnCount; ++i) {
      EXPECT_EQ(columns[i].title, c.titles[i]) << c.value << " column " << i;
    }
    EXPECT_EQ(columns[6].width, 205);
  }
}

TEST(ListCellTextTest, ColumnsOutsideTheListAreEmpty) {
  const ArchiveEntry entry = MakeEntry("a.txt", 1, 1);
  // -1, the column count itself and 1000 all give an empty cell.
  for (const int column : {-1, kListColumnCount, 1000}) {
    EXPECT_EQ(ListCellText(entry, column), "") << column;
  }
  EXPECT_EQ(ListCellText(entry, ColumnTime), "2004-03-05 07:08:09");
}

// ---- Summary texts ---------------------------------------------------------------------------

TEST(SummaryTextsTest, FiguresWithThousandsSeparators) {
  // Counts get separators; the first field is passed through unchanged.
  const ArchiveSummary summary{"RID1.05", 3, 12000, 4100, 4380};
  EXPECT_EQ(SummaryTexts(summary),
            (std::array<std::string, 5>{"RID1.05", "3", "12,000", "4,100", "4,380"}));
  // A default summary gives an empty first text and 0 for each count.
  EXPECT_EQ(SummaryTexts(ArchiveSummary{}), (std::array<std::string, 5>{"", "0", "0", "0", "0"}));
}

}  // namespace
}  // namespace tovask
