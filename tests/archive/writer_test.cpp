/*
 * Tests the archive writer. An index is filled in the rebuilt layout, or loaded in the
 * carried-over layout. The test writes it, reloads it through the reader and compares rows,
 * blocks, offsets and the data area. FaultPlan makes a chosen file operation fail on its nth call;
 * with n of 0 it only counts calls. ReportLog records progress reports and can interrupt at the
 * nth one. Each failure test checks the returned codes and that the old archive's bytes and its
 * folder's file list are unchanged.
 */
#include "archive/writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/reader.h"
#include "core/message_codes.h"
#include "platform/file_handle.h"
#include "platform/text.h"
#include "support/archive_builder.h"
#include "support/archive_fixture.h"
#include "support/bytes_text.h"
#include "support/fault_plan.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tovask {
namespace {
using testing::DataOffsets;
using testing::Paths;
using testing::StoredSizes;

using platform::FileOp;
using testing::ArchiveBuilder;
using ::testing::ElementsAre;
using testing::FaultPlan;
using ::testing::HasSubstr;
using testing::MakeStoredEntry;
using testing::ReportLog;
using testing::StoredEntry;

// Any failed write must leave these bytes in place, and ExpectUntouched compares the file against
// them.
constexpr const char* kOldContent = "the old archive, which must survive every failure";

// Gives each test an index and a context from the fixture, and adds helpers that build, write and
// reload that index.
class WriterTest : public testing::ArchiveFixture {
 protected:
  // An index in the rebuilt layout, as compression leaves it.
  void FillIndex(const std::vector<StoredEntry>& entries) {
    // The index is cleared first, so tests that call this inside a loop always start from exactly
    // the given entries. No data area is set, which leaves the index in the rebuilt layout.
    index.Clear();
    for (const StoredEntry& stored : entries)
      index.Add(stored.entry, ByteSource::Held(stored.block));
  }

  std::vector<StoredEntry> SampleEntries(int n = 3) {
    std::vector<StoredEntry> entries;
    for (int i = 0; i < n; ++i) {
      // Every third entry, starting at i = 1, is empty so that zero-size blocks are covered. The
      // others get 40 + i copies of one letter; for example, i = 2 gives 42 'c' bytes.
      const std::string content = i % 3 == 1 ? "" : std::string(40 + i, 'a' + i % 26);
      // Each entry gets its own time, kExampleTime + i, and flag bits Archive | (i & 7), so a
      // mixed-up column shows in the round-trip comparison.
      entries.push_back(MakeStoredEntry(context.dataOps, "dir\\file" + std::to_string(i) + ".txt",
                                        content, "", testing::kExampleTime + i,
                                        static_cast<std::uint8_t>(EntryFlags::Archive | (i & 7))));
    }
    return entries;
  }

  bool Write(const std::string& path, WriteOptions options = {}) {
    // Note records the writer's codes and log, so Codes() and Log() can be checked after a failed
    // write.
    return Note(WriteArchive(context, index, path, options));
  }

  // Writes the old archive's stand-in content and returns its path.
  std::string OldArchive() {
    const std::string path = ArchivePath();
    // The old archive is plain text, not a valid archive. Whatever a failed write does, these
    // exact bytes must still be there afterwards.
    testing::WriteFile(path, kOldContent);
    return path;
  }

  // The old archive untouched and nothing else in its folder.
  void ExpectUntouched(const std::string& path, const std::string& what) {
    EXPECT_EQ(testing::ReadFile(path), kOldContent) << what;
    // Checks that the folder holds only the archive's own name, which shows no temporary file was
    // left behind.
    EXPECT_THAT(WorkFolderNames(), ElementsAre(std::filesystem::path(path).filename().string()))
        << what;
  }

