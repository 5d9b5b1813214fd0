// ExtractEntries: decoding, verification, writing, progress and the failure table.
#include "extract/extraction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/messages.h"
#include "extract/extract_fixture.h"
#include "support/fault_plan.h"

namespace tovask::testing {
namespace {

using platform::FileOp;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ExtractionTest : public ExtractFixture {};

// TZ "CST-8" is the POSIX form of UTC+8. The expected value is the UTC reading of the same
// wall-clock time (1078470489 in ReadOnlyFlagRemovesWriteBitsAndKeepsTheTime) minus 8 × 3600 =
// 28800 seconds, which gives 1078441689. Stored entries carry the archive's backslash separators,
// and extraction turns them into nested folders.
TEST_F(ExtractionTest, NestedEntryCreatesItsFoldersAndRestoresTime) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows converts with the system's zone, which TZ does not change";
#endif
  ScopedEnv zone("TZ", "CST-8");
  WriteArchive({Stored("a\\b\\c.txt", "abc")});
  ASSERT_TRUE(Extract()) << Log();
  EXPECT_THAT(TreeOf(target.path()), ElementsAre("a/", "a/b/", "a/b/c.txt"));
  EXPECT_EQ(ReadFile(target / "a/b/c.txt"), "abc");
  // 2004-03-05 07:08:09 at UTC+8.
  EXPECT_EQ(ModifiedUnix(target / "a/b/c.txt"), 1078441689);
  EXPECT_TRUE(Log().empty());
}

TEST_F(ExtractionTest, BlankTargetMeansTheArchiveFolder) {
  // Both the empty and the all-space target are expected to land in the archive's own folder,
  // `work`. The archive is rewritten and work/sub removed on each pass, so the second pass cannot
  // pass on the first pass's file.
  for (const std::string blank : {"", "   "}) {
    SCOPED_TRACE("target '" + blank + "'");
    WriteArchive({Stored("sub\\x.txt", "x")});
    ExtractRequest request = Request();
    request.targetFolder = blank;
    ASSERT_TRUE(Extract(request)) << Log();
    EXPECT_EQ(ReadFile(work / "sub/x.txt"), "x");
    std::filesystem::remove_all(work / "sub");
  }
}

TEST_F(ExtractionTest, MissingTargetFolderIsCreated) {
  WriteArchive({Stored("x.txt", "x")});
  ExtractRequest request = Request();
  request.targetFolder = target / "new/deeper";
  ASSERT_TRUE(Extract(request)) << Log();
  EXPECT_EQ(ReadFile(target / "new/deeper/x.txt"), "x");
}

// With the fault plan set on CreateFolder, the new target folder cannot be made. The run must
// report only code 35, name that folder in the log, and leave nothing at all below the target.
TEST_F(ExtractionTest, TargetFolderThatCannotBeCreatedWritesNothing) {
  WriteArchive({Stored("x.txt", "x")});
  ExtractRequest request = Request();
  request.targetFolder = target / "new";
  FaultPlan plan(FileOp::CreateFolder, 1);
  EXPECT_FALSE(Extract(request));
  EXPECT_THAT(Codes(), ElementsAre(35));
  EXPECT_NE(Log().find(ShownPath(target / "new")), std::string::npos);
  EXPECT_THAT(TreeOf(target.path()), IsEmpty());
}

// Codes() is checked after each run and holds only 100 each time, so it reflects just the latest
// run. Neither refused run may write anything into the target.
TEST_F(ExtractionTest, RelativePathsAreRefused) {
  WriteArchive({Stored("x.txt", "x")});
  ExtractRequest relativeArchive = Request();
  relativeArchive.archivePath = "test.tvk";
  EXPECT_FALSE(Extract(relativeArchive));
  EXPECT_THAT(Codes(), ElementsAre(100));

  ExtractRequest relativeTarget = Request();
  relativeTarget.targetFolder = "out";
  EXPECT_FALSE(Extract(relativeTarget));
  EXPECT_THAT(Codes(), ElementsAre(100));
  EXPECT_THAT(TreeOf(target.path()), IsEmpty());
}

TEST_F(ExtractionTest, LoadFailureWritesNothing) {
  WriteFile(ArchivePath(), "not an archive at all");
  EXPECT_FALSE(Extract());
  EXPECT_THAT(Codes(), ElementsAre(53));
  EXPECT_THAT(TreeOf(target.path()), IsEmpty());
}

TEST_F(ExtractionTest, ReadOnlyArchiveExtracts) {
  WriteArchive({Stored("x.txt", "content")});
  ASSERT_TRUE(SetFileMode(ArchivePath(), 0444));
  ASSERT_TRUE(Extract()) << Log();
  EXPECT_EQ(ReadFile(target / "x.txt"), "content");
}

// Matching ignores case: "README.TXT" selects readme.txt and "sub\\deep.TXT" selects Sub\Deep.txt.
// A selected name that matches no entry ("nomatch") is not a failure.
TEST_F(ExtractionTest, SelectionComparesInUpperCaseAndSkipsTheRest) {
  WriteArchive({Stored("readme.txt", "r"), Stored("other.txt", "o"), Stored("Sub\\Deep.txt", "d")});
  ExtractRequest request = Request();
  request.selection = std::vector<std::string>{"README.TXT", "sub\\deep.TXT", "nomatch"};
  ReportLog sink;
  seams.progress = &sink;
  ASSERT_TRUE(Extract(request)) << Log();
  EXPECT_THAT(TreeOf(target.path()), ElementsAre("Sub/", "Sub/Deep.txt", "readme.txt"));
  // Skipped entries still advance the bar: 50 + i * 50 / 3 for each of the three.
  std::vector<int> entryPercents;
  // rfind(prefix, 0) == 0 is a starts-with test. The Decompressing title built with an empty
  // argument is the prefix shared by every per-entry report.
  for (const auto& [percent, text] : sink.reports) {
    if (text.rfind(TitleText(context, TitleCode::Decompressing, {""}), 0) == 0)
      entryPercents.push_back(percent);
  }
  // With i running 1..3, integer division gives 50 + 16 = 66, 50 + 33 = 83 and 50 + 50 = 100.
  // other.txt's skipped report is the 83.
  EXPECT_THAT(entryPercents, ElementsAre(66, 83, 100));
}

TEST_F(ExtractionTest, ExclusionsApplyOnlyWithoutSelection) {
  WriteArchive({Stored("keep.txt", "k"), Stored("drop.txt", "d")});
  ExtractRequest request = Request();
  request.exclusions = std::vector<std::string>{"DROP.TXT"};
  ASSERT_TRUE(Extract(request)) << Log();
  EXPECT_THAT(TreeOf(target.path()), ElementsAre("keep.txt"));

  std::filesystem::remove(target / "keep.txt");
  request.selection = std::vector<std::string>{"drop.txt"};
  ASSERT_TRUE(Extract(request)) << Log();
  EXPECT_THAT(TreeOf(target.path()), ElementsAre("drop.txt"));
}

TEST_F(ExtractionTest, NameWithQuestionMarkIsSkippedSilently) {
  WriteArchive({Stored("a?b.txt", "q"), Stored("fine.txt", "f")});
  ASSERT_TRUE(Extract()) << Log();
  EXPECT_THAT(TreeOf(target.path()), ElementsAre("fine.txt"));
  EXPECT_TRUE(Log().empty());
}

// For four entries, 50 + i * 50 / 4 gives 62 (62.5 truncated), 75, 87 and 100. The final
// DecompressionDone report repeats 100.
TEST_F(ExtractionTest, ProgressOfFourEntries) {
  WriteArchive({Stored("1", "1"), Stored("2", "2"), Stored("3", "3"), Stored("4", "4")});
  ReportLog sink;
  seams.progress = &sink;
  ASSERT_TRUE(Extract()) << Log();
  std::vector<std::pair<int, std::string>> tail(sink.reports.end() - 5, sink.reports.end());
  EXPECT_THAT(tail, ElementsAre(std::pair(62, TitleText(context, TitleCode::Decompressing, {"1"})),
                                std::pair(75, TitleText(context, TitleCode::Decompressing, {"2"})),
                                std::pair(87, TitleText(context, TitleCode::Decompressing, {"3"})),
                                std::pair(100, TitleText(context, TitleCode::Decompressing, {"4"})),
                                std::pair(100, TitleText(context, TitleCode::DecompressionDone))));
  // The load reported inside 0..50 first.
  for (std::size_t i = 0; i + 5 < sink.reports.size(); ++i) EXPECT_LE(sink.reports[i].first, 50);
}

// Flipping every bit of the block's first byte makes decoding fail. The last progress report then
// must not be the completion title.
TEST_F(ExtractionTest, FailedRunDoesNotReportCompletion) {
  StoredEntry damaged = Stored("x.txt", "abc");
  damaged.block[0] ^= 0xFF;
  WriteArchive({damaged});
  ReportLog sink;
  seams.progress = &sink;
  EXPECT_FALSE(Extract());
  ASSERT_FALSE(sink.reports.empty());
  EXPECT_NE(sink.reports.back().second, TitleText(context, TitleCode::DecompressionDone));
}

// ReportLog(3 + 2) is read here as stopping at its fifth report, which is the second entry's. Only
// entry "1" is on disk, and the run ends with 107.
TEST_F(ExtractionTest, InterruptStopsAndKeepsWrittenFiles) {
  WriteArchive({Stored("1", "1"), Stored("2", "2"), Stored("3", "3")});
  // One load report per entry, then the entry reports: stop at the second entry's report.
  ReportLog sink(3 + 2);
  seams.progress = &sink;
  EXPECT_FALSE(Extract());
  EXPECT_THAT(Codes(), ElementsAre(107));
  EXPECT_THAT(TreeOf(target.path()), ElementsAre("1"));
}

// Failures while decoding end the run; entries before stay on disk, nothing of the failing
// entry or after it is written.
struct DecodeFailureCase {
  // Only for readers. The instance names come from expectedCode.
  const char* label;
  // Also selects how bad.txt is damaged in the test body.
  int expectedCode;
};

class DecodeFailureTest : public ExtractFixture,
                          public ::testing::WithParamInterface<DecodeFailureCase> {};

// first.txt comes before the bad entry and after.txt after it. The tree must hold first.txt alone,
// which proves the run stops at the bad entry and writes nothing of it.
TEST_P(DecodeFailureTest, EndsTheRunAfterTheEntriesBefore) {
  const DecodeFailureCase& c = GetParam();
  StoredEntry bad = Stored("bad.txt", "some content here");
  ArchiveBuilder builder(context.dataOps);
  builder.Entry(Stored("first.txt", "1"));
  if (c.expectedCode == 39) {
    bad.block[1] ^= 0x01;
    builder.Entry(bad);
  } else if (c.expectedCode == 40) {
    bad.entry.originalSize += 1;  // digest still matches, length does not
    builder.Entry(bad);
  } else {  // 37: the block lies past the end of the file
    // Only the record is written, with no block behind it. Offset 1000 with 100 stored bytes
    // points past the end of this small file.
    bad.entry.storedSize = 100;
    bad.entry.dataOffset = 1000;
    builder.Record(bad.entry);
  }
  builder.Entry(Stored("after.txt", "2"));
  builder.WriteTo(ArchivePath());
  EXPECT_FALSE(Extract());
  EXPECT_THAT(Codes(), ElementsAre(c.expectedCode));
  EXPECT_THAT(TreeOf(target.path()), ElementsAre("first.txt"));
  if (c.expectedCode == 37) {
    EXPECT_NE(Log().find(ShownPath(ArchivePath())), std::string::npos);
  }
}

// The suffix of each instance name is its expected code, for example DecodeFailureTest/All/39.
INSTANTIATE_TEST_SUITE_P(All, DecodeFailureTest,
                         ::testing::Values(DecodeFailureCase{"damaged block", 39},
                                           DecodeFailureCase{"wrong length", 40},
                                           DecodeFailureCase{"past the end", 37}),
                         [](const auto& info) { return std::to_string(info.param.expectedCode); });

TEST_F(ExtractionTest, ArchiveTruncatedAfterLoadEndsWith37) {
  WriteArchive({Stored("1", "first"), Stored("2", "second")});
  class TruncatingSink : public ReportLog {
   public:
    explicit TruncatingSink(std::string path) : path_(std::move(path)) {}
    // The load reports stay within 0..50, so the first report above 50 belongs to the first entry.
    // done_ makes the 3-byte cut happen once, which leaves the second entry's data short.
    bool Report(int percent, const std::string& text) override {
      // Cut the data area while the first entry is being reported.
      if (percent > 50 && !done_) {
        done_ = true;
        std::filesystem::resize_file(path_, std::filesystem::file_size(path_) - 3);
      }
      return ReportLog::Report(percent, text);
    }

   private:
    std::string path_;
    bool done_ = false;
  } sink(ArchivePath());
  seams.progress = &sink;
  // A worker may have read the second entry before the cut, and then rightly extracts it: the
  // cut is seen for sure only when each entry is read after its own report.
  context.workerThreads = 1;
  EXPECT_FALSE(Extract());
  EXPECT_THAT(Codes(), ElementsAre(37));
}

// The password is asked for once, with the expected prompt and caption. plain.txt is written
// before the encrypted entry, while later.txt, which comes after it, never is.
TEST_F(ExtractionTest, WrongPasswordStopsAtFirstEncryptedEntry) {
  WriteArchive({Stored("plain.txt", "p"), Stored("secret.txt", "s3cret", "right"),
                Stored("later.txt", "l")});
  ScriptedPassword password(std::string("wrong"));
  seams.password = &password;
  EXPECT_FALSE(Extract());
  EXPECT_THAT(Codes(), ElementsAre(38));
  EXPECT_EQ(password.calls, 1);
  EXPECT_EQ(password.lastPrompt, TitleText(context, TitleCode::PasswordPrompt));
  EXPECT_EQ(password.lastCaption, TitleText(context, TitleCode::PasswordCaption));
  EXPECT_THAT(TreeOf(target.path()), ElementsAre("plain.txt"));
}

// A typed but empty password counts as a wrong one (38). Only a prompt with no answer gives 36.
TEST_F(ExtractionTest, EmptyTypedPasswordGives38) {
  WriteArchive({Stored("secret.txt", "s3cret", "right")});
  ScriptedPassword password(std::string(""));
  seams.password = &password;
  EXPECT_FALSE(Extract());
  EXPECT_THAT(Codes(), ElementsAre(38));
}

// The single answer is reused for both encrypted entries. c.txt is plain and needs no password.
TEST_F(ExtractionTest, PasswordIsAskedOnceAndUsedForEveryEncryptedEntry) {
  WriteArchive(
      {Stored("a.txt", "alpha", "pw"), Stored("b.txt", "beta", "pw"), Stored("c.txt", "gamma")});
  ScriptedPassword password(std::string("pw"));
  seams.password = &password;
  ASSERT_TRUE(Extract()) << Log();
  EXPECT_EQ(password.calls, 1);
  EXPECT_EQ(ReadFile(target / "a.txt"), "alpha");
  EXPECT_EQ(ReadFile(target / "b.txt"), "beta");
  EXPECT_EQ(ReadFile(target / "c.txt"), "gamma");
}

// The prompt would answer "other", which is wrong, so the call count of 0 shows the request's
// password was used.
TEST_F(ExtractionTest, GivenPasswordIsNotAskedFor) {
  WriteArchive({Stored("a.txt", "alpha", "pw")});
  ScriptedPassword password(std::string("other"));
  seams.password = &password;
  ExtractRequest request = Request();
  request.password = "pw";
  ASSERT_TRUE(Extract(request)) << Log();
  EXPECT_EQ(password.calls, 0);
  EXPECT_EQ(ReadFile(target / "a.txt"), "alpha");
}

// A prompt returning nullopt and a missing prompt seam must give the same result. plain.txt is
// removed between passes so the second tree check starts clean.
TEST_F(ExtractionTest, CancelledOrMissingPasswordPromptRecordsOnly36) {
  for (bool withPrompt : {true, false}) {
    SCOPED_TRACE(withPrompt ? "cancelled" : "no prompt");
    WriteArchive(
        {Stored("plain.txt", "p"), Stored("secret.txt", "s", "pw"), Stored("later.txt", "l")});
    ScriptedPassword password(std::nullopt);
    seams.password = withPrompt ? &password : nullptr;
    EXPECT_FALSE(Extract());
    EXPECT_THAT(Codes(), ElementsAre(36));
    EXPECT_THAT(TreeOf(target.path()), ElementsAre("plain.txt"));
    std::filesystem::remove(target / "plain.txt");
  }
}

// Even with "yes to all", the read-only file (0444) is refused with 41 and keeps "old". The run
// carries on to next.txt, yet Extract returns false because the outcome is not Done.
TEST_F(ExtractionTest, ReadOnlyExistingFileIsRefusedAndTheRunGoesOn) {
  WriteArchive({Stored("locked.txt", "new"), Stored("next.txt", "n")});
  WriteFile(target / "locked.txt", "old");
  ASSERT_TRUE(SetFileMode(target / "locked.txt", 0444));
  ScriptedQuestion question({{AnswerYesToAll, ""}});
  seams.overwrite = &question;
  EXPECT_FALSE(Extract());
  EXPECT_THAT(Codes(), ElementsAre(41));
  EXPECT_NE(Log().find(ShownPath(target / "locked.txt")), std::string::npos);
  EXPECT_EQ(ReadFile(target / "locked.txt"), "old");
  EXPECT_EQ(ReadFile(target / "next.txt"), "n");
  EXPECT_THAT(TreeOf(target.path()), ElementsAre("locked.txt", "next.txt"));
}

// The 100000-byte content makes sure the Write operation is reached, and ENOSPC is the error
// number it fails with. The tree must then hold next.txt alone, with no partial full.txt and no
// leftover file of any other name.
TEST_F(ExtractionTest, WriteFaultLeavesNoPartialFile) {
  const std::string big(100000, 'z');
  WriteArchive({Stored("full.txt", big), Stored("next.txt", "n")});
  FaultPlan::Options options;
  options.errorNumber = ENOSPC;
  FaultPlan plan(FileOp::Write, 1, options);
  EXPECT_FALSE(Extract());
  EXPECT_TRUE(plan.fired());
  EXPECT_THAT(Codes(), ElementsAre(41));
  EXPECT_THAT(TreeOf(target.path()), ElementsAre("next.txt"));
}

TEST_F(ExtractionTest, FailedReplacementKeepsTheOldFile) {
  WriteArchive({Stored("x.txt", "new content")});
  WriteFile(target / "x.txt", "old content");
  ScriptedQuestion question({{AnswerYes, ""}});
  seams.overwrite = &question;
  // Each pass faults a different step of the replacement. question is reassigned on every pass
  // because the previous run used up its one scripted answer.
  for (FileOp op : {FileOp::Write, FileOp::Rename, FileOp::CreateTemp}) {
    FaultPlan plan(op, 1);
    question = ScriptedQuestion({{AnswerYes, ""}});
    EXPECT_FALSE(Extract());
    EXPECT_TRUE(plan.fired());
    EXPECT_THAT(Codes(), ElementsAre(41));
    EXPECT_EQ(ReadFile(target / "x.txt"), "old content");
    EXPECT_THAT(TreeOf(target.path()), ElementsAre("x.txt"));
  }
}

// Failing to make d gives 35 naming d. Writing d/x.txt into it then fails with 41 naming the file,
// and y.txt is still extracted.
TEST_F(ExtractionTest, SubFolderFailureReports35ThenTheWriteFails) {
  WriteArchive({Stored("d\\x.txt", "x"), Stored("y.txt", "y")});
  FaultPlan plan(FileOp::CreateFolder, 1);
  EXPECT_FALSE(Extract());
  EXPECT_THAT(Codes(), ElementsAre(35, 41));
  EXPECT_NE(Log().find(ShownPath(target / "d")), std::string::npos);
  EXPECT_NE(Log().find(ShownPath(target / "d/x.txt")), std::string::npos);
  EXPECT_THAT(TreeOf(target.path()), ElementsAre("y.txt"));
}

// A failed time update records 31 but keeps the written file, and the later entry is still
// extracted.
TEST_F(ExtractionTest, TimeThatCannotBeSetGives31AndKeepsTheFile) {
  WriteArchive({Stored("x.txt", "x"), Stored("y.txt", "y")});
  FaultPlan plan(FileOp::SetTime, 1);
  EXPECT_FALSE(Extract());
  EXPECT_THAT(Codes(), ElementsAre(31));
  EXPECT_EQ(ReadFile(target / "x.txt"), "x");
  EXPECT_EQ(ReadFile(target / "y.txt"), "y");
}

// UTC0 makes the stored time read as UTC, so 1078470489 is expected. Hidden and System without
// ReadOnly must leave the owner's write bit set.
TEST_F(ExtractionTest, ReadOnlyFlagRemovesWriteBitsAndKeepsTheTime) {
  ScopedEnv zone("TZ", "UTC0");
  WriteArchive({Stored("ro.txt", "r", "", EntryFlags::ReadOnly | EntryFlags::Archive),
                Stored("rw.txt", "w", "", EntryFlags::Hidden | EntryFlags::System)});
  ASSERT_TRUE(Extract()) << Log();
  EXPECT_EQ(FileMode(target / "ro.txt") & 0222, 0u);
  EXPECT_EQ(ModifiedUnix(target / "ro.txt"), 1078470489);  // 2004-03-05 07:08:09 UTC
  EXPECT_TRUE(OwnerWritable(target / "rw.txt"));
}

// The replaced file must keep the old file's mode 0754 rather than take a default one.
TEST_F(ExtractionTest, OverwrittenFileKeepsItsPermissionBits) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no permission bits beyond read-only";
#endif
  WriteArchive({Stored("x.sh", "new")});
  WriteFile(target / "x.sh", "old");
  ASSERT_TRUE(SetFileMode(target / "x.sh", 0754));
  ScriptedQuestion question({{AnswerYes, ""}});
  seams.overwrite = &question;
  ASSERT_TRUE(Extract()) << Log();
  EXPECT_EQ(FileMode(target / "x.sh"), 0754u);
  EXPECT_EQ(ReadFile(target / "x.sh"), "new");
}

