/*
 * Tests that drive RefreshMainWindow with the fixture's context and an optional listing, which the
 * call fills, replaces, clears or leaves alone, and that check the returned window state: caption,
 * status text, the enabled command groups, a read-only notice and the error text. Archives are
 * written into the fixture's folder with WriteArchiveFile, or a lambda passed as the third
 * argument fills the listing itself. A failed refresh also empties the context's current path. The
 * last test passes the summary of a refreshed listing to DescribeArchive.
 */
#include "app/main_window_state.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <string>

#include "app/archive_information.h"
#include "archive/listing_fixture.h"
#include "core/messages.h"

namespace tovask {
namespace {

using testing::ListingTest;
using testing::MakeEntry;

TEST_F(ListingTest, RefreshShowsTheArchive) {
  const std::string path = WriteArchiveFile(
      "data.tvk", {MakeEntry("a", 10000, 4000), MakeEntry("b", 1500, 100), MakeEntry("c", 500, 0)});
  context_.currentArchivePath = path;
  std::optional<ArchiveListing> shown;

  // The call reads the archive path from the context and, on success, stores the listing it read
  // into shown.
  const MainWindowState state = RefreshMainWindow(context_, shown);
  EXPECT_EQ(state.errorText, "");
  EXPECT_FALSE(state.listCleared);
  EXPECT_TRUE(state.archiveCommandsEnabled);
  EXPECT_EQ(state.caption, path + " - Tovask");
  // The total is the sum of the original sizes, 10000 + 1500 + 500 = 12,000.
  EXPECT_EQ(state.statusText, "RID1.05版压缩包，共3个文件，合计12,000字节。");
  EXPECT_TRUE(state.changeCommandsEnabled);
  EXPECT_FALSE(state.convertEnabled);
  EXPECT_EQ(state.readOnlyNotice, "");
  ASSERT_TRUE(shown.has_value());
  // The five texts are the format, the entry count, the original total, the stored total 4000 +
  // 100 + 0 = 4,100 and the archive file's size on disk.
  EXPECT_EQ(SummaryTexts(shown->summary),
            (std::array<std::string, 5>{"RID1.05", "3", "12,000", "4,100", FileSizeText(path)}));
  EXPECT_EQ(shown->entries.size(), 3u);
  EXPECT_EQ(context_.currentArchivePath, path);
}

TEST_F(ListingTest, RefreshOfAnArchiveOfAnotherFormatIsReadOnly) {
  context_.currentArchivePath = dir_ / "photos.zip";
  // The lister fills the listing it is given and returns a Status, and a default Status lets the
  // refresh go on as a success.
  const ArchiveLister foreign = [](AppContext&, const std::string&, ArchiveListing& listing) {
    listing.entries = {MakeEntry("a.jpg", 2000, kUnknownStoredSize)};
    listing.summary = {"ZIP", 1, 2000, 0, 900};
    listing.readOnlyFormat = true;
    return Status();
  };
  std::optional<ArchiveListing> shown;
  const MainWindowState state = RefreshMainWindow(context_, shown, foreign);
  EXPECT_EQ(state.caption, context_.currentArchivePath + " - Tovask");
  EXPECT_EQ(state.statusText, "photos.zip 不是 Tvk 压缩包，只能查看、测试、解压和转换，不能修改。");
  EXPECT_TRUE(state.archiveCommandsEnabled);
  // A read-only format turns off the commands that change the archive but keeps conversion on.
  EXPECT_FALSE(state.changeCommandsEnabled);
  EXPECT_TRUE(state.convertEnabled);
  EXPECT_EQ(state.readOnlyNotice, context_.currentArchivePath +
                                      " 不是 Tvk 压缩包，只能查看、测试、解压和转换，不能修改。");
  ASSERT_TRUE(shown.has_value());
  EXPECT_TRUE(shown->readOnlyFormat);
}

TEST_F(ListingTest, RefreshStatusShowsSixtyFourBitTotals) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // Each entry is at the 32-bit maximum, so the total 2 × 2147483647 = 4,294,967,294 only comes
  // out right when it is summed in 64 bits.
  context_.currentArchivePath =
      WriteArchiveFile("big.tvk", {MakeEntry("1", kMax, 1), MakeEntry("2", kMax, 1)});
  std::optional<ArchiveListing> shown;
  const MainWindowState state = RefreshMainWindow(context_, shown);
  EXPECT_EQ(state.statusText, "RID1.05版压缩包，共2个文件，合计4,294,967,294字节。");
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->summary.totalStoredSize, 2);
}