  // Loads path into a fresh index with the given mode.
  ArchiveIndex Reload(const std::string& path, LoadMode mode) {
    ArchiveIndex loaded;
    LoadOptions options;
    options.mode = mode;
    // The EXPECT is recorded, but the possibly empty index is still returned, so the caller's own
    // checks report what went wrong.
    EXPECT_TRUE(Note(LoadArchiveIndex(context, loaded, path, options))) << Log();
    return loaded;
  }
};

TEST_F(WriterTest, RebuiltLayoutRoundTripsEveryColumnAndBlock) {
  const auto entries = SampleEntries(7);
  FillIndex(entries);
  const std::string path = ArchivePath();
  ASSERT_TRUE(Write(path)) << Log();

  const ArchiveIndex loaded = Reload(path, LoadMode::WithBlocks);
  ASSERT_EQ(loaded.size(), 7U);
  std::int32_t offset = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ArchiveEntry expected = entries[i].entry;
    // In the rebuilt layout, offsets are running sums of stored sizes, so the expected row takes
    // the sum so far.
    expected.dataOffset = offset;
    offset += expected.storedSize;
    EXPECT_EQ(static_cast<const ArchiveEntry&>(loaded.entries[i]), expected) << i;
    EXPECT_EQ(loaded.entries[i].block.bytes(), entries[i].block) << i;
  }
  EXPECT_EQ(index.dataAreaStart, loaded.dataAreaStart);
  // The file ends right where the last block ends: dataAreaStart plus the total of all stored
  // sizes.
  EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(path)),
            loaded.dataAreaStart + offset);
}

TEST_F(WriterTest, RebuiltOffsetsFollowTheStoredSizes) {
  std::vector<StoredEntry> entries;
  for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
           {"a", "12345"}, {"b", ""}, {"c", "abcdefg"}}) {
    StoredEntry stored = MakeStoredEntry(context.dataOps, name, content);
    // The 999 must not survive the write, because the rebuilt layout recomputes every offset.
    stored.entry.dataOffset = 999;  // stale offsets are replaced
    entries.push_back(stored);
  }
  FillIndex(entries);
  const std::string path = ArchivePath();
  ASSERT_TRUE(Write(path)) << Log();
  const ArchiveIndex loaded = Reload(path, LoadMode::WithDataArea);
  EXPECT_THAT(StoredSizes(loaded), ElementsAre(5, 0, 7));
  // The empty "b" takes no bytes, so "c" shares its offset: sizes 5, 0, 7 give offsets 0, 5, 5.
  EXPECT_THAT(DataOffsets(loaded), ElementsAre(0, 5, 5));
  EXPECT_EQ(ToText(loaded.dataArea->bytes()), "12345abcdefg");
}

TEST_F(WriterTest, TwoEntryArchiveStartsWithTheHeaderAndCount) {
  FillIndex(SampleEntries(2));
  const std::string path = ArchivePath();
  ASSERT_TRUE(Write(path));
  const std::string bytes = testing::ReadFile(path);
  // The 13 bytes are the 9-byte text "RID 1.05" with its terminating zero, followed by the entry
  // count 2 as a little-endian 32-bit value.
  EXPECT_EQ(bytes.substr(0, 13), std::string("RID 1.05\0\x02\0\0\0", 13));
}

TEST_F(WriterTest, CarriedOverLayoutKeepsTheDataAreaAndOffsetsByteForByte) {
  // A data area with a gap and bytes no entry names, as an older writer might leave it.
  const Bytes area = ToBytes("--abc--defgh-");
  std::vector<ArchiveEntry> records(2);
  records[0] = MakeStoredEntry(context.dataOps, "x.txt", "abc").entry;
  // "abc" sits at offset 2 of the 13-byte area. The leading "--", the gap between blocks and the
  // trailing "-" belong to no entry.
  records[0].dataOffset = 2;
  records[1] = MakeStoredEntry(context.dataOps, "y.txt", "defgh").entry;
  records[1].dataOffset = 7;
  const std::string source = ArchivePath("source.tvk");
  ArchiveBuilder(context.dataOps)
      .Record(records[0])
      .Record(records[1])
      .DataArea(area)
      .WriteTo(source);

  LoadOptions options;
  options.mode = LoadMode::WithDataArea;
  ASSERT_TRUE(Note(LoadArchiveIndex(context, index, source, options)));
  // Only the path changes, so the write has to keep the loaded data area and both offsets exactly
  // as they were.
  index.entries[1].path = "renamed\\y.txt";  // what a rename changes
  const std::string path = ArchivePath();
  ASSERT_TRUE(Write(path)) << Log();

  const ArchiveIndex loaded = Reload(path, LoadMode::WithDataArea);
  EXPECT_EQ(loaded.dataArea->bytes(), area);
  EXPECT_THAT(DataOffsets(loaded), ElementsAre(2, 7));
  EXPECT_THAT(Paths(loaded), ElementsAre("x.txt", "renamed\\y.txt"));
  const std::string bytes = testing::ReadFile(path);
  // The 13-byte area, gaps included, is copied as the file's tail, and dataAreaStart points at its
  // first byte.
  EXPECT_EQ(bytes.substr(bytes.size() - area.size()), ToText(area));
  EXPECT_EQ(static_cast<std::size_t>(loaded.dataAreaStart), bytes.size() - area.size());
}

