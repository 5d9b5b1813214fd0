/*
 * Drives RunPendingOperation end to end against real archives from the EditsTest fixture.
 * WindowRecorder stands in for the progress window, so each test can check which seams the
 * dispatcher touched: error boxes, button captions and window closes. Each test fills a
 * PendingOperation and runs it against context_. It then checks request.succeeded, the returned
 * Outcome, the recorder's lists, context_.currentArchivePath and what ended up on disk. The
 * parameterized suite covers five kinds; the other tests cover interruption through a
 * RecordingSink, failures, conversion, an unknown kind, and ResetPendingOperation during and
 * between runs.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "operations/edits_fixture.h"
#include "platform/files.h"
#include "support/recording_sink.h"
#include "support/run_process.h"

namespace tovask::testing {
namespace {

using Names = std::vector<std::string>;

// What the progress window would have shown: captions set, closes, error boxes.
struct WindowRecorder : ErrorDisplay {
  // Keeps each box as a (text, title) pair, so tests can check the title apart from the log text.
  void ShowError(const std::string& text, const std::string& title) override {
    errors.emplace_back(text, title);
  }
  // The callbacks capture this, so the recorder must outlive the seams it returns. The sink is
  // null unless a test passes a RecordingSink.
  DispatchSeams Seams(ProgressSink* sink = nullptr) {
    DispatchSeams seams;
    seams.operation.progress = sink;
    seams.errors = this;
    seams.setButtonCaption = [this](const std::string& caption) { captions.push_back(caption); };
    seams.closeWindow = [this] { ++closes; };
    return seams;
  }
  // Filled in call order and compared as a whole vector, so one extra caption fails the check.
  std::vector<std::string> captions;
  std::vector<std::pair<std::string, std::string>> errors;
  // Counts closeWindow calls; it says nothing about whether a window is open.
  int closes = 0;
};

class DispatcherTest : public EditsTest {
 protected:
  // Every test gets two source files with distinct contents under src, used as the items to
  // compress or add.
  DispatcherTest() {
    WriteFile(dir_ / "src/one.txt", "first file");
    WriteFile(dir_ / "src/two.txt", "second file");
  }
  // Full path of a source file; only one.txt and two.txt are written, so other names such as
  // does-not-exist.txt stay absent.
  std::string Source(const std::string& name) { return dir_ / ("src/" + name); }
  // Extraction target; the fixture does not create it.
  std::string Target() { return dir_ / "out"; }

  // Looped tests reassign it with WindowRecorder{}, so each case starts with empty lists and a
  // zero close count.
  WindowRecorder window_;
};

// The five kinds, each checked by what it leaves on disk.
struct KindCase {
  // Used only as the test name suffix in INSTANTIATE_TEST_SUITE_P.
  const char* label;
  std::string kind;
  bool closeWhenDone;
};

class DispatchKindTest : public DispatcherTest, public ::testing::WithParamInterface<KindCase> {};

// Builds an archive of a.txt and b.txt and fills only the request fields the kind uses. It checks
// the effects shared by every success, then the disk state of that kind.
TEST_P(DispatchKindTest, RunsTheOperationOfTheKind) {
  const KindCase& c = GetParam();
  MakeArchive({{"a.txt", "alpha", ""}, {"b.txt", "bravo", ""}});
  const std::string created = dir_ / "work/new.tvk";

  PendingOperation request;
  request.kind = c.kind;
  request.closeWhenDone = c.closeWhenDone;
  request.archivePath = archive_;
  // Compress writes a new archive at created instead of into archive_, so its contents are read
  // back from that path.
  if (c.kind == kKindCompress) {
    request.archivePath = created;
    request.items = {Source("one.txt"), Source("two.txt")};
  } else if (c.kind == kKindAdd) {
    request.items = {Source("one.txt")};
  } else if (c.kind == kKindExtractAll) {
    request.targetFolder = Target();
  } else if (c.kind == kKindExtractSelected) {
    request.targetFolder = Target();
    // Upper-case B.TXT must select the entry b.txt, so selected names match without regard to
    // case; a.txt must stay unextracted.
    request.items = {"B.TXT"};
  } else if (c.kind == kKindDelete) {
    request.items = {"a.txt"};
  }
  // Points at another archive, so the later check proves that a successful run makes
  // request.archivePath the current archive.
  context_.currentArchivePath = "/elsewhere.tvk";

  const std::optional<Outcome> outcome = RunPendingOperation(context_, request, window_.Seams());
  // ASSERT ends the case on failure; the message prints the outcome's log, or notes that the
  // optional came back empty.
  ASSERT_TRUE(request.succeeded) << (outcome ? outcome->LogText(context_) : "no operation");
  EXPECT_TRUE(window_.errors.empty());
  EXPECT_EQ(window_.captions, Names{"完成"});
  EXPECT_EQ(window_.closes, c.closeWhenDone ? 1 : 0);
  // closeWhenDone is false after every successful run, so a true flag is used once and then
  // cleared.
  EXPECT_FALSE(request.closeWhenDone);
  EXPECT_EQ(context_.currentArchivePath, request.archivePath);

  if (c.kind == kKindCompress) {
    EXPECT_EQ(Paths(created), (Names{"one.txt", "two.txt"}));
  } else if (c.kind == kKindAdd) {
    // Paths() with no argument lists archive_; one.txt follows the two existing entries.
    EXPECT_EQ(Paths(), (Names{"a.txt", "b.txt", "one.txt"}));
  } else if (c.kind == kKindExtractAll) {
    EXPECT_EQ(ReadFile(Target() + "/a.txt"), "alpha");
    EXPECT_EQ(ReadFile(Target() + "/b.txt"), "bravo");
  } else if (c.kind == kKindExtractSelected) {
    EXPECT_FALSE(platform::PathExists(Target() + "/a.txt"));
    EXPECT_EQ(ReadFile(Target() + "/b.txt"), "bravo");
  } else if (c.kind == kKindDelete) {
    EXPECT_EQ(Paths(), Names{"b.txt"});
  }
}

// Each label becomes the test name, so it must be a valid identifier and must not repeat.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DispatchKindTest,
    ::testing::Values(KindCase{"compress_stays_open", std::string(kKindCompress), false},
                      KindCase{"extract_all_stays_open", std::string(kKindExtractAll), false},
                      KindCase{"add_closes", std::string(kKindAdd), true},
                      KindCase{"extract_selected_closes", std::string(kKindExtractSelected), true},
                      KindCase{"delete_closes", std::string(kKindDelete), true}),
    [](const auto& info) { return std::string(info.param.label); });

// "中断" pressed at a report: the run stops there with the archive as it was, the window's sink
// is asked nothing more, and the dispatcher touches no other seam (no box, caption or close).
TEST_F(DispatcherTest, InterruptStopsTheRunAndCallsNoSeamAfterIt) {
  // Extract-selected and convert are left out. Each kind here must report at least three times for
  // these inputs, because the case interrupting at report 3 relies on it.
  for (const std::string_view kindName : {kKindAdd, kKindDelete, kKindExtractAll, kKindCompress}) {
    const std::string kind(kindName);
    // Interrupting at the first report and at a later one shows that no partial work survives
    // either way.
    for (const int at : {1, 3}) {
      SCOPED_TRACE(kind + " interrupted at report " + std::to_string(at));
      MakeArchive({{"a.txt", "alpha", ""}, {"b.txt", "bravo", ""}});
      // Raw archive bytes, compared after the run to prove nothing was written back.
      const std::string before = FileText(archive_);
      PendingOperation request;
      request.kind = kind;
      request.archivePath = archive_;
      // closeWhenDone is true, yet closes must stay zero: an interrupt skips the close seam.
      request.closeWhenDone = true;
      // Delete takes an entry name and the other kinds take a source path. targetFolder is set for
      // every kind so extract-all has a destination.
      request.items = kind == kKindDelete ? Names{"a.txt"} : Names{Source("one.txt")};
      request.targetFolder = Target();
      RecordingSink sink;
      sink.InterruptAtReport(at);
      window_ = WindowRecorder{};
      const std::optional<Outcome> outcome =
          RunPendingOperation(context_, request, window_.Seams(&sink));

      // The sink saw exactly at reports, so it was asked nothing after the interrupting one.
      EXPECT_EQ(sink.records().size(), static_cast<std::size_t>(at));
      ASSERT_TRUE(outcome);
      EXPECT_EQ(outcome->kind, OutcomeKind::Interrupted);
      EXPECT_EQ(outcome->messages, (std::vector<Message>{{ErrorCode::Interrupted, {}}}));
      // Code 107 followed by its message text.
      EXPECT_EQ(outcome->LogText(context_), "107:操作被中断！");
      EXPECT_FALSE(request.succeeded);
      EXPECT_TRUE(window_.errors.empty());
      EXPECT_TRUE(window_.captions.empty());
      EXPECT_EQ(window_.closes, 0);
      EXPECT_EQ(FileText(archive_), before);
      // Only a.tvk remains in the work folder, so no temporary or new archive is left behind.
      EXPECT_EQ(WorkFolderNames(), Names{"a.tvk"});
      EXPECT_FALSE(platform::PathExists(Target() + "/a.txt"));
    }
  }
}

// Deletes from an archive that does not exist; succeeded is preset to true so the check shows that
// the run sets it false.
TEST_F(DispatcherTest, FailureShowsTheLogTitledErrorAndAlwaysCloses) {
  PendingOperation request;
  request.kind = std::string(kKindDelete);
  request.archivePath = dir_ / "work/missing.tvk";
  request.items = {"a.txt"};
  request.closeWhenDone = false;
  request.succeeded = true;  // from an earlier run
  context_.currentArchivePath = "/current.tvk";

  const std::optional<Outcome> outcome = RunPendingOperation(context_, request, window_.Seams());
  EXPECT_FALSE(request.succeeded);
  ASSERT_EQ(window_.errors.size(), 1u);
  EXPECT_EQ(window_.errors[0].second, "错误");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(window_.errors[0].first, outcome->LogText(context_));
  // The box text must start with code 2.
  EXPECT_EQ(window_.errors[0].first.substr(0, 2), "2:") << window_.errors[0].first;
  EXPECT_TRUE(window_.captions.empty());
  // Closes even though closeWhenDone was false: a failure closes the window regardless of the
  // flag.
  EXPECT_EQ(window_.closes, 1);
  EXPECT_FALSE(request.closeWhenDone);
  // A failed run leaves the current archive path unchanged.
  EXPECT_EQ(context_.currentArchivePath, "/current.tvk");
}

// Compressing a missing source fails with one box.
TEST_F(DispatcherTest, FailedNewArchiveKeepsTheCurrentArchive) {
  PendingOperation request;
  request.kind = std::string(kKindCompress);
  request.archivePath = dir_ / "work/new.tvk";
  request.items = {Source("does-not-exist.txt")};
  context_.currentArchivePath = "/current.tvk";
  (void)RunPendingOperation(context_, request, window_.Seams());
  EXPECT_FALSE(request.succeeded);
  EXPECT_EQ(window_.errors.size(), 1u);
  EXPECT_EQ(context_.currentArchivePath, "/current.tvk");
  // Nothing is left at the new archive path after the failure.
  EXPECT_FALSE(platform::PathExists(request.archivePath));
}

// Convert: the new archive becomes the current one whenever it was written; a link passed over
// (118, 120) is told in a box (a notice, which this recorder takes as its one box) and the run
// succeeds; a Tvk archive as the source fails, writes nothing and keeps the current one.
TEST_F(DispatcherTest, ConvertMakesTheWrittenArchiveCurrent) {
  WriteFile(dir_ / "zipped/a.txt", "alpha");
  // A relative symbolic link to a.txt; the -y flag passed to zip stores it as a link instead of
  // following it.
  ASSERT_EQ(::symlink("a.txt", (dir_ / "zipped/link").c_str()), 0);
  MakeArchive({{"x.txt", "x", ""}});
  const struct {
    const char* label;
    std::vector<std::string> zipped;  // "" for the Tvk archive as the source
    bool succeeded;
    const char* log;  // the first code of the box's text
    bool written;
  } cases[] = {{"plain", {"a.txt"}, true, "", true},
               {"with_a_link", {"a.txt", "link"}, true, "118:", true},
               {"tvk_source", {}, false, "126:", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // An empty zipped list keeps archive_ as the source, which is the Tvk case.
    std::string source = archive_;
    if (!c.zipped.empty()) {
      // Each case zips into its own file named after its label.
      source = dir_ / (std::string(c.label) + ".zip");
      std::vector<std::string> args = {"-q", "-y", source};
      args.insert(args.end(), c.zipped.begin(), c.zipped.end());
      ProcessOptions options;
      options.workingDirectory = dir_ / "zipped";
      // zip runs inside the zipped folder, so the entries are named a.txt and link with no folder
      // prefix.
      ASSERT_EQ(RunProcess("/usr/bin/zip", args, options).exitCode, 0);
    }
    PendingOperation request;
    request.kind = std::string(kKindConvert);
    request.archivePath = dir_ / (std::string(c.label) + ".tvk");
    request.items = {source};
    request.closeWhenDone = true;
    // The source is current before the run, so the later check shows whether the current archive
    // moved to the new one.
    context_.currentArchivePath = source;
    window_ = WindowRecorder{};
    const std::optional<Outcome> outcome = RunPendingOperation(context_, request, window_.Seams());
    ASSERT_TRUE(outcome);
    EXPECT_EQ(request.succeeded, c.succeeded) << outcome->LogText(context_);
    // Every case closes the window, whether it succeeds or fails.
    EXPECT_EQ(window_.closes, 1);
    if (*c.log == '\0') {
      EXPECT_TRUE(window_.errors.empty());
    } else {
      ASSERT_EQ(window_.errors.size(), 1u);
      // rfind at position 0 only tests whether the text starts with the expected code.
      EXPECT_EQ(window_.errors[0].first.rfind(c.log, 0), 0u) << window_.errors[0].first;
    }
    EXPECT_EQ(platform::PathExists(request.archivePath), c.written);
    EXPECT_EQ(context_.currentArchivePath, c.written ? request.archivePath : source);
    if (c.written) {
      // Only a.txt lands in the converted archive; in with_a_link the link is skipped, as the 118
      // notice reports.
      EXPECT_EQ(Paths(request.archivePath), Names{"a.txt"});
    }
  }
}

// A kind with a trailing space matches no known kind. The run then does nothing: no file, caption,
// box or close.
TEST_F(DispatcherTest, UnknownKindDoesNothing) {
  PendingOperation request;
  request.kind = "压缩文件 ";  // compared exactly
  request.archivePath = dir_ / "work/new.tvk";
  request.items = {Source("one.txt")};
  request.closeWhenDone = true;
  (void)RunPendingOperation(context_, request, window_.Seams());
  EXPECT_FALSE(platform::PathExists(request.archivePath));
  EXPECT_TRUE(window_.captions.empty());
  EXPECT_TRUE(window_.errors.empty());
  EXPECT_EQ(window_.closes, 0);
}

TEST_F(DispatcherTest, TheOperationWorksOnCopiesWhenTheRequestIsResetDuringTheRun) {
  MakeArchive({{"a.txt", "alpha", ""}, {"b.txt", "bravo", ""}});
  PendingOperation request;
  request.kind = std::string(kKindDelete);
  request.archivePath = archive_;
  request.items = {"a.txt"};
  request.closeWhenDone = true;
  RecordingSink sink;
  // The user presses the button while the operation runs: the window is destroyed and the
  // request emptied.
  sink.onReport = [&](int number, const RecordingSink::Record&) {
    // Resets at the first report only; later reports leave the emptied request alone.
    if (number == 1) ResetPendingOperation(request);
  };
  const std::optional<Outcome> outcome =
      RunPendingOperation(context_, request, window_.Seams(&sink));
  // The run still succeeds and deletes a.txt, so the operation uses values taken before the reset.
  // succeeded is written afterwards, and a reset keeps it anyway.
  EXPECT_TRUE(request.succeeded) << (outcome ? outcome->LogText(context_) : "no operation");
  EXPECT_EQ(Paths(), Names{"b.txt"});
  // The current archive is the path from before the reset, not the emptied one.
  EXPECT_EQ(context_.currentArchivePath, archive_);
  // The reset stays visible afterwards; the dispatcher does not restore the request.
  EXPECT_EQ(request.kind, "");
}

TEST_F(DispatcherTest, ResetEmptiesEveryFieldButSucceeded) {
  // Aggregate initialization: kind, archivePath, targetFolder, items, two true flags
  // (closeWhenDone and succeeded), then password.
  PendingOperation request{
      std::string(kKindExtractSelected), "/a.tvk", "/out", {"x", "y"}, true, true, "pw"};
  ResetPendingOperation(request);
  EXPECT_EQ(request.kind, "");
  EXPECT_EQ(request.archivePath, "");
  EXPECT_EQ(request.targetFolder, "");
  EXPECT_TRUE(request.items.empty());
  EXPECT_FALSE(request.closeWhenDone);
  EXPECT_EQ(request.password, "");
  EXPECT_TRUE(request.succeeded);
  // Set false and reset again, to show that reset keeps succeeded as it is instead of forcing a
  // value.
  request.succeeded = false;
  ResetPendingOperation(request);
  EXPECT_FALSE(request.succeeded);
}

// Compresses with a password, resets, then adds. The added entry must be unencrypted, which shows
// the password was cleared by the reset.
TEST_F(DispatcherTest, ASecondRequestAfterAResetRunsWithoutTheOldPassword) {
  PendingOperation request;
  request.kind = std::string(kKindCompress);
  request.archivePath = archive_;
  request.items = {Source("one.txt")};
  request.password = "secret";
  const std::optional<Outcome> outcome = RunPendingOperation(context_, request, window_.Seams());
  ASSERT_TRUE(request.succeeded) << (outcome ? outcome->LogText(context_) : "no operation");
  ResetPendingOperation(request);

  request.kind = std::string(kKindAdd);
  request.archivePath = archive_;
  request.items = {Source("two.txt")};
  const std::optional<Outcome> added = RunPendingOperation(context_, request, window_.Seams());
  ASSERT_TRUE(request.succeeded) << (added ? added->LogText(context_) : "no operation");
  // Loaded with blocks so entry flags can be checked and content decoded.
  const ArchiveIndex index = Load(LoadMode::WithBlocks);
  ASSERT_EQ(Column(index, &ArchiveEntry::path), (Names{"one.txt", "two.txt"}));
  EXPECT_NE(index.entries[0].flags & EntryFlags::Encrypted, 0);
  EXPECT_EQ(index.entries[1].flags & EntryFlags::Encrypted, 0);
  // The first entry still decodes with the first run's password.
  EXPECT_EQ(DecodedContent(index, 0, "secret"), "first file");
}

}  // namespace
}  // namespace tovask::testing
