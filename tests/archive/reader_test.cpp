/*
 * Checks LoadArchiveIndex and LoadArchiveRecords against archives that ArchiveBuilder assembles
 * from entries made with MakeStoredEntry. It covers the columns and data offsets read in file
 * order, and the numbered errors for missing, locked, unreadable, damaged, foreign-magic and
 * other-version files. It also covers how the load mode decides whether per-entry blocks, the
 * whole data area or neither is held beside the rows. ReaderTest writes a three-entry sample and
 * loads it through Note, so the fixture's Codes() and Log() show what was reported. Each failure
 * case also checks that the shared index was left empty. Further cases cover case-insensitive
 * exclusions, progress reports into a ReportLog sink, and interruption from that sink.
 */
#include "archive/reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/message_codes.h"
#include "platform/file_handle.h"
#include "platform/text.h"
#include "support/archive_builder.h"
#include "support/archive_fixture.h"
#include "support/bytes_text.h"
#include "support/fault_plan.h"

namespace tovask {
namespace {
using testing::Paths;

using testing::ArchiveBuilder;
using ::testing::ElementsAre;
using testing::FaultPlan;
using ::testing::HasSubstr;
using testing::Int32Bytes;
using testing::MakeStoredEntry;
using testing::ReportLog;
using testing::StoredEntry;

// Every test loads into the fixture's single index, so each load replaces whatever an earlier load
// in the same test left there; the tests below depend on that replacement.
class ReaderTest : public testing::ArchiveFixture {
 protected:
  // Three entries: a compressible text, an empty file, and a short one with other attributes.
  std::vector<StoredEntry> SampleEntries() {
    // The three entries differ on purpose: a 300-byte compressible text, an empty block, and a
    // third with time kExampleTime + 1 and ReadOnly | Hidden instead of the default flags, so a
    // column read from the wrong record shows up.
    return {MakeStoredEntry(context.dataOps, "docs\\Read Me.txt", std::string(300, 'x')),
            MakeStoredEntry(context.dataOps, "empty.bin", ""),
            MakeStoredEntry(context.dataOps, "a\\b.txt", "abc", "", testing::kExampleTime + 1,
                            EntryFlags::ReadOnly | EntryFlags::Hidden)};
  }

  // Builds from a fresh SampleEntries() call each time and writes under the fixture's archive
  // folder; callers compare against their own SampleEntries() copy, which holds the same content.
  std::string WriteSample(const std::string& name = "test.tvk") {
    ArchiveBuilder builder(context.dataOps);
    for (const auto& stored : SampleEntries()) builder.Entry(stored);
    builder.WriteTo(ArchivePath(name));
    return ArchivePath(name);
  }

  // Options default-construct, so a plain Load(path) uses LoadOptions' default mode and no
  // exclusions, sink or progress settings.
  bool Load(const std::string& path, LoadOptions options = {}) {
    return Note(LoadArchiveIndex(context, index, path, options));
  }

  // This is the state required after every failed load, and also after a successful load that
  // excluded every entry: no rows and no data area.
  void ExpectEmptyIndex() {
    EXPECT_TRUE(index.entries.empty());
    EXPECT_FALSE(index.dataArea.has_value());
  }
};

TEST_F(ReaderTest, LoadsEveryColumnInFileOrder) {
  const auto entries = SampleEntries();
  const std::string path = WriteSample();
  ASSERT_TRUE(Load(path)) << Log();
  ASSERT_EQ(index.size(), 3U);
  // Expected offsets accumulate stored sizes in file order: the first block at 0, and each later
  // one at the sum of the stored sizes before it.
  std::int32_t offset = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ArchiveEntry expected = entries[i].entry;
    expected.dataOffset = offset;
    offset += expected.storedSize;
    EXPECT_EQ(static_cast<const ArchiveEntry&>(index.entries[i]), expected) << i;
  }
  // Header (9) + count (4) + three index blocks, each 4 + its length.
  const Bytes file = ToBytes(testing::ReadFile(path));
  // After the loop, offset is the total of all stored sizes, and the builder puts nothing after
  // the last block, so the data area must start exactly that many bytes before the end of the
  // file.
  EXPECT_EQ(index.dataAreaStart, static_cast<std::int64_t>(file.size()) - offset);
}

// The lean load for listings and extraction must read the very rows and data area start an
// index load reads, honour exclusions alike, and leave nothing behind when it fails.
TEST_F(ReaderTest, RecordsLoadReadsTheIndexRowsAndEmptiesOnFailure) {
  const std::string path = WriteSample();
  LoadOptions options;
  // Written in upper case, the exclusion still matches "empty.bin". The index load and the records
  // load get the same options, so both must drop that row and agree on the two rows left.
  options.exclusions = {"EMPTY.BIN"};
  ASSERT_TRUE(Load(path, options)) << Log();
  ArchiveRecords records;
  ASSERT_TRUE(Note(LoadArchiveRecords(context, records, path, options))) << Log();
  ASSERT_EQ(records.size(), 2U);
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Only the ArchiveEntry part of each index entry is compared, so the lean load must reproduce
    // every column, dataOffset included.
    EXPECT_EQ(records.entries[i], static_cast<const ArchiveEntry&>(index.entries[i])) << i;
  }
  EXPECT_EQ(records.dataAreaStart, index.dataAreaStart);

