// ListArchive: the rows and the summary of an archive as listed.
#include "archive/listing.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "app/list_presentation.h"
#include "archive/format.h"
#include "archive/listing_fixture.h"
#include "core/messages.h"

namespace tovask {
namespace {

using testing::ListingTest;
using testing::MakeEntry;

// The third entry has flags 0 and a stored size of 0, so an empty block and a row without the
// default flags are listed too.
TEST_F(ListingTest, ListsEntriesInIndexOrderAndMakesTheSummary) {
  const std::vector<ArchiveEntry> entries = {
      MakeEntry("b.txt", 10000, 4000),
      MakeEntry("a\\c.bin", 1500, 100, EntryFlags::Archive | EntryFlags::Encrypted),
      MakeEntry("空.txt", 500, 0, 0),
  };
  const std::string path = WriteArchiveFile("three.tvk", entries);
  ArchiveListing listing;
  const Status listed = ListArchive(context_, path, listing);
  ASSERT_TRUE(listed.ok()) << LogText(context_, listed.messages());

  ASSERT_EQ(listing.entries.size(), 3u);
  // Offsets accumulate stored sizes in index order: 0, then 0 + 4000, then 4000 + 100.
  const std::int32_t offsets[] = {0, 4000, 4100};  // the data laid out in index order
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ArchiveEntry expected = entries[i];
    expected.dataOffset = offsets[i];
    EXPECT_EQ(listing.entries[i], expected) << i;
  }
  // Row 1 carries Encrypted, so its cell shows "Y". The non-ASCII path of row 2 is shown
  // unchanged.
  EXPECT_EQ(ListCellText(listing.entries[1], ColumnEncrypted), "Y");
  EXPECT_EQ(ListCellText(listing.entries[2], ColumnPath), "空.txt");

  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
  // The summary holds magic and version joined as "RID1.05", 3 entries, 10000 + 1500 + 500 = 12000
  // original bytes, 4000 + 100 + 0 = 4100 stored bytes, and the file's real size.
  EXPECT_EQ(listing.summary, (ArchiveSummary{"RID1.05", 3, 12000, 4100, size}));
  // Summary text 4 is the file size written with thousands separators.
  EXPECT_EQ(SummaryTexts(listing.summary)[4], FileSizeText(path));
}

TEST_F(ListingTest, ListingReplacesAnEarlierOne) {
  const std::string path = WriteArchiveFile("one.tvk", {MakeEntry("x", 1000, 10)});
  ArchiveListing listing;
  // The listing arrives pre-filled, and a successful listing must replace those rows, not add to
  // them.
  listing.entries = {MakeEntry("old", 1, 1), MakeEntry("older", 2, 2)};
  ASSERT_TRUE(ListArchive(context_, path, listing));
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].path, "x");
  // Summary text 2 is the original total: 1000 is shown as "1,000".
  EXPECT_EQ(SummaryTexts(listing.summary)[2], "1,000");
}

TEST_F(ListingTest, TotalsBeyondThirtyTwoBitsAreSummedInSixtyFourBits) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::string path =
      WriteArchiveFile("large.tvk", {MakeEntry("1", kMax, 3), MakeEntry("2", kMax, 4),
                                     MakeEntry("3", kMax, 5), MakeEntry("4", 3, 0)});
  ArchiveListing listing;
  ASSERT_TRUE(ListArchive(context_, path, listing));
  // 3 × 2147483647 + 3 = 6442450944, well beyond the int32 range. The stored total is 3 + 4 + 5 +
  // 0 = 12.
  EXPECT_EQ(listing.summary.totalOriginalSize, 6442450944LL);
  EXPECT_EQ(SummaryTexts(listing.summary)[2], "6,442,450,944");
  EXPECT_EQ(listing.summary.totalStoredSize, 12);
  EXPECT_EQ(listing.summary.entryCount, 4);
}

TEST_F(ListingTest, FailedLoadLeavesTheListingAlone) {
  const std::string notArchive = dir_ / "note.tvk";
  // 17 bytes: the header "XYZ 1.05" and its 0x00, followed by a count and zeros. The magic is not
  // RID, so the load fails with 51.
  testing::WriteFile(notArchive, std::string("XYZ 1.05\0\1\0\0\0\0\0\0\0", 17));
  const std::string missing = dir_ / "missing.tvk";

  for (const std::string& path : {notArchive, missing}) {
    ArchiveListing listing;
    listing.entries = {MakeEntry("kept", 1, 1)};
    listing.summary = {"RID1.05", 1, 1, 1, 99};
    // A wrong magic and a missing file must both fail and leave the listing's rows and summary
    // untouched.
    EXPECT_FALSE(ListArchive(context_, path, listing)) << path;
    ASSERT_EQ(listing.entries.size(), 1u) << path;
    EXPECT_EQ(listing.entries[0].path, "kept") << path;
    EXPECT_EQ(listing.summary.archiveFileSize, 99) << path;
  }
  ArchiveListing listing;
  const Status listed = ListArchive(context_, notArchive, listing);
  const std::string log = LogText(context_, listed.messages());
  // The log must begin with code 51 and name RID, the magic that was expected.
  EXPECT_EQ(log.rfind("51:", 0), 0u) << log;
  EXPECT_NE(log.find("RID"), std::string::npos) << log;
}

}  // namespace
}  // namespace tovask