TEST_F(ListingTest, RefreshCaptionShowsControlCharactersEscaped) {
  // The archive's file name holds an escape sequence and a line feed, and the caption must show
  // them as <U+...> text.
  context_.currentArchivePath = WriteArchiveFile("a\x1b[2J\nb.tvk", {MakeEntry("x", 1, 1)});
  std::optional<ArchiveListing> shown;
  const MainWindowState state = RefreshMainWindow(context_, shown);
  EXPECT_EQ(state.caption, dir_.path() + "/a<U+001B>[2J<U+000A>b.tvk - Tovask");
}

TEST_F(ListingTest, RefreshFailureForgetsTheArchive) {
  const std::string path = dir_ / "text.tvk";
  // These bytes are not accepted as an archive, so this refresh has to fail.
  testing::WriteFile(path, std::string("XYZ 1.05\0\1\0\0\0\0\0\0\0", 17));
  context_.currentArchivePath = path;
  // An earlier listing is set first, so the test can see that a failure discards it.
  std::optional<ArchiveListing> shown = ArchiveListing{// an earlier archive
                                                       {MakeEntry("old", 9999, 999)},
                                                       {"RID1.05", 9, 9999, 999, 1999}};

  const MainWindowState state = RefreshMainWindow(context_, shown);
  // The error text starts with its message code and a colon.
  EXPECT_EQ(state.errorText.rfind("51:", 0), 0u) << state.errorText;
  EXPECT_TRUE(state.listCleared);
  EXPECT_FALSE(shown.has_value());
  // The path is emptied too, so later commands find no current archive.
  EXPECT_EQ(context_.currentArchivePath, "");
  EXPECT_EQ(state.caption, "Tovask");
  EXPECT_EQ(state.statusText, "");
  EXPECT_FALSE(state.archiveCommandsEnabled);

  // The information window after the failure shows blank figures, not the earlier ones.
  const ArchiveInformation info = DescribeArchive(context_.currentArchivePath, nullptr);
  EXPECT_EQ(info.lines[2], "  文件总数：" + std::string(30, ' '));
}

TEST_F(ListingTest, RefreshWithoutArchiveLeavesTheListing) {
  context_.currentArchivePath = "";
  // Both rounds show that an empty path neither clears nor changes a listing that is already
  // shown, and reports no error.
  for (const bool listedBefore : {false, true}) {
    std::optional<ArchiveListing> shown;
    if (listedBefore) shown = ArchiveListing{{MakeEntry("kept", 1, 1)}, {"RID1.05", 1, 1, 1, 1}};
    const MainWindowState state = RefreshMainWindow(context_, shown);
    EXPECT_EQ(state.caption, "Tovask");
    EXPECT_EQ(state.statusText, "");
    EXPECT_FALSE(state.archiveCommandsEnabled);
    EXPECT_FALSE(state.changeCommandsEnabled);
    EXPECT_FALSE(state.convertEnabled);
    EXPECT_FALSE(state.listCleared);
    EXPECT_EQ(state.errorText, "");
    EXPECT_EQ(shown.has_value(), listedBefore);
    if (listedBefore) {
      EXPECT_EQ(shown->entries[0].path, "kept");
    }
  }
}

TEST_F(ListingTest, InformationFromAListedArchive) {
  const std::string path = WriteArchiveFile("info.tvk", {MakeEntry("a", 2, 1)});
  context_.currentArchivePath = path;
  std::optional<ArchiveListing> shown;
  const MainWindowState state = RefreshMainWindow(context_, shown);
  ASSERT_TRUE(state.errorText.empty()) << state.errorText;
  ASSERT_TRUE(shown.has_value());
  const ArchiveInformation info = DescribeArchive(path, &shown->summary);
  // The header and index make a tiny archive far larger than its content.
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
  // The ratio is the file size × 100 / the original total of 2, so a 300-byte file gives 15000.
  EXPECT_EQ(info.ratioPercent, static_cast<int>(size * 100 / 2));
  // The bar stands at 100 although the ratio is far above it.
  EXPECT_EQ(info.barPosition, 100);
  // The name line holds only the base name, after the label and 22 blanks.
  EXPECT_EQ(info.lines[0], "    文件名：" + std::string(22, ' ') + "info.tvk");
}

}  // namespace
}  // namespace tovask