  // The same records object, still holding two rows from the load above, is reused. A failed load
  // must clear those rows and reset dataAreaStart to 0, not keep the old values.
  testing::WriteFile(path, "not an archive at all");
  EXPECT_FALSE(Note(LoadArchiveRecords(context, records, path)));
  EXPECT_TRUE(records.entries.empty());
  EXPECT_EQ(records.dataAreaStart, 0);
}

TEST_F(ReaderTest, MissingFileIsErrorTwoWithThePathAsItIs) {
  const std::string path = ArchivePath("Missing Photos.tvk");
  EXPECT_FALSE(Load(path));
  EXPECT_THAT(Codes(), ElementsAre(2));
  // The file name contains a space, and the log must show it as given, both as the full path and
  // as the bare name.
  EXPECT_THAT(Log(), HasSubstr(testing::ShownPath(path)));
  EXPECT_THAT(Log(), HasSubstr(testing::ShownPath("Missing Photos.tvk")));
  ExpectEmptyIndex();
}

TEST_F(ReaderTest, RelativePathIsRefusedWithoutOpeningAnything) {
  FaultPlan::Options onlyArchives;
  // The filter limits the fault plan to files under the work folder, so opens of other files, such
  // as the message file, are not counted.
  onlyArchives.filter = testing::PathsUnder(work.path());
  FaultPlan opens(platform::FileOp::OpenRead, 0, onlyArchives);
  WriteSample();
  // A relative name is refused with code 100. opens.calls() staying 0 shows the refusal comes
  // before any attempt to open the file.
  EXPECT_FALSE(Load("test.tvk"));
  EXPECT_THAT(Codes(), ElementsAre(100));
  EXPECT_EQ(opens.calls(), 0);
}

// A change holding the archive makes a load say why it cannot read (2, then 112); another
// reader's shared hold does not stand in the way.
TEST_F(ReaderTest, ArchiveHeldByAChangeIsBusyButReadersShare) {
  const std::string path = WriteSample();
  // An exclusive lock plays the part of a change in progress. The load must report 2 and then 112,
  // in that order.
  auto change = platform::File::OpenLocked(path, platform::LockKind::Exclusive);
  ASSERT_TRUE(change.has_value());
  EXPECT_FALSE(Load(path));
  EXPECT_THAT(Codes(), ElementsAre(2, 112));
  // Once the exclusive lock is released, a shared lock held by another reader must not stop the
  // load.
  change->Close();
  auto reader = platform::File::OpenLocked(path, platform::LockKind::Shared);
  ASSERT_TRUE(reader.has_value());
  EXPECT_TRUE(Load(path)) << Log();
}

TEST_F(ReaderTest, ReadErrorsAreErrorTwo) {
  const std::string path = WriteSample();
  // Each file operation is made to fail on its first call: opening, locking and reading. Every one
  // of them is reported as 2, and the index is left empty.
  for (const auto op :
       {platform::FileOp::OpenRead, platform::FileOp::Lock, platform::FileOp::Read}) {
    FaultPlan plan(op, 1);
    EXPECT_FALSE(Load(path));
    EXPECT_THAT(Codes(), ElementsAre(2)) << static_cast<int>(op);
    EXPECT_TRUE(plan.fired());
    ExpectEmptyIndex();
  }
}