TEST_F(WriterTest, CarriedOverEmptyDataAreaStaysEmpty) {
  FillIndex(
      {MakeStoredEntry(context.dataOps, "e1", ""), MakeStoredEntry(context.dataOps, "e2", "")});
  const std::string path = ArchivePath();
  ASSERT_TRUE(Write(path));
  LoadOptions options;
  options.mode = LoadMode::WithDataArea;
  ASSERT_TRUE(Note(LoadArchiveIndex(context, index, path, options)));
  // An empty data area still counts as present here, which keeps the second write in the
  // carried-over layout.
  ASSERT_TRUE(index.dataArea.has_value());
  index.entries[0].path = "E1 renamed";
  ASSERT_TRUE(Write(path)) << Log();
  const ArchiveIndex loaded = Reload(path, LoadMode::WithDataArea);
  EXPECT_TRUE(loaded.dataArea->bytes().empty());
  // With an empty carried-over area, the file ends exactly at dataAreaStart.
  EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(path)), loaded.dataAreaStart);
  EXPECT_THAT(Paths(loaded), ElementsAre("E1 renamed", "e2"));
}

TEST_F(WriterTest, EntryWithEmptyPathIsWrittenWithItsBlock) {
  auto entries = SampleEntries(3);
  // An empty path is not a reason to skip the row or shift its block. All three blocks must come
  // back in order.
  entries[0].entry.path = "";
  FillIndex(entries);
  const std::string path = ArchivePath();
  ASSERT_TRUE(Write(path)) << Log();
  const ArchiveIndex loaded = Reload(path, LoadMode::WithBlocks);
  ASSERT_EQ(loaded.size(), 3U);
  EXPECT_EQ(loaded.entries[0].path, "");
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(loaded.entries[i].block.bytes(), entries[i].block) << i;
}

TEST_F(WriterTest, CountZeroIsWrittenAndThenRefusedByTheReader) {
  FillIndex({});
  const std::string path = ArchivePath();
  ReportLog sink;
  WriteOptions options;
  options.sink = &sink;
  ASSERT_TRUE(Write(path, options)) << Log();
  // A zero count writes just the 13-byte header, with 0 in the 4 count bytes, and the only report
  // is the closing 100.
  EXPECT_EQ(testing::ReadFile(path), std::string("RID 1.05\0\0\0\0\0", 13));
  EXPECT_THAT(sink.Percents(), ElementsAre(100));
  ArchiveIndex loaded;
  // The reader rejects the file the writer produced, with code 53.
  EXPECT_FALSE(Note(LoadArchiveIndex(context, loaded, path)));
  EXPECT_THAT(Codes(), ElementsAre(53));
}

// A row whose stored size is not its block's (one loaded without its block) would shift every
// later offset: nothing is created and the old archive stays as it was.
TEST_F(WriterTest, RowWithoutItsBlockIsAnInternalErrorAndWritesNothing) {
  const std::string path = OldArchive();
  FillIndex(SampleEntries(3));
  // The row keeps its stored size but loses its block, so the sizes no longer agree. This is
  // caught before the temporary file is created.
  index.entries[0].block = {};
  // With n of 0 the plan fails nothing and only counts CreateTemp calls, so calls() == 0 proves
  // nothing was created.
  FaultPlan creates(FileOp::CreateTemp, 0);
  EXPECT_FALSE(Write(path));
  EXPECT_THAT(Codes(), ElementsAre(99));
  EXPECT_THAT(Log(), HasSubstr("错误编号：1012"));
  EXPECT_EQ(creates.calls(), 0);
  ExpectUntouched(path, "row without its block");
}

