// TestEntries: every entry decoded and verified, every failing one reported, nothing written.
#include <gtest/gtest.h>

#include "extract/extract_fixture.h"

namespace tovask::testing {
namespace {

using ::testing::ElementsAre;

class TestEntriesTest : public ExtractFixture {
 protected:
  // Note records the outcome so that Codes() and Log() read it. The bool reports whether the run
  // passed.
  bool Test(const std::string& password = "") {
    return Note(TestEntries(context, {ArchivePath(), password}, seams));
  }
};

TEST_F(TestEntriesTest, SoundArchivePasses) {
  WriteArchive({Stored("a.txt", "alpha"), Stored("b\\c.txt", std::string(5000, 'c')),
                Stored("q?.txt", "verified too"), Stored("e", "")});
  ReportLog sink;
  seams.progress = &sink;
  EXPECT_TRUE(Test()) << Log();
  EXPECT_EQ(sink.reports.back(), std::pair(100, TitleText(context, TitleCode::DecompressionDone)));
  // Both of the last two reports are at 100; the last one carries the done title.
  EXPECT_EQ(sink.reports[sink.reports.size() - 2].first, 100);
  // Only the archive remains, so testing wrote nothing.
  EXPECT_THAT(WorkFolderNames(), ElementsAre("test.tvk"));
}

TEST_F(TestEntriesTest, ReportsEveryFailingEntry) {
  StoredEntry damaged = Stored("damaged.txt", "some content");
  damaged.block[0] ^= 0x20;
  StoredEntry longer = Stored("length.txt", "abc");
  longer.entry.originalSize = 4;
  StoredEntry questioned = Stored("q?.txt", "x");
  questioned.block[0] ^= 0x01;
  ArchiveBuilder builder(context.dataOps);
  builder.Entry(damaged).Entry(Stored("good.txt", "good")).Entry(longer).Entry(questioned);
  ArchiveEntry outside = Stored("outside.txt", "o").entry;
  outside.storedSize = 10;
  // The data offset is 1 MiB, past the end of this small archive.
  outside.dataOffset = 1 << 20;
  builder.Record(outside);
  builder.WriteTo(ArchivePath());
  EXPECT_FALSE(Test());
  // The four broken entries give four codes; good.txt adds none.
  EXPECT_THAT(Codes(), ElementsAre(39, 40, 39, 37));
  EXPECT_THAT(WorkFolderNames(), ElementsAre("test.tvk"));
}

TEST_F(TestEntriesTest, WrongPasswordFailsEveryEncryptedEntryAndAsksOnce) {
  WriteArchive({Stored("a", "alpha", "pw"), Stored("b", "plain"), Stored("c", "gamma", "pw")});
  ScriptedPassword password(std::string("nope"));
  seams.password = &password;
  EXPECT_FALSE(Test());
  // One code per encrypted entry; the plain entry passes.
  EXPECT_THAT(Codes(), ElementsAre(38, 38));
  EXPECT_EQ(password.calls, 1);
}

TEST_F(TestEntriesTest, RightPasswordPasses) {
  WriteArchive({Stored("a", "alpha", "pw"), Stored("c", "gamma", "pw")});
  EXPECT_TRUE(Test("pw")) << Log();
}

TEST_F(TestEntriesTest, CancelledPasswordStops) {
  WriteArchive({Stored("a", "alpha", "pw"), Stored("b", "plain")});
  ScriptedPassword password(std::nullopt);
  seams.password = &password;
  EXPECT_FALSE(Test());
  // Cancelling gives one code and ends the run.
  EXPECT_THAT(Codes(), ElementsAre(36));
}

TEST_F(TestEntriesTest, UnreadableArchive) {
  EXPECT_FALSE(Test());  // no file at all
  EXPECT_THAT(Codes(), ElementsAre(2));
  // A relative archive path is refused.
  EXPECT_FALSE(Note(TestEntries(context, {"relative.tvk"}, seams)));
  EXPECT_THAT(Codes(), ElementsAre(100));
}

}  // namespace
}  // namespace tovask::testing