// Damaged structures, each reported as 53 with the path, in every load mode.
TEST_F(ReaderTest, DamagedStructuresAreErrorFiftyThree) {
  DataOps& ops = context.dataOps;
  const StoredEntry sample = MakeStoredEntry(ops, "a.txt", "abc");
  const Bytes record = EncodeEntryRecord(sample.entry, 0);
  // Dropping the last 3 bytes makes the record's fields run past its end. longRecord adds one
  // stray byte after a complete record.
  Bytes cutRecord(record.begin(), record.end() - 3);
  Bytes longRecord = record;
  longRecord.push_back(0x01);
  ArchiveEntry nanTime = sample.entry;
  nanTime.time = std::numeric_limits<double>::quiet_NaN();
  const Bytes garbage = ToBytes("this is not a zstd frame");

  struct Case {
    const char* name;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"empty file", {}},
      {"plain text without 0x00", ToBytes("just a text file\r\nwith lines\r\n")},
      {"header only", ArchiveBuilder(ops).OmitCount().Build()},
      {"ends inside the count",
       [&] {
         // The header is followed by only two of the four count bytes, so the file ends inside the
         // count.
         Bytes b = ArchiveBuilder(ops).OmitCount().Build();
         b.push_back(0x02);
         b.push_back(0x00);
         return b;
       }()},
      {"count 0 with a sound index", ArchiveBuilder(ops).Entry(sample).Count(0).Build()},
      {"count 0, nothing after it", ArchiveBuilder(ops).Build()},
      {"count negative", ArchiveBuilder(ops).Entry(sample).Count(-1).Build()},
      {"count huge, small file", ArchiveBuilder(ops).Entry(sample).Count(0x7FFFFFFF).Build()},
      {"count one more than the blocks", ArchiveBuilder(ops).Entry(sample).Count(2).Build()},
      {"block length negative",
       ArchiveBuilder(ops).RawIndexBlock(ops.Compress(record), -5).Build()},
      {"block length past the end",
       ArchiveBuilder(ops).RawIndexBlock(ops.Compress(record), 100000).Build()},
      {"block length 0x7FFFFFFF",
       ArchiveBuilder(ops).RawIndexBlock(ops.Compress(record), 0x7FFFFFFF).Build()},
      {"block cut by the end of the file",
       [&] {
         Bytes b = ArchiveBuilder(ops).RawRecord(record).Build();
         // Cutting 2 bytes leaves the last index block shorter than its stated length.
         b.resize(b.size() - 2);
         return b;
       }()},
      {"empty index block", ArchiveBuilder(ops).RawIndexBlock({}).Build()},
      {"record that does not decompress", ArchiveBuilder(ops).RawIndexBlock(garbage).Build()},
      {"record whose fields run past its end", ArchiveBuilder(ops).RawRecord(cutRecord).Build()},
      {"record with bytes left over", ArchiveBuilder(ops).RawRecord(longRecord).Build()},
      {"record without any 0x00",
       ArchiveBuilder(ops).RawRecord(ToBytes("abcdefghijklmnopqrstuvwxyz")).Build()},
      {"record with a NaN time", ArchiveBuilder(ops).Record(nanTime).Build()},
      {"second record damaged", ArchiveBuilder(ops).Entry(sample).RawRecord(cutRecord).Build()},
      {"bad magic without a count", ArchiveBuilder(ops).Header("XYZ 1.05").OmitCount().Build()},
  };
  // Every case in every mode must give exactly one code, 53, name the path in the log, and leave
  // the index empty.
  for (const auto mode : {LoadMode::IndexOnly, LoadMode::WithBlocks, LoadMode::WithDataArea}) {
    for (const Case& c : cases) {
      const std::string path = ArchivePath("damaged.tvk");
      testing::WriteFile(path, ToText(c.bytes));
      LoadOptions options;
      options.mode = mode;
      EXPECT_FALSE(Load(path, options)) << c.name;
      EXPECT_THAT(Codes(), ElementsAre(53)) << c.name << " mode " << static_cast<int>(mode) << "\n"
                                            << Log();
      EXPECT_THAT(Log(), HasSubstr(testing::ShownPath(path))) << c.name;
      ExpectEmptyIndex();
    }
  }
}

