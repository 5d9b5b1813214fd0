// The windows' logic that needs no widget: new-archive rows and name suggestion, the main
// window's confirmation texts and drop splitting, the progress window's geometry, the overwrite
// window's help.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "app/main_window_commands.h"
#include "app/new_archive_window.h"
#include "app/overwrite_window.h"
#include "app/progress_window.h"
#include "support/temp_dir.h"

namespace tovask {
namespace {

using Paths = std::vector<std::string>;

// Tests the helpers behind the tool's windows that need no widget, each against a fixed table of
// inputs and expected outputs. The helpers cover the archive-name suggestion and the add, drop and
// delete rules of the source rows, and the check made before a new archive is built. They also
// cover the main window's confirmation and status texts, drop-text splitting, row-range merging
// and search, the progress window's rectangles and the overwrite window's help text. FileRows
// turns plain path strings into File rows so that cases stay short, and TempDir gives the tests
// that touch the disk a directory of their own.
SourceRows FileRows(const Paths& paths) {
  SourceRows rows;
  for (const std::string& path : paths) rows.push_back({path, SourceKind::File});
  return rows;
}

// ---- New-archive window ------------------------------------------------------------------

TEST(SuggestArchiveNameTest, NameFromTheSourceRow) {
  // Each case gives the row paths, the current row's index and the expected suggestion; the part
  // after the last "." is replaced by ".tvk", so "/docs/report.txt" gives "/docs/report.tvk", and
  // "/photos/" loses its slash before ".tvk" is added.
  const struct {
    Paths rows;
    int currentRow;
    std::optional<std::string> suggestion;
  } cases[] = {
      {{"/docs/report.txt"}, -1, "/docs/report.tvk"},
      {{"/photos"}, 0, "/photos.tvk"},
      {{"/backup.old/data"}, -1, "/backup.tvk"},  // the last "." counts wherever it stands
      {{"/a/archive.tvk"}, -1, "/a/archive.tvk"},
      {{"/a/name."}, -1, "/a/name.tvk"},
      {{"  /my photos  "}, -1, "/my photos.tvk"},  // blanks trimmed only without a "."
      {{" /x.txt "}, -1, " /x.tvk"},
      {{"/photos/"}, -1, "/photos.tvk"},     // never a hidden file inside the folder
      {{"/a.txt", "/b.doc"}, -1, "/a.tvk"},  // no row current: row 0
      {{"/a.txt", "/b.doc"}, 0, "/a.tvk"},
      {{"/a.txt", "/b.doc"}, 1, "/b.tvk"},
      {{"/a.txt", "/b.doc"}, 2, "/a.tvk"},  // no such row
      {{}, -1, std::nullopt},               // the target box keeps its text
      {{}, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    // The message names the last row and the current index, enough to tell the cases apart when
    // one fails.
    EXPECT_EQ(SuggestArchiveName(FileRows(c.rows), c.currentRow), c.suggestion)
        << (c.rows.empty() ? "(none)" : c.rows.back()) << " current " << c.currentRow;
  }
}

// Eleven paths are offered and six rows result: file rows are skipped when their text is empty or
// already stands in the list, while folder rows and dropped rows are added again every time.
TEST(SourceRowsTest, FilesAreListedOnceFoldersAndDropsEveryTime) {
  testing::TempDir dir;
  const std::string file = dir / "a.txt";
  testing::WriteFile(file, "x");

  SourceRows rows;
  AddFileRows(rows, {file, "/b.doc", file});
  AddFileRows(rows, {"/b.doc", "", "/c.txt"});
  AddFolderRow(rows, dir.path());
  AddFolderRow(rows, dir.path());
  AddFolderRow(rows, "");           // the browser was cancelled
  AddFileRows(rows, {dir.path()});  // the same text as a folder row
  // A drop adds the row even though the same file was added as the first row.
  AddDroppedRows(rows, {file});
  const SourceRows expected = {
      {file, SourceKind::File},         {"/b.doc", SourceKind::File},
      {"/c.txt", SourceKind::File},     {dir.path(), SourceKind::Folder},
      {dir.path(), SourceKind::Folder}, {file, SourceKind::File},
  };
  EXPECT_EQ(rows, expected);
  // SourcePaths gives the paths alone, keeping the row order and the repeats.
  EXPECT_EQ(SourcePaths(rows), (Paths{file, "/b.doc", "/c.txt", dir.path(), dir.path(), file}));
}

TEST(SourceRowsTest, DeleteRemovesTheSelectedRows) {
  // The five rows carry their own index as text, so the paths left over show exactly which
  // positions were removed.
  const struct {
    std::vector<int> selected;
    Paths left;
  } cases[] = {
      {{1, 3}, {"0", "2", "4"}},
      {{3, 1, 3, 9, -1}, {"0", "2", "4"}},  // any order, repeats and strays ignored
      {{}, {"0", "1", "2", "3", "4"}},
      {{0, 1, 2, 3, 4}, {}},
  };
  for (const auto& c : cases) {
    SourceRows rows = FileRows({"0", "1", "2", "3", "4"});
    DeleteRows(rows, c.selected);
    EXPECT_EQ(SourcePaths(rows), c.left) << ::testing::PrintToString(c.selected);
  }
}

// A dropped path counts as a folder only when it is a directory whose name does not start with "."
// and whose mode leaves it writable; hidden or read-only directories, plain files and missing
// paths all come back as File.
TEST(SourceRowsTest, DroppedFolderIconOnlyForThePlainDirectoryAttribute) {
  testing::TempDir dir;
  testing::WriteFile(dir / "file.txt", "x");
  for (const char* folder : {"plain", ".hidden", "readonly"}) {
    // Both "plain" and ".hidden" get mode 0755, so the two differ only in their name.
    ASSERT_EQ(mkdir((dir / folder).c_str(), 0755), 0) << folder;
  }
  ASSERT_EQ(chmod((dir / "readonly").c_str(), 0555), 0);  // judged by the bits, also as root
  const struct {
    const char* name;
    SourceKind kind;
  } cases[] = {
      {"plain", SourceKind::Folder},  {".hidden", SourceKind::File}, {"readonly", SourceKind::File},
      {"file.txt", SourceKind::File}, {"missing", SourceKind::File},
  };
  for (const auto& c : cases) EXPECT_EQ(DroppedSourceKind(dir / c.name), c.kind) << c.name;
  // Gives the owner write access back before the temporary directory is removed.
  ASSERT_EQ(chmod((dir / "readonly").c_str(), 0755), 0);
}

// Missing sources are reported first, even when the target is empty too; an empty string means
// that nothing is missing.
TEST(NewArchiveInputTest, SourcesFirstThenTarget) {
  const SourceRows one = FileRows({"/a.txt"});
  EXPECT_EQ(NewArchiveInputProblem({}, ""), "请先添加要压缩的文件夹或文件。");
  EXPECT_EQ(NewArchiveInputProblem({}, "/a.tvk"), "请先添加要压缩的文件夹或文件。");
  EXPECT_EQ(NewArchiveInputProblem(one, ""), "请设置要压缩到的压缩文件名。");
  EXPECT_EQ(NewArchiveInputProblem(one, "/a.tvk"), "");
}

// ---- Main window -------------------------------------------------------------------------

TEST(MainWindowTextsTest, ConfirmationsAndSelection) {
  // The count goes into the sentence as plain decimal digits, however many there are.
  EXPECT_EQ(DeleteConfirmationText(3), "你确定要删除3个文件？");
  EXPECT_EQ(DeleteConfirmationText(12), "你确定要删除12个文件？");
  EXPECT_EQ(SelectionStatusText(0), "已选择了0个文件。");
  EXPECT_EQ(SelectionStatusText(25), "已选择了25个文件。");
  // The header line and then each path follow one another, joined by CR LF in the order given.
  EXPECT_EQ(DropConfirmationText({"/a/x.txt", "/b/y z"}),
            "你要添加以下文件吗？\r\n/a/x.txt\r\n/b/y z");
  // A name holding a line break cannot pass for two dropped paths.
  EXPECT_EQ(DropConfirmationText({"/a/evil\r\n/etc/forged"}),
            "你要添加以下文件吗？\r\n/a/evil\\r\\n/etc/forged");
}

// Only a CR LF pair ends a path, and empty pieces, whether between pairs or at either end, are
// dropped; empty text gives no paths.
TEST(SplitDropTextTest, PathsBetweenLineEnds) {
  const struct {
    std::string text;
    Paths paths;
  } cases[] = {
      {"/a/x.txt\r\n/b", {"/a/x.txt", "/b"}},
      {"/a/x.txt\r\n/b\r\n", {"/a/x.txt", "/b"}},
      {"/only", {"/only"}},
      {"", {}},
      {"\r\n\r\n/a\r\n\r\n", {"/a"}},
      {"/a\nb\r/c", {"/a\nb\r/c"}},  // a lone LF or CR is part of the name
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitDropText(c.text), c.paths) << ::testing::PrintToString(c.text);
  }
}

// Ranges are inclusive at both ends, so {3, 5} covers rows 3, 4 and 5; the union of all ranges
// comes back sorted and without repeats.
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

// Matching rows come back as inclusive runs of neighbouring rows: "a.txt" and "b.txt" at rows 0
// and 1 merge into {0, 1}, "c.TXT" breaks the run, and rows 3 and 5 stand alone.
TEST(FindMatchingRowsTest, CaseSensitiveSubstringAsRuns) {
  std::vector<IndexEntry> entries(6);
  const char* names[] = {"a.txt", "b.txt", "c.TXT", "d\\txt\\e.bin", "f.doc", "g.txt"};
  for (int i = 0; i < 6; ++i) entries[i].path = names[i];
  EXPECT_EQ(FindMatchingRows(entries, "txt"), (std::vector<RowRange>{{0, 1}, {3, 3}, {5, 5}}));
  EXPECT_EQ(FindMatchingRows(entries, "TXT"), (std::vector<RowRange>{{2, 2}}));
  // An empty query matches every row, so all six rows form one run.
  EXPECT_EQ(FindMatchingRows(entries, ""), (std::vector<RowRange>{{0, 5}}));
  EXPECT_TRUE(FindMatchingRows(entries, "zip").empty());
  // The first column shows a control character escaped, and that is the text searched.
  entries[4].path = "line\nbreak";
  // Row 4 matches only a query made of the two characters backslash and n, not the line break
  // itself.
  EXPECT_EQ(FindMatchingRows(entries, "\\n"), (std::vector<RowRange>{{4, 4}}));
}

// ---- Progress window ---------------------------------------------------------------------

TEST(ProgressWindowTest, LaidOutAgainstTheMainWindow) {
  // The expected values fit a window 100 narrower than the main one and centred on it: {50, 50,
  // 810, 597} with height 102 gives width 710, x = 50 + (810 - 710) / 2 = 100 and y = 50 + (597 -
  // 102) / 2 = 297.
  const struct {
    WindowRect main;
    int height;
    ProgressWindowLayout layout;
  } cases[] = {
      {{50, 50, 810, 597},
       102,
       {{100, 297, 710, 102},
        {8, 8, 690, 16},
        {8, 24, 690, 16},
        {329, 24, 48, 16},
        {634, 48, 64, 24}}},
      // Odd sizes: every division truncated toward zero, also below zero.
      {{0, 10, 811, 51},
       102,
       {{50, -15, 711, 102},
        {8, 8, 691, 16},
        {8, 24, 691, 16},
        {329, 24, 48, 16},
        {635, 48, 64, 24}}},
      {{-300, 0, 900, 600},
       130,
       {{-250, 235, 800, 130},
        {8, 8, 780, 16},
        {8, 24, 780, 16},
        {374, 24, 48, 16},
        {724, 48, 64, 24}}},
      // Too narrow: widths stop at 0.
      {{0, 0, 80, 200},
       102,
       {{40, 49, 0, 102}, {8, 8, 0, 16}, {8, 24, 0, 16}, {-16, 24, 48, 16}, {-56, 48, 64, 24}}},
  };
  for (const auto& c : cases) {
    // Inside the window, both label and bar start at x 8 and are 20 narrower than the window; the
    // percent label is centred over them at (690 - 48) / 2 + 8 = 329, and the button ends at the
    // bar's right edge, 8 + 690 - 64 = 634.
    const ProgressWindowLayout got = LayOutProgressWindow(c.main, c.height);
    // Each rectangle is compared on its own, with the main width in the message, so a failure
    // names both the part and the case.
    EXPECT_EQ(got.window, c.layout.window) << c.main.width;
    EXPECT_EQ(got.statusLabel, c.layout.statusLabel) << c.main.width;
    EXPECT_EQ(got.progressBar, c.layout.progressBar) << c.main.width;
    EXPECT_EQ(got.percentLabel, c.layout.percentLabel) << c.main.width;
    EXPECT_EQ(got.button, c.layout.button) << c.main.width;
  }
  // The number is followed directly by "%", with no space in between.
  EXPECT_EQ(PercentText(37), "37%");
  EXPECT_EQ(PercentText(0), "0%");
}

// ---- Overwrite window --------------------------------------------------------------------

TEST(OverwriteHelpTest, SevenLinesJoined) {
  // The seven lines are joined with CR LF by default, or with the separator passed in, and no
  // separator follows the last line.
  EXPECT_EQ(OverwriteHelpText(),
            "是：覆盖当前文件\r\n否：保留当前文件\r\n全部选是：全部覆盖\r\n全部选否：全部保留\r\n"
            "取消：取消解压操作\r\n重命名：使用新的名字解压\r\n全部重命名：自动生成新的文件名");
  EXPECT_EQ(OverwriteHelpText("\n"),
            "是：覆盖当前文件\n否：保留当前文件\n全部选是：全部覆盖\n全部选否：全部保留\n"
            "取消：取消解压操作\n重命名：使用新的名字解压\n全部重命名：自动生成新的文件名");
}

}  // namespace
}  // namespace tovask
