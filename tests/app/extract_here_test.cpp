/*
 * Checks the naming rules for extracting archives in place and for compressing beside a selection,
 * plus interruption across several archives. The name tests give ArchiveBaseName, SharedTopFolder,
 * ExtractionFolder and CompressAsArchivePath fixed inputs. ExtractionFolder and
 * CompressAsArchivePath see the disk only through a PathProbe, which FakeDisk builds from a set of
 * paths. The last test builds two real archives and runs ExtractArchivesInPlace with a ReportLog
 * that interrupts at its first report.
 */
#include "app/extract_here.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "operations/compress_add.h"
#include "support/archive_fixture.h"
#include "support/temp_dir.h"

namespace tovask::testing {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// A file system of a few paths: folders end with "/" in the set.
PathProbe FakeDisk(std::set<std::string> paths) {
  // Held through a shared_ptr so both lambdas read the same set and the returned probe can be
  // copied freely.
  auto shared = std::make_shared<std::set<std::string>>(std::move(paths));
  return {[shared](const std::string& p) {
            // The first probe is true for a file or a folder at p; the second only for a folder,
            // which the set marks with a trailing slash.
            return shared->count(p) != 0 || shared->count(p + "/") != 0;
          },
          [shared](const std::string& p) { return shared->count(p + "/") != 0; }};
}

// x.tar.gz loses both parts and Y.TAR.ZST shows case is ignored. a.tar.gz.zip loses only .zip, and
// notes.bin loses its one extension. .tvk and plain stay whole, and weird.tar. loses only the
// trailing dot.
TEST(ExtractHereNames, ArchiveBaseNameDropsArchiveExtensions) {
  const struct {
    const char* file;
    const char* base;
  } cases[] = {
      {"x.tvk", "x"},         {"x.tar.gz", "x"},
      {"Y.TAR.ZST", "Y"},     {"x.zip", "x"},
      {"x.7z", "x"},          {"v1.2.tar.xz", "v1.2"},
      {"notes.bin", "notes"}, {"plain", "plain"},
      {".tvk", ".tvk"},       {"a.tar.gz.zip", "a.tar.gz"},
      {"x.tar", "x"},         {"weird.tar.", "weird.tar"},
  };
  for (const auto& c : cases) EXPECT_EQ(ArchiveBaseName(c.file), c.base) << c.file;
}

// Names use backslashes. A top folder is returned only when every name is that folder's own row or
// lies below it, and at least one lies below. Case-different names, .. or a leading backslash give
// none.
TEST(ExtractHereNames, SharedTopFolderOnlyWhenEveryEntryIsBelowIt) {
  const struct {
    Names names;
    const char* top;  // "" for none
  } cases[] = {
      {{"docs\\a.txt", "docs\\sub\\b.txt"}, "docs"},
      {{"docs", "docs\\a.txt"}, "docs"},  // the folder's own row
      {{"docs\\", "docs\\a.txt"}, "docs"},
      {{"docs\\a.txt", "readme.txt"}, ""},   // a loose file
      {{"docs\\a.txt", "Docs\\b.txt"}, ""},  // two folders on the disk
      {{"docs\\a.txt", "src\\b.txt"}, ""},
      {{"a.txt"}, ""},
      {{"docs"}, ""},    // a file named docs
      {{"docs\\"}, ""},  // an empty folder: nothing lands in it
      {{}, ""},
      {{"..\\a.txt"}, ""},
      {{"\\abs.txt", "\\b.txt"}, ""},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> top = SharedTopFolder(c.names);
    EXPECT_EQ(top.value_or(""), c.top) << (c.names.empty() ? "(none)" : c.names.front());
  }
}

TEST(ExtractHereNames, FolderIsInPlaceOrNamedAndNumberedWhenTaken) {
  const Names shared = {"docs\\a.txt", "docs\\b.txt"};
  const Names loose = {"a.txt", "docs\\b.txt"};
  // The archive /w/x.tar.gz has the base name x. Here extracts a shared folder into /w unless a
  // file blocks it; otherwise it uses /w/x, numbered (1), (2) past anything taken. NamedFolder
  // reuses an existing folder x but numbers past a file.
  const struct {
    const char* why;
    Names names;
    ExtractPlace place;
    std::set<std::string> disk;
    const char* folder;
  } cases[] = {
      {"shared folder: in place", shared, ExtractPlace::Here, {}, "/w"},
      {"shared folder already there: in place", shared, ExtractPlace::Here, {"/w/docs/"}, "/w"},
      {"a file where the shared folder goes", shared, ExtractPlace::Here, {"/w/docs"}, "/w/x"},
      {"loose entries: named folder", loose, ExtractPlace::Here, {}, "/w/x"},
      {"named folder taken", loose, ExtractPlace::Here, {"/w/x/", "/w/x(1)"}, "/w/x(2)"},
      {"named form ignores the shared folder", shared, ExtractPlace::NamedFolder, {}, "/w/x"},
      {"named form reuses its folder", loose, ExtractPlace::NamedFolder, {"/w/x/"}, "/w/x"},
      {"named form numbers past a file", loose, ExtractPlace::NamedFolder, {"/w/x"}, "/w/x(1)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractionFolder("/w/x.tar.gz", c.names, c.place, FakeDisk(c.disk)), c.folder)
        << c.why;
  }
  // An archive without an extension is itself in the way of its folder.
  EXPECT_EQ(ExtractionFolder("/w/x", loose, ExtractPlace::Here, FakeDisk({"/w/x"})), "/w/x(1)");
}

// One folder keeps its whole name plus .tvk, and one file swaps its extension; .bashrc counts as
// having none. Several items take the parent folder's name, and a taken name is numbered. Items at
// the root, or no items, give an empty path.
TEST(ExtractHereNames, CompressAsNamesTheArchiveBesideTheFirstItem) {
  const struct {
    Names items;
    std::set<std::string> disk;
    const char* archive;
  } cases[] = {
      {{"/h/docs"}, {"/h/docs/"}, "/h/docs.tvk"},
      {{"/h/v1.2"}, {"/h/v1.2/"}, "/h/v1.2.tvk"},  // a folder keeps its whole name
      {{"/h/report.txt"}, {"/h/report.txt"}, "/h/report.tvk"},
      {{"/h/report.txt"}, {"/h/report.tvk", "/h/report(1).tvk"}, "/h/report(2).tvk"},
      {{"/h/a.txt", "/h/b.txt"}, {}, "/h/h.tvk"},
      {{"/h/.bashrc"}, {}, "/h/.bashrc.tvk"},
      {{"/a", "/b"}, {}, ""},  // the root has no name to give
      {{}, {}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompressAsArchivePath(c.items, FakeDisk(c.disk)), c.archive)
        << (c.items.empty() ? "(none)" : c.items.front());
  }
}

// An interrupt in one archive ends the whole run: no later archive is touched.
TEST_F(ArchiveFixture, InterruptEndsTheWholeRun) {
  // Both archives hold the same docs folder.
  WriteFile(work / "src/docs/a.txt", "alpha");
  Names archives;
  for (const char* name : {"one.tvk", "two.tvk"}) {
    archives.push_back(work / name);
    ASSERT_TRUE(CompressAndAdd(context, {{work / "src/docs"}, archives.back()}, {}).done());
  }
  // Interrupts at its first report.
  ReportLog stopAtFirst(1);
  const Outcome outcome =
      ExtractArchivesInPlace(context, {archives, ExtractPlace::NamedFolder}, {&stopAtFirst});
  EXPECT_EQ(outcome.kind, OutcomeKind::Interrupted);
  EXPECT_EQ(stopAtFirst.reports.size(), 1u);
  // NamedFolder would extract the second archive into work/two, so that folder must not exist.
  EXPECT_FALSE(fs::exists(work / "two"));
}

}  // namespace
}  // namespace tovask::testing