TEST_F(ReaderTest, HeaderWithoutTheMagicIsErrorFiftyOne) {
  const StoredEntry sample = MakeStoredEntry(context.dataOps, "a.txt", "abc");
  // The headers cover another magic, the magic in lower case, a header too short to hold the
  // magic, an empty header, and one with a 0x01 byte in place of the middle letter. None of them
  // starts with RID exactly, and all must give 51.
  for (const std::string header : {"XYZ 1.05", "rid 1.05", "RI", "",
                                   "R\x01"
                                   "D 1.05"}) {
    const std::string path = ArchivePath("other.tvk");
    ArchiveBuilder(context.dataOps).Header(header).Entry(sample).WriteTo(path);
    EXPECT_FALSE(Load(path)) << header;
    EXPECT_THAT(Codes(), ElementsAre(51)) << header << "\n" << Log();
    // The log must show the path directly before the message that names RID, in the default
    // message file's wording.
    EXPECT_THAT(Log(), HasSubstr(testing::ShownPath(path) + " 不是一个有效的RID压缩包"));
    ExpectEmptyIndex();
  }
}

TEST_F(ReaderTest, OtherVersionIsErrorFiftyTwoWithTheHeaderText) {
  const StoredEntry sample = MakeStoredEntry(context.dataOps, "a.txt", "abc");
  // This header is 40 characters: "RID " (4), 30 x's, two Chinese characters, ESC and "[2J" (4).
  // The ESC is shown as <U+001B>. One more character ("y") makes the header 41 characters, so the
  // shown text stops at 40 and ends with "…".
  const std::string forty = "RID " + std::string(30, 'x') + "中文\x1b[2J";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"RID 1.04", "RID 1.04"},
      {"RID1.05", "RID1.05"},
      {"RID 1.050", "RID 1.050"},
      {"RID", "RID"},
      // The header is shown escaped, and cut after 40 characters: it may be as long as the file.
      {forty, "RID " + std::string(30, 'x') + "中文<U+001B>[2J"},
      {forty + "y", "RID " + std::string(30, 'x') + "中文<U+001B>[2J…"},
      {"RID " + std::string(1 << 20, 'z') + " 1.04", "RID " + std::string(36, 'z') + "…"},
  };
  for (const auto& [header, shown] : cases) {
    const std::string path = ArchivePath("old.tvk");
    ArchiveBuilder(context.dataOps).Header(header).Entry(sample).WriteTo(path);
    EXPECT_FALSE(Load(path)) << header;
    EXPECT_THAT(Codes(), ElementsAre(52)) << header;
    // The whole log line is compared exactly: code 52, the shown path, the header as shown, and
    // the supported RID1.05 version.
    EXPECT_EQ(Log(), "52:" + testing::ShownPath(path) + " 是" + shown +
                         "版压缩包，而本程序只支持RID1.05版压缩包，读取中断！");
  }
}

TEST_F(ReaderTest, HeaderLongerThanEightBytesWithMagicAndVersionIsAccepted) {
  const StoredEntry sample = MakeStoredEntry(context.dataOps, "a.txt", "abc");
  // All four headers start with RID and carry 1.05 after whitespace, whatever comes between or
  // after. By contrast, "RID1.05" and "RID 1.050" in the version test give 52.
  for (const std::string header : {"RID  and more 1.05", "RIDxx 1.05", "RID 1.05", "RID  1.05 "}) {
    const std::string path = ArchivePath("long.tvk");
    ArchiveBuilder(context.dataOps).Header(header).Entry(sample).WriteTo(path);
    EXPECT_TRUE(Load(path)) << header << ": " << Log();
    EXPECT_EQ(index.size(), 1U);
    // Whatever the header's length, the data area is the final 3 bytes, the stored block of "abc".
    EXPECT_EQ(index.dataAreaStart, static_cast<std::int64_t>(testing::ReadFile(path).size()) - 3);
  }
}