TEST_F(WriterTest, OffsetsPastTwoGibibytesAreRefusedBeforeAnythingIsCreated) {
  const std::string path = OldArchive();
  struct Case {
    const char* name;
    std::int32_t offset;
    std::int32_t storedSize;
  };
  // Each case puts the entry's end, offset plus stored size, at exactly 2^31: for example,
  // 0x7FFFFFFD + 3 = 0x80000000.
  for (const Case& c :
       {Case{"end one past the limit", 0x7FFFFFFF - 2, 3},
        Case{"offset at the limit", 0x7FFFFFFF, 1}, Case{"size at the limit", 1, 0x7FFFFFFF}}) {
    FillIndex(SampleEntries(2));
    // A present data area, even an empty one, selects the carried-over layout. The given offsets
    // are then kept rather than rebuilt, so they reach the range check.
    index.dataArea = ByteSource{};
    index.entries[1].dataOffset = c.offset;
    index.entries[1].storedSize = c.storedSize;
    FaultPlan creates(FileOp::CreateTemp, 0);
    EXPECT_FALSE(Write(path)) << c.name;
    EXPECT_THAT(Codes(), ElementsAre(105)) << c.name;
    EXPECT_EQ(creates.calls(), 0);
    ExpectUntouched(path, c.name);
  }
  // The largest end that fits is written.
  FillIndex(SampleEntries(1));
  index.dataArea = ByteSource{};
  // 0x7FFFFFF5 + 10 = 0x7FFFFFFF, the largest end that fits in a signed 32-bit value, and it is
  // accepted.
  index.entries[0].dataOffset = 0x7FFFFFFF - 10;
  index.entries[0].storedSize = 10;
  EXPECT_TRUE(Write(path)) << Log();
}

TEST_F(WriterTest, RelativePathIsRefused) {
  FillIndex(SampleEntries(1));
  FaultPlan creates(FileOp::CreateTemp, 0);
  // The path is refused with code 100 before any temporary file is created, so there is no folder
  // to check.
  EXPECT_FALSE(Write("relative.tvk"));
  EXPECT_THAT(Codes(), ElementsAre(100));
  EXPECT_EQ(creates.calls(), 0);
}

TEST_F(WriterTest, TemporaryFileThatCannotBeCreatedIsEighteenThenTwenty) {
  const std::string path = OldArchive();
  FillIndex(SampleEntries(2));
  ReportLog sink;
  WriteOptions options;
  options.sink = &sink;
  // Fails the first CreateTemp call. The failure is reported as code 18 and then as the general
  // write failure, code 20.
  FaultPlan plan(FileOp::CreateTemp, 1);
  EXPECT_FALSE(Write(path, options));
  EXPECT_THAT(Codes(), ElementsAre(18, 20));
  // The closing report is made whether or not the write succeeded.
  ASSERT_FALSE(sink.reports.empty());
  EXPECT_EQ(sink.reports.back(), std::make_pair(100, std::string("压缩文件完成！")));
  ExpectUntouched(path, "create");
}

TEST_F(WriterTest, EveryFailingWriteLeavesTheOldArchiveAndNoTemporaryFile) {
  const std::string path = OldArchive();
  // Counts the writes of a successful run, so the failure loop below fails each one in turn.
  int writes = 0;
  {
    FillIndex(SampleEntries(4));
    FaultPlan counter(FileOp::Write, 0);
    const std::string scratch = ArchivePath("scratch.tvk");
    ASSERT_TRUE(Write(scratch));
    writes = counter.calls();
    std::filesystem::remove(scratch);
  }
  // Header and index in one write, then one write per non-empty block (one entry is empty).
  ASSERT_EQ(writes, 4);
  // Each write is failed both with and without the persistent option, and each combination must
  // give code 20 alone.
  for (const bool persistent : {false, true}) {
    for (int n = 1; n <= writes; ++n) {
      FillIndex(SampleEntries(4));
      FaultPlan::Options fault;
      fault.errorNumber = ENOSPC;
      fault.persistent = persistent;
      FaultPlan plan(FileOp::Write, n, fault);
      EXPECT_FALSE(Write(path)) << n;
      EXPECT_TRUE(plan.fired());
      EXPECT_THAT(Codes(), ElementsAre(20)) << n;
      ExpectUntouched(path, "write " + std::to_string(n));
    }
  }
}

TEST_F(WriterTest, FailingWriteOfACarriedOverDataAreaLeavesTheOldArchive) {
  const std::string path = OldArchive();
  // A carried-over area is written in one piece after the header and index, so there are only two
  // writes to fail.
  for (int n = 1; n <= 2; ++n) {
    FillIndex(SampleEntries(3));
    index.dataArea = ByteSource::Held(ToBytes("carried data area"));
    FaultPlan plan(FileOp::Write, n);
    EXPECT_FALSE(Write(path)) << n;
    EXPECT_TRUE(plan.fired());
    EXPECT_THAT(Codes(), ElementsAre(20));
    ExpectUntouched(path, "carried write " + std::to_string(n));
  }
}

