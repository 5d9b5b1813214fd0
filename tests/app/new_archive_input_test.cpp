// The input of a new archive: source rows, the suggested archive name, the checks before
// compressing.
#include "app/new_archive_input.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tovask {
namespace {

using Paths = std::vector<std::string>;

// Wraps each path as a File row, in order and with repeats kept, without going through
// AddFileRows.
SourceRows FileRows(const Paths& paths) {
  SourceRows rows;
  for (const std::string& path : paths) rows.push_back({path, SourceKind::File});
  return rows;
}

// The suggestion comes from the current row, or from row 0 when that index is -1 or past the end.
// The text after the last "." is replaced with "tvk", so "/backup.old/data" gives "/backup.tvk". A
// trailing "/" is dropped. With no rows the result is nullopt.
TEST(SuggestArchiveNameTest, NameFromTheSourceRow) {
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
    EXPECT_EQ(SuggestArchiveName(FileRows(c.rows), c.currentRow), c.suggestion)
        << (c.rows.empty() ? "(none)" : c.rows.back()) << " current " << c.currentRow;
  }
}

// AddFileRows skips empty paths and any path whose text is already in a row of either kind.
// AddFolderRow and AddDroppedRows append every time.
TEST(SourceRowsTest, FilesAreListedOnceFoldersAndDropsEveryTime) {
  testing::TempDir dir;
  const std::string file = dir / "a.txt";
  testing::WriteFile(file, "x");

  SourceRows rows;
  AddFileRows(rows, {file, "/b.doc", file});
  AddFileRows(rows, {"/b.doc", "", "/c.txt"});
  AddFolderRow(rows, dir.path());
  AddFolderRow(rows, dir.path());
  // An empty folder path adds no row.
  AddFolderRow(rows, "");           // the browser was cancelled
  // This path is not added, because a folder row already holds the same text.
  AddFileRows(rows, {dir.path()});  // the same text as a folder row
  AddDroppedRows(rows, {file});
  const SourceRows expected = {
      {file, SourceKind::File},         {"/b.doc", SourceKind::File},
      {"/c.txt", SourceKind::File},     {dir.path(), SourceKind::Folder},
      {dir.path(), SourceKind::Folder}, {file, SourceKind::File},
  };
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(SourcePaths(rows), (Paths{file, "/b.doc", "/c.txt", dir.path(), dir.path(), file}));
}

// Every case starts again from five rows named "0" to "4".
TEST(SourceRowsTest, DeleteRemovesTheSelectedRows) {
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

// Only a plain, writable, non-hidden directory is given the Folder kind; everything else,
// including a missing path, is a File.
TEST(SourceRowsTest, DroppedFolderIconOnlyForThePlainDirectoryAttribute) {
  testing::TempDir dir;
  testing::WriteFile(dir / "file.txt", "x");
  for (const char* folder : {"plain", ".hidden", "readonly"}) {
    ASSERT_EQ(mkdir((dir / folder).c_str(), 0755), 0) << folder;
  }
  // With the write bits gone the result is judged from the mode bits, so running as root gives the
  // same answer.
  ASSERT_EQ(chmod((dir / "readonly").c_str(), 0555), 0);  // judged by the bits, also as root
  const struct {
    const char* name;
    SourceKind kind;
  } cases[] = {
      {"plain", SourceKind::Folder},  {".hidden", SourceKind::File}, {"readonly", SourceKind::File},
      {"file.txt", SourceKind::File}, {"missing", SourceKind::File},
  };
  for (const auto& c : cases) EXPECT_EQ(DroppedSourceKind(dir / c.name), c.kind) << c.name;
  // Write permission is put back so that TempDir can remove the folder.
  ASSERT_EQ(chmod((dir / "readonly").c_str(), 0755), 0);
}

TEST(NewArchiveInputTest, SourcesFirstThenTarget) {
  const SourceRows one = FileRows({"/a.txt"});
  // Missing sources are reported before a missing target name.
  EXPECT_EQ(NewArchiveInputProblem({}, ""), "请先添加要压缩的文件夹或文件。");
  EXPECT_EQ(NewArchiveInputProblem({}, "/a.tvk"), "请先添加要压缩的文件夹或文件。");
  EXPECT_EQ(NewArchiveInputProblem(one, ""), "请设置要压缩到的压缩文件名。");
  EXPECT_EQ(NewArchiveInputProblem(one, "/a.tvk"), "");
}

}  // namespace
}  // namespace tovask