// With askBeforeOverwrite false, the empty script is never consulted and the existing file is
// replaced.
TEST_F(ExtractionTest, NoAskOverwritesWithoutAQuestion) {
  WriteArchive({Stored("x.txt", "new")});
  WriteFile(target / "x.txt", "old");
  ScriptedQuestion question({});
  seams.overwrite = &question;
  ExtractRequest request = Request();
  request.askBeforeOverwrite = false;
  ASSERT_TRUE(Extract(request)) << Log();
  EXPECT_TRUE(question.asked.empty());
  EXPECT_EQ(ReadFile(target / "x.txt"), "new");
}

// With no overwrite seam set, the existing x.txt keeps "old" and the run still counts as
// successful.
TEST_F(ExtractionTest, NoQuestionSeamKeepsExistingFiles) {
  WriteArchive({Stored("x.txt", "new"), Stored("y.txt", "y")});
  WriteFile(target / "x.txt", "old");
  ASSERT_TRUE(Extract()) << Log();
  EXPECT_EQ(ReadFile(target / "x.txt"), "old");
  EXPECT_EQ(ReadFile(target / "y.txt"), "y");
}

TEST_F(ExtractionTest, RequestIsCopied) {
  // The caller's record may be emptied while the run reports progress; the run goes on with
  // its own copy.
  WriteArchive({Stored("1", "1"), Stored("2", "2")});
  ExtractRequest request = Request();
  // Every report resets the caller's request to a default one, which empties its paths.
  class ClearingSink : public ReportLog {
   public:
    explicit ClearingSink(ExtractRequest* r) : request_(r) {}
    bool Report(int percent, const std::string& text) override {
      *request_ = ExtractRequest();
      return ReportLog::Report(percent, text);
    }

   private:
    ExtractRequest* request_;
  } sink(&request);
  seams.progress = &sink;
  // ExtractEntries is called directly on the local request, which the sink clears, instead of on a
  // copy made by Extract().
  ASSERT_TRUE(Note(ExtractEntries(context, request, seams))) << Log();
  EXPECT_THAT(TreeOf(target.path()), ElementsAre("1", "2"));
}

}  // namespace
}  // namespace tovask::testing