TEST_F(WriterTest, SyncAndModeFailuresAreWriteFailures) {
  const std::string path = OldArchive();
  // A failed sync or a failed permission change on the temporary file also gives code 20, not a
  // separate code.
  for (const FileOp op : {FileOp::Sync, FileOp::SetMode}) {
    FillIndex(SampleEntries(2));
    FaultPlan plan(op, 1);
    EXPECT_FALSE(Write(path));
    EXPECT_TRUE(plan.fired());
    EXPECT_THAT(Codes(), ElementsAre(20)) << static_cast<int>(op);
    ExpectUntouched(path, "sync/mode");
  }
}

TEST_F(WriterTest, RefusedRenameIsNineteenWithThePathAsItIs) {
  const std::string path = OldArchive();
  FillIndex(SampleEntries(2));
  FaultPlan plan(FileOp::Rename, 1);
  EXPECT_FALSE(Write(path));
  EXPECT_THAT(Codes(), ElementsAre(19));
  // The log has to show the path in the form ShownPath gives, unaltered.
  EXPECT_THAT(Log(), HasSubstr("覆盖文件 " + testing::ShownPath(path) + " 失败"));
  ExpectUntouched(path, "rename");
}

TEST_F(WriterTest, ReplacedArchiveKeepsItsPermissionBits) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no permission bits beyond read-only";
#endif
  const std::string path = OldArchive();
  // The new file has to take over the old file's 0640 bits rather than get fresh default ones.
  ASSERT_TRUE(testing::SetFileMode(path, 0640));
  FillIndex(SampleEntries(2));
  ASSERT_TRUE(Write(path)) << Log();
  EXPECT_EQ(testing::FileMode(path), 0640u);
  EXPECT_NE(testing::ReadFile(path), kOldContent);
}

#ifndef _WIN32
// POSIX only: the umask.
TEST_F(WriterTest, NewArchiveGetsTheUmaskPermissions) {
  bool ok = false;
  const std::string path = ArchivePath("new.tvk");
  {
    // The mask is undone when the scope ends, before the assertions run, so an early ASSERT cannot
    // leave it set for later tests.
    testing::ScopedUmask mask(027);
    FillIndex(SampleEntries(1));
    ok = Write(path);
  }
  ASSERT_TRUE(ok) << Log();
  // 0640 is 0666 with the bits of 027 cleared. The folder check then shows no temporary file
  // remained.
  EXPECT_EQ(testing::FileMode(path), 0640u);
  EXPECT_THAT(WorkFolderNames(), ElementsAre("new.tvk"));
}
#endif  // _WIN32

TEST_F(WriterTest, SymbolicLinkAtTheArchivePathStillPointsAtTheNewArchive) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links: the C++ library makes none on Windows";
#endif
  const std::string realFolder = work / "real";
  std::filesystem::create_directory(realFolder);
  const std::string target = realFolder + "/target.tvk";
  testing::WriteFile(target, kOldContent);
  const std::string link = ArchivePath("link.tvk");
  // The link is relative, so the test also checks that the link text itself is not rewritten.
  std::filesystem::create_symlink("real/target.tvk", link);

  FillIndex(SampleEntries(2));
  // Writing through the link has to replace the target it points to, and the link must stay a
  // link.
  ASSERT_TRUE(Write(link)) << Log();
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), "real/target.tvk");
  const ArchiveIndex loaded = Reload(target, LoadMode::IndexOnly);
  EXPECT_EQ(loaded.size(), 2U);
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(realFolder)) {
    names.push_back(item.path().filename().string());
  }
  // The temporary file is gone from the target's folder as well.
  EXPECT_THAT(names, ElementsAre("target.tvk"));
  EXPECT_THAT(WorkFolderNames(), ElementsAre("link.tvk", "real"));
}

TEST_F(WriterTest, ProgressPercentsAndTextsOfTheAddBand) {
  FillIndex(SampleEntries(10));
  ReportLog sink;
  WriteOptions options;
  options.sink = &sink;
  options.progressBase = 75;
  options.progressSpan = 25;
  ASSERT_TRUE(Write(ArchivePath(), options)) << Log();
  // The first ten percents are the preparing band, the next ten the writing band, and the last is
  // the closing 100. All lie between 75 and 75 + 25.
  EXPECT_THAT(sink.Percents(), ElementsAre(76, 77, 78, 80, 81, 82, 83, 85, 86, 87,  //
                                           88, 89, 90, 92, 93, 94, 95, 97, 98, 99,  //
                                           100));
  ASSERT_EQ(sink.reports.size(), 21u);
  for (int i = 0; i < 10; ++i) {
    const std::string counter = "[" + std::to_string(i + 1) + "/10]";
    // Each report's text carries a running counter, such as "[3/10]" for the third entry of ten.
    EXPECT_EQ(sink.reports[i].second, "正在准备写出数据..." + counter);
    EXPECT_EQ(sink.reports[10 + i].second, "正在写出数据..." + counter);
  }
  EXPECT_EQ(sink.reports[20].second, "压缩文件完成！");
}

