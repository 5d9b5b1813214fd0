#include "app/extract_here.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  auto shared = std::make_shared<std::set<std::string>>(std::move(paths));
  return {[shared](const std::string& p) {
            return shared->count(p) != 0 || shared->count(p + "/") != 0;
          },
          [shared](const std::string& p) { return shared->count(p + "/") != 0; }};
}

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

class ExtractInPlaceTest : public ArchiveFixture {
 protected:
  // An archive of sources (relative to the work folder) at work/name.
  std::string MakeArchive(const std::string& name, const Names& sources) {
    CompressRequest request;
    for (const std::string& source : sources) request.sources.push_back(work / source);
    request.archivePath = work / name;
    EXPECT_TRUE(CompressAndAdd(context, request, {}).done()) << name;
    return request.archivePath;
  }
};

// Several archives as one run: each lands where the decision says, one that cannot be read is
// told and the others still extract, and the progress rises once from 0 to 100.
TEST_F(ExtractInPlaceTest, SeveralArchivesOneRunFailuresDoNotStopTheOthers) {
  WriteFile(work / "src/docs/a.txt", "alpha");
  WriteFile(work / "src/loose/b.txt", "beta");
  WriteFile(work / "src/loose/c.txt", "gamma");
  const std::string shared = MakeArchive("shared.tvk", {"src/docs"});
  const std::string loose = MakeArchive("loose.tvk", {"src/loose/"});
  WriteFile(work / "broken.tvk", "not an archive at all");
  fs::create_directory(work / "loose");  // taken: the loose archive goes to loose(1)

  ReportLog progress;
  Names folders;
  const Outcome outcome = ExtractArchivesInPlace(
      context, {{shared, work / "broken.tvk", loose}, ExtractPlace::Here}, {&progress}, &folders);
  EXPECT_EQ(outcome.kind, OutcomeKind::Failed);
  ASSERT_FALSE(outcome.messages.empty());
  EXPECT_EQ(outcome.messages.front().args.front().text, work / "broken.tvk");
  EXPECT_EQ(folders, (Names{work.path(), work / "loose(1)"}));
  EXPECT_EQ(ReadFile(work / "docs/a.txt"), "alpha");
  EXPECT_EQ(ReadFile(work / "loose(1)/b.txt"), "beta");
  EXPECT_EQ(ReadFile(work / "loose(1)/c.txt"), "gamma");
  EXPECT_TRUE(fs::is_empty(work / "loose"));

  const std::vector<int> percents = progress.Percents();
  ASSERT_FALSE(percents.empty());
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::any_of(percents.begin(), percents.end(), [](int p) { return p == 33; }));
}

// The named form always uses the archive's own name; an interrupt ends the whole run.
TEST_F(ExtractInPlaceTest, NamedFolderAndInterruptEndsTheRun) {
  WriteFile(work / "src/docs/a.txt", "alpha");
  const std::string first = MakeArchive("one.tvk", {"src/docs"});
  const std::string second = MakeArchive("two.tvk", {"src/docs"});
  EXPECT_TRUE(ExtractArchivesInPlace(context, {{first}, ExtractPlace::NamedFolder}, {}).done());
  EXPECT_EQ(ReadFile(work / "one/docs/a.txt"), "alpha");

  ReportLog stopAtFirst(1);
  const Outcome outcome =
      ExtractArchivesInPlace(context, {{first, second}, ExtractPlace::NamedFolder}, {&stopAtFirst});
  EXPECT_EQ(outcome.kind, OutcomeKind::Interrupted);
  EXPECT_EQ(stopAtFirst.reports.size(), 1u);
  EXPECT_FALSE(fs::exists(work / "two"));
}

}  // namespace
}  // namespace tovask::testing