TEST_F(ReaderTest, StoredBlockOutsideTheFileIsErrorFiftyFourOnlyWhenBlocksAreLoaded) {
  DataOps& ops = context.dataOps;
  StoredEntry sample = MakeStoredEntry(ops, "a.txt", "abcdef");
  struct Case {
    const char* name;
    std::int32_t storedSize;
    std::int32_t dataOffset;
  };
  // The block is 6 bytes. Stored size 7 at offset 0 ends at 7, and size 1 at offset 6 also ends at
  // 7, both past the end. The negative and 0x7FFFFFFF values put the block outside the file in
  // other ways.
  const std::vector<Case> cases = {
      {"one byte past the end", 7, 0},     {"offset past the end", 1, 6},
      {"negative offset", 2, -1},          {"negative stored size", -1, 0},
      {"huge stored size", 0x7FFFFFFF, 0}, {"huge offset", 1, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    ArchiveEntry entry = sample.entry;
    entry.storedSize = c.storedSize;
    entry.dataOffset = c.dataOffset;
    const std::string path = ArchivePath("short.tvk");
    ArchiveBuilder(ops).Record(entry).DataArea(sample.block).WriteTo(path);
    LoadOptions blocks;
    blocks.mode = LoadMode::WithBlocks;
    EXPECT_FALSE(Load(path, blocks)) << c.name;
    EXPECT_THAT(Codes(), ElementsAre(54)) << c.name;
    EXPECT_THAT(Log(), HasSubstr(testing::ShownPath(path) + " 异常结束"));
    ExpectEmptyIndex();
    // Listing and extraction judge blocks per entry; the index itself is sound.
    EXPECT_TRUE(Load(path)) << c.name;
    LoadOptions area;
    area.mode = LoadMode::WithDataArea;
    EXPECT_TRUE(Load(path, area)) << c.name;
    EXPECT_EQ(index.dataArea->bytes(), sample.block);
  }
}

TEST_F(ReaderTest, ExclusionsCompareInUpperCase) {
  const std::string path = WriteSample();
  const auto entries = SampleEntries();
  LoadOptions options;
  options.mode = LoadMode::WithBlocks;
  // "A\\B.TXT" matches "a\\b.txt" once both are upper-cased. "not in the archive" matches nothing
  // and is simply ignored, not reported.
  options.exclusions = {"A\\B.TXT", "not in the archive"};
  ASSERT_TRUE(Load(path, options)) << Log();
  EXPECT_THAT(Paths(index), ElementsAre("docs\\Read Me.txt", "empty.bin"));
  ASSERT_EQ(index.size(), 2u);
  // The rows that are kept must keep their own blocks, so excluding a later row shifts nothing.
  EXPECT_EQ(index.entries[0].block.bytes(), entries[0].block);
  EXPECT_EQ(index.entries[1].block.bytes(), entries[1].block);

  // The exclusion is itself in mixed case, so both sides are upper-cased before comparing. The
  // third entry then becomes row 1 and must bring its own block along.
  options.exclusions = {"DOCS\\read me.TXT"};
  ASSERT_TRUE(Load(path, options));
  EXPECT_THAT(Paths(index), ElementsAre("empty.bin", "a\\b.txt"));
  EXPECT_EQ(index.entries[1].block.bytes(), entries[2].block);
}

TEST_F(ReaderTest, ExcludingEveryEntrySucceedsWithCountZero) {
  const std::string path = WriteSample();
  // Here ExpectEmptyIndex follows a successful load: excluding all three rows leaves no entries
  // and no data area.
  for (const auto mode : {LoadMode::IndexOnly, LoadMode::WithBlocks}) {
    LoadOptions options;
    options.mode = mode;
    options.exclusions = {"a\\B.txt", "EMPTY.BIN", "docs\\read me.txt"};
    ASSERT_TRUE(Load(path, options)) << Log();
    ExpectEmptyIndex();
  }
}

TEST_F(ReaderTest, ModesLoadBlocksOrTheDataAreaAndALaterIndexOnlyLoadDropsThem) {
  const std::string path = WriteSample();
  const auto entries = SampleEntries();
  Bytes dataArea;
  for (const auto& stored : entries)
    dataArea.insert(dataArea.end(), stored.block.begin(), stored.block.end());

  LoadOptions blocks;
  blocks.mode = LoadMode::WithBlocks;
  ASSERT_TRUE(Load(path, blocks));
  ASSERT_EQ(index.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(index.entries[i].block.bytes(), entries[i].block);
  EXPECT_FALSE(index.dataArea.has_value());

  // A default-mode load after a WithBlocks load must leave every block empty; the blocks from the
  // earlier load must not survive.
  ASSERT_TRUE(Load(path));
  for (const IndexEntry& entry : index.entries) EXPECT_EQ(entry.block.size(), 0);
  EXPECT_FALSE(index.dataArea.has_value());

  LoadOptions area;
  area.mode = LoadMode::WithDataArea;
  ASSERT_TRUE(Load(path, area));
  ASSERT_TRUE(index.dataArea.has_value());
  EXPECT_EQ(index.dataArea->bytes(), dataArea);
  // WithDataArea holds the whole area as one piece. The per-entry blocks stay empty in this mode.
  for (const IndexEntry& entry : index.entries) EXPECT_EQ(entry.block.size(), 0);

  ASSERT_TRUE(Load(path));
  EXPECT_FALSE(index.dataArea.has_value());
  EXPECT_EQ(index.size(), 3U);
}

TEST_F(ReaderTest, DataAreaIncludesBytesNoEntryNames) {
  const StoredEntry sample = MakeStoredEntry(context.dataOps, "a.txt", "abc");
  const std::string path = ArchivePath();
  // The trailer follows the last block. The data area runs from dataAreaStart to the end of the
  // file, so it holds "abc" followed by "tail".
  ArchiveBuilder(context.dataOps).Entry(sample).Trailer(ToBytes("tail")).WriteTo(path);
  LoadOptions area;
  area.mode = LoadMode::WithDataArea;
  ASSERT_TRUE(Load(path, area));
  EXPECT_EQ(ToText(index.dataArea->bytes()), "abctail");
}

TEST_F(ReaderTest, ProgressReportsOnePercentPerEntryAlsoForExcludedOnes) {
  ArchiveBuilder builder(context.dataOps);
  for (const char* name : {"one", "two", "three", "four"}) {
    builder.Entry(MakeStoredEntry(context.dataOps, name, name));
  }
  const std::string path = ArchivePath();
  builder.WriteTo(path);
  for (const std::vector<std::string>& exclusions :
       {std::vector<std::string>{}, std::vector<std::string>{"TWO", "four"}}) {
    ReportLog sink;
    LoadOptions options;
    options.exclusions = exclusions;
    options.sink = &sink;
    // With a span of 20 over 4 entries, each entry adds 20 / 4 = 5 to the base 55, giving 60, 65,
    // 70 and 75. Excluded entries still report and still count in "[i/4]", so both exclusion lists
    // give the same four reports.
    options.progressBase = 55;
    options.progressSpan = 20;
    ASSERT_TRUE(Load(path, options));
    EXPECT_EQ(index.size(), 4 - exclusions.size());
    EXPECT_THAT(sink.Percents(), ElementsAre(60, 65, 70, 75));
    ASSERT_EQ(sink.reports.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(sink.reports[i].second, "正在读取数据...[" + std::to_string(i + 1) + "/4]");
    }
  }
}

// With 50 entries and a span of 50, the i-th report must be exactly i; for example, the 29th must
// say 29, not 28.
TEST_F(ReaderTest, ProgressPercentsAreComputedInIntegers) {
  // 29 / 50 * 50 is 28.999... in floating point; the report must say 29.
  ArchiveBuilder builder(context.dataOps);
  for (int i = 0; i < 50; ++i) {
    builder.Entry(
        MakeStoredEntry(context.dataOps, std::string("f").append(std::to_string(i)), "x"));
  }
  const std::string path = ArchivePath();
  builder.WriteTo(path);
  ReportLog sink;
  LoadOptions options;
  options.sink = &sink;
  options.progressSpan = 50;
  ASSERT_TRUE(Load(path, options));
  ASSERT_EQ(sink.reports.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(sink.reports[i].first, i + 1);
}

TEST_F(ReaderTest, InterruptAtAnyReportFailsWithOneHundredSeven) {
  const std::string path = WriteSample();
  for (int n = 1; n <= 3; ++n) {
    // The n-th report of this sink ends the load. That report is the last one recorded, the code
    // is 107, and the index is left empty, for n from 1 to 3.
    ReportLog sink(n);
    LoadOptions options;
    options.mode = LoadMode::WithBlocks;
    options.sink = &sink;
    EXPECT_FALSE(Load(path, options));
    EXPECT_THAT(Codes(), ElementsAre(107));
    EXPECT_EQ(sink.reports.size(), static_cast<std::size_t>(n));
    ExpectEmptyIndex();
  }
}

TEST_F(ReaderTest, EntryWithEmptyPathLoads) {
  // An entry with an empty path is still a valid entry: it loads, and its block is read like any
  // other.
  StoredEntry unnamed = MakeStoredEntry(context.dataOps, "", "content");
  const std::string path = ArchivePath();
  ArchiveBuilder(context.dataOps).Entry(unnamed).WriteTo(path);
  LoadOptions blocks;
  blocks.mode = LoadMode::WithBlocks;
  ASSERT_TRUE(Load(path, blocks)) << Log();
  EXPECT_THAT(Paths(index), ElementsAre(""));
  EXPECT_EQ(index.entries[0].block.bytes(), unnamed.block);
}

}  // namespace
}  // namespace tovask