TEST_F(WriterTest, ProgressOfTheDeleteBandAndOfTheCarriedOverLayout) {
  FillIndex(SampleEntries(3));
  ReportLog sink;
  WriteOptions options;
  options.sink = &sink;
  options.progressBase = 40;
  options.progressSpan = 60;
  ASSERT_TRUE(Write(ArchivePath(), options));
  // Three entries give six steps over a span of 60, so each step adds 10. The closing report
  // repeats 100.
  EXPECT_THAT(sink.Percents(), ElementsAre(50, 60, 70, 80, 90, 100, 100));

  // Carried over: the data area goes in one piece, with no report per block.
  LoadOptions load;
  load.mode = LoadMode::WithDataArea;
  // Reloads the file just written, so the second write uses the carried-over layout.
  ASSERT_TRUE(Note(LoadArchiveIndex(context, index, ArchivePath(), load)));
  ReportLog carried;
  options.sink = &carried;
  ASSERT_TRUE(Write(ArchivePath(), options));
  // The three preparing steps still report, but the single data-area write has no report of its
  // own before the closing 100.
  EXPECT_THAT(carried.Percents(), ElementsAre(50, 60, 70, 100));
}

TEST_F(WriterTest, WithoutASinkNothingIsReported) {
  FillIndex(SampleEntries(2));
  // A null sink must just skip reporting: the write still succeeds.
  EXPECT_TRUE(Write(ArchivePath()));
}

TEST_F(WriterTest, InterruptAtAnyReportLeavesTheOldArchiveAndNoTemporaryFile) {
  const std::string path = OldArchive();
  // Five entries make two reports each, plus the closing one: 11 points at which to interrupt.
  constexpr int kReports = 2 * 5 + 1;
  for (int n = 1; n <= kReports; ++n) {
    FillIndex(SampleEntries(5));
    // The log interrupts at its nth report, and the write then returns code 107.
    ReportLog sink(n);
    WriteOptions options;
    options.sink = &sink;
    EXPECT_FALSE(Write(path, options)) << n;
    EXPECT_THAT(Codes(), ElementsAre(107)) << n << "\n" << Log();
    EXPECT_EQ(sink.reports.size(), static_cast<std::size_t>(n)) << "stops at the interrupt";
    ExpectUntouched(path, "interrupt " + std::to_string(n));
  }
}

TEST_F(WriterTest, FailedWriteDoesNotReportAnInterruptAtTheClosingReport) {
  const std::string path = OldArchive();
  FillIndex(SampleEntries(1));
  // One entry gives reports 1 and 2 from the two bands and report 3 as the closing one.
  ReportLog sink(3);  // the closing report, after the data write failed
  WriteOptions options;
  options.sink = &sink;
  // The second write is the single data block, after the header and index.
  FaultPlan plan(FileOp::Write, 2);
  EXPECT_FALSE(Write(path, options));
  // Only code 20 is expected: interrupting at the closing report must not add 107 on top of the
  // failure.
  EXPECT_THAT(Codes(), ElementsAre(20));
  ExpectUntouched(path, "failed then interrupted");
}

TEST_F(WriterTest, ReplacesAnExistingArchiveAndSetsTheDataAreaStart) {
  const std::string path = ArchivePath();
  FillIndex(SampleEntries(4));
  ASSERT_TRUE(Write(path));
  FillIndex(SampleEntries(2));
  ASSERT_TRUE(Write(path));
  const ArchiveIndex loaded = Reload(path, LoadMode::IndexOnly);
  EXPECT_EQ(loaded.size(), 2U);
  // The write updates the in-memory index's dataAreaStart to match the file.
  EXPECT_EQ(index.dataAreaStart, loaded.dataAreaStart);
  // Replacing the archive leaves only test.tvk, with no temporary file from either write.
  EXPECT_THAT(WorkFolderNames(), ElementsAre("test.tvk"));
}

}  // namespace
}  // namespace tovask
