/*
 * Runs CompressAndAdd end to end through the CompressTest fixture. Each test makes source files
 * under a temporary folder and runs the operation with a CompressRequest (sources, archive path,
 * password and new-archive flag, plus an optional level and streamedSize) and a RecordingSink. It
 * then checks the noted codes and log, the percent and title of every report, and the archive as
 * read back through LoadArchiveIndex and DecodeDataBlock in a second context. Fault plans and a
 * platform fault hook make opens, reads, writes and folder creation fail, or change a file during
 * the run; the sink interrupts at a chosen report or folder event. Across these failures the tests
 * require that an existing archive stays byte for byte and that no leftover file appears in the
 * output folder. Reports fall into bands: 1 at the start, 5 to 55 over the files, 55 to 75 over
 * entries loaded in add mode, 75 to 99 over the writer's two passes, and 100 at the end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "archive/format.h"
#include "archive/reader.h"
#include "core/app_context.h"
#include "core/messages.h"
#include "core/startup.h"
#include "operations/collect_test_helpers.h"
#include "operations/compress_add.h"
#include "platform/file_handle.h"
#include "platform/files.h"
#include "support/fault_plan.h"
#include "support/recording_sink.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#ifndef _WIN32
#include "support/run_process.h"
#endif

namespace tovask {
namespace {

namespace fs = std::filesystem;
using platform::FileOp;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FaultPlan;
using testing::HookGuard;
using ::testing::IsEmpty;
using testing::NotedMessages;
using testing::ReadFile;
using testing::RecordingSink;
using testing::TempDir;
using testing::WriteFile;

// One entry as read back from an archive, its content decoded and checked.
struct Stored {
  // The index entry as loaded: path, flags, sizes, time, digest text and, with
  // LoadMode::WithBlocks, the stored block bytes.
  ArchiveEntry entry;
  std::string content;  // decoded with the given password
  // True when the digest of the decoded bytes equals the entry's digest text; a wrong password
  // shows up here as false, not as a load failure.
  bool digestMatches = false;
};

// context_ is the context every run under test uses; tmp_ holds sources and out_ only archives, so
// listing out_ shows any stray file a run leaves.
class CompressTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture per test, so a test that changes workerThreads or blockMemoryBudget
  // changes them for itself only.
  void SetUp() override { StartUp(context_, runDir_.path()); }

  // Returns the absolute path, the form CompressAndAdd accepts for a source; a relative source is
  // refused with 100 in RefusedRunsWriteNothing.
  std::string Make(const std::string& relative, const std::string& content) {
    const std::string path = tmp_ / relative;
    WriteFile(path, content);
    return path;
  }

  // Every entry of the archive, decoded with password; empty when it does not load.
  std::vector<Stored> ReadBack(const std::string& archive, const std::string& password = "") {
    // A second context does the reading, so loading the archive adds nothing to what is noted for
    // context_.
    AppContext reader;
    StartUp(reader, runDir_.path());
    ArchiveIndex index;
    LoadOptions options;
    // WithBlocks keeps each entry's stored bytes so they can be decoded below.
    options.mode = LoadMode::WithBlocks;
    std::vector<Stored> out;
    // On a load failure the test gets a non-fatal failure with the reader's log and an empty
    // result, so the caller's size assertion fails too.
    if (const Status loaded = LoadArchiveIndex(reader, index, archive, options); !loaded) {
      ADD_FAILURE() << "archive does not load: " << LogText(reader, loaded.messages());
      return out;
    }
    for (std::size_t i = 0; i < index.size(); ++i) {
      Stored s;
      s.entry = index.entries[i];
      // Decodes according to the entry's own flags, given the password and the expected original
      // size.
      const Bytes content = DecodeDataBlock(reader.dataOps, index.entries[i].block.bytes(),
                                            s.entry.flags, password, s.entry.originalSize);
      s.content = ToText(content);
      s.digestMatches = reader.dataOps.Digest(content) == s.entry.md5Text;
      out.push_back(std::move(s));
    }
    return out;
  }

  // Entry paths in archive order, so a whole stored order can be checked in one assertion.
  static std::vector<std::string> Paths(const std::vector<Stored>& stored) {
    std::vector<std::string> paths;
    for (const Stored& s : stored) paths.push_back(s.entry.path);
    return paths;
  }

  // Names in a folder (to see that no temporary file was left).
  static std::vector<std::string> FolderNames(const std::string& folder) {
    // A folder that cannot be listed reads as empty, so a missing subfolder counts as no
    // leftovers.
    return platform::ListFolder(folder).value_or(std::vector<std::string>{});
  }

  // What the run a test just made recorded (noted_messages.h).
  bool Note(const Outcome& outcome) { return noted_.Note(outcome); }
  // Codes and log of the run last passed to Note; tests read them right after the run they check.
  [[nodiscard]] std::vector<int> Codes() const { return noted_.Codes(); }
  [[nodiscard]] std::string Log() const { return noted_.Log(); }

  TempDir runDir_;
  TempDir tmp_;  // sources
  TempDir out_;  // archives
  AppContext context_;
  // Declared after context_ so it is built from an already constructed context; placed above it,
  // it would bind to an object not yet built.
  NotedMessages noted_{context_};
};

// Ten files give 32 reports: 1 at the start, one per file, ten for each of the writer's two
// passes, then 100.
TEST_F(CompressTest, TenFileNewArchiveReportsExactly) {
  std::vector<std::string> paths;
  for (int i = 0; i < 10; ++i) {
    // File i holds 100 + i copies of the letter 'a' + i, so each entry has its own size and
    // content.
    paths.push_back(Make("T/f" + std::to_string(i) + ".txt", std::string(100 + i, 'a' + i)));
  }
  RecordingSink sink;
  const std::string archive = out_ / "ten.tvk";
  // The source is folder T itself, without a trailing separator, so entries keep T as a prefix;
  // empty password, new archive.
  ASSERT_TRUE(Note(CompressAndAdd(context_, {{tmp_ / "T"}, archive, "", true}, {&sink}))) << Log();
  EXPECT_TRUE(Log().empty());

  // File i reports i * 50 / 10 + 5, so 10 to 55 by fives. Writer step i of 10 reports i * 25 / 20
  // + 75 (i = 4: 100 / 20 + 75 = 80), and the writing pass adds 12, giving 88 to 99.
  EXPECT_THAT(sink.Percents(),
              ElementsAreArray({1,  10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 76, 77, 78, 80, 81,
                                82, 83, 85, 86, 87, 88, 89, 90, 92, 93, 94, 95, 97, 98, 99, 100}));
  // Expected titles in arrival order: one preparing title, a Compressing title per file with its
  // path and count, PreparingWrite and WritingData with counts, then CompressionDone.
  std::vector<std::string> texts = {TitleText(context_, TitleCode::PreparingCompression)};
  for (int i = 1; i <= 10; ++i) {
    texts.push_back(
        TitleText(context_, TitleCode::Compressing, {paths[i - 1], std::to_string(i) + "/10"}));
  }
  for (TitleCode title : {TitleCode::PreparingWrite, TitleCode::WritingData}) {
    for (int i = 1; i <= 10; ++i) {
      texts.push_back(TitleText(context_, title, {std::to_string(i) + "/10"}));
    }
  }
  texts.push_back(TitleText(context_, TitleCode::CompressionDone));
  ASSERT_EQ(sink.records().size(), texts.size());
  for (std::size_t k = 0; k < texts.size(); ++k) {
    EXPECT_EQ(sink.records()[k].text, texts[k]) << "report " << k + 1;
  }
  // Pins one rendered title to a literal, so the catalogue text, the path and the bracketed count
  // are checked and not only that TitleText agrees with itself.
  EXPECT_EQ(texts[1], "正在压缩: " + paths[0] + " [1/10]");  // the catalogue's form

  const auto stored = ReadBack(archive);
  ASSERT_EQ(stored.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    // Entries keep the source folder's name and use a backslash separator on every platform.
    EXPECT_EQ(stored[i].entry.path, "T\\f" + std::to_string(i) + ".txt");
    EXPECT_EQ(stored[i].content, std::string(100 + i, 'a' + i));
    EXPECT_TRUE(stored[i].digestMatches);
  }
}

// For 50 files, file i reports i * 50 / 50 + 5 = i + 5; in integers file 29 gives 34.
TEST_F(CompressTest, FilePercentsAreComputedInIntegers) {
  // 29 of 50 files: in floating point 29 / 50 * 50 comes out one short.
  std::vector<std::string> sources;
  for (int i = 0; i < 50; ++i) sources.push_back(Make("n/" + std::to_string(i), "x"));
  RecordingSink sink;
  ASSERT_TRUE(Note(CompressAndAdd(context_, {sources, out_ / "fifty.tvk", "", true}, {&sink})));
  ASSERT_GE(sink.records().size(), 51u);
  // Record 0 is the start report, so records[i] belongs to file i.
  for (int i = 1; i <= 50; ++i) EXPECT_EQ(sink.records()[i].percent, i + 5);
  // Three files: 21, 38, 55.
  RecordingSink three;
  ASSERT_TRUE(Note(CompressAndAdd(
      context_, {{sources[0], sources[1], sources[2]}, out_ / "3.tvk", "", true}, {&three})));
  // Three files: 1 * 50 / 3 + 5 = 16 + 5 = 21, 2 * 50 / 3 + 5 = 33 + 5 = 38, 3 * 50 / 3 + 5 = 55.
  EXPECT_EQ(three.records()[1].percent, 21);
  EXPECT_EQ(three.records()[2].percent, 38);
  EXPECT_EQ(three.records()[3].percent, 55);
}

// In add mode a new source whose name matches an existing entry apart from case (a.txt against
// A.TXT) removes the old entry, and new entries follow the kept ones in source order.
TEST_F(CompressTest, AddModeReplacesSameNameAtTheEndAndLoadsInItsBand) {
  const std::string archive = out_ / "add.tvk";
  // The starting archive: three entries from folder old, named without a folder because each
  // source is a file.
  ASSERT_TRUE(Note(CompressAndAdd(
      context_,
      {{Make("old/A.TXT", "old A"), Make("old/b.txt", "old b"), Make("old/c.txt", "old c")},
       archive})));
  RecordingSink sink;
  ASSERT_TRUE(Note(CompressAndAdd(
      context_, {{Make("new/a.txt", "new a"), Make("new/d.txt", "new d")}, archive, "", false},
      {&sink})))
      << Log();

  const auto stored = ReadBack(archive);
  // A.TXT is gone, b and c keep their places, and a and d are appended.
  EXPECT_EQ(Paths(stored), (std::vector<std::string>{"b.txt", "c.txt", "a.txt", "d.txt"}));
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[0].content, "old b");
  EXPECT_EQ(stored[1].content, "old c");
  EXPECT_EQ(stored[2].content, "new a");
  EXPECT_EQ(stored[3].content, "new d");
  for (const Stored& s : stored) EXPECT_TRUE(s.digestMatches) << s.entry.path;

  // 1, the two files, the load (one report per entry in the file), then the writer.
  std::vector<int> expected = {1, 30, 55};
  // Loading three entries spans 55 to 75: 61, 68 and 75.
  for (int i = 1; i <= 3; ++i) expected.push_back(i * 20 / 3 + 55);
  // Four entries are written (two kept, two new), so step i is i * 25 / 8 + 75: preparing gives
  // 78, 81, 84, 87 and writing 90, 93, 96, 99.
  for (int i = 1; i <= 4; ++i) expected.push_back(i * 25 / 8 + 75);
  for (int i = 1; i <= 4; ++i) expected.push_back(i * 25 / 8 + 75 + 12);
  expected.push_back(100);
  EXPECT_EQ(sink.Percents(), expected);
  // Records 0 to 2 are the start and the two files, so the load's first report is records[3].
  EXPECT_EQ(sink.records()[3].text, TitleText(context_, TitleCode::ReadingData, {"1/3"}));
  EXPECT_EQ(sink.records()[5].text, TitleText(context_, TitleCode::ReadingData, {"3/3"}));
}

// In new-archive mode the existing bytes are never parsed, so even a non-archive at the path is
// simply replaced.
TEST_F(CompressTest, NewArchiveModeReplacesAnExistingFileWithoutReadingIt) {
  const std::string archive = out_ / "x.tvk";
  WriteFile(archive, "not an archive at all");
  ASSERT_TRUE(Note(CompressAndAdd(context_, {{Make("x.txt", "content")}, archive, "", true})))
      << Log();
  EXPECT_EQ(Paths(ReadBack(archive)), (std::vector<std::string>{"x.txt"}));
}

TEST_F(CompressTest, AddingToANonArchiveFailsAndLeavesItAlone) {
  // A text file, a three-byte string and a thirteen-byte string with embedded zero bytes, which
  // the length constructor keeps; each is rejected in add mode.
  const std::vector<std::string> garbage = {"not an archive at all", std::string("RID", 3),
                                            std::string("XYZ 1.05\0\1\0\0\0", 13)};
  for (const std::string& bytes : garbage) {
    SCOPED_TRACE(bytes);
    const std::string archive = out_ / "junk.tvk";
    WriteFile(archive, bytes);
    EXPECT_FALSE(Note(CompressAndAdd(context_, {{Make("x.txt", "content")}, archive, "", false})));
    const auto codes = Codes();
    ASSERT_EQ(codes.size(), 1u) << Log();
    // Either code passes, but exactly one message must be noted.
    EXPECT_TRUE(codes[0] == 51 || codes[0] == 53) << Log();
    // The rejected file keeps its bytes, and no temporary file appears beside it.
    EXPECT_EQ(ReadFile(archive), bytes);
    EXPECT_THAT(FolderNames(out_.path()), ElementsAre("junk.tvk"));
  }
}

TEST_F(CompressTest, AddingToAMissingArchiveCreatesIt) {
  const std::string archive = out_ / "fresh.tvk";
  // Add mode with no file at the path behaves like new-archive mode.
  ASSERT_TRUE(Note(CompressAndAdd(context_, {{Make("x.txt", "1")}, archive, "", false})));
  EXPECT_EQ(Paths(ReadBack(archive)), (std::vector<std::string>{"x.txt"}));
}

TEST_F(CompressTest, EntryFieldsTimeAndAttributes) {
  const std::string archive = out_ / "fields.tvk";
  {
    // The time zone is fixed while the sources are made and compressed, and restored when the
    // scope ends, before the archive is read back.
    testing::ScopedEnv zone("TZ", "UTC0");
    const std::string plain = Make("F/plain.txt", std::string(1000, 'z'));  // compresses
    const std::string hidden = Make("F/.hidden", "abc");                    // does not
    ASSERT_TRUE(testing::MarkHidden(hidden));
    const std::string readOnly = Make("F/ro.txt", "read only");
    const std::string empty = Make("F/empty", "");
    // Mode 0444 makes the file read-only, which must become the ReadOnly flag.
    ASSERT_TRUE(testing::SetFileMode(readOnly, 0444));
    // 5 March 2004 07:08:09 UTC = 1078470489.
    for (const std::string& p : {plain, hidden, readOnly, empty}) {
      ASSERT_TRUE(platform::SetModifiedTime(p, 1078470489));
    }
    // The trailing separator adds the folder's contents without the folder's name, so the paths
    // below have no F prefix.
    ASSERT_TRUE(Note(CompressAndAdd(context_, {{tmp_ / "F/"}, archive}))) << Log();
  }

  const auto stored = ReadBack(archive);
  // Entries come back in byte order of their names, the dot file first.
  ASSERT_EQ(Paths(stored), (std::vector<std::string>{".hidden", "empty", "plain.txt", "ro.txt"}));
  double expectedTime;
  const unsigned char timeBytes[8] = {0x90, 0xA1, 0xB2, 0x83, 0x69, 0x94, 0xE2, 0x40};
  // The expected entry time is taken from fixed bytes, not computed, so the stored double must
  // match it exactly.
  std::memcpy(&expectedTime, timeBytes, 8);
  for (const Stored& s : stored) {
    SCOPED_TRACE(s.entry.path);
    EXPECT_EQ(s.entry.time, expectedTime);
    EXPECT_TRUE(s.digestMatches);
    // originalSize is a 32-bit field and must equal the decoded length.
    EXPECT_EQ(s.entry.originalSize, static_cast<std::int32_t>(s.content.size()));
  }
  using F = EntryFlags;
  EXPECT_EQ(stored[0].entry.flags, F::Archive | F::Hidden);
  // Three bytes do not shrink, so they are stored raw with storedSize 3.
  EXPECT_EQ(stored[0].entry.storedSize, 3);
  EXPECT_EQ(stored[1].entry.flags, F::Archive);  // empty: stored uncompressed, size 0
  EXPECT_EQ(stored[1].entry.originalSize, 0);
  EXPECT_EQ(stored[1].entry.storedSize, 0);
  EXPECT_EQ(stored[1].entry.md5Text, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(stored[2].entry.flags, F::Archive | F::Compressed);
  // Only the 1000 copies of one letter carry Compressed, and their block must be shorter than the
  // input.
  EXPECT_LT(stored[2].entry.storedSize, 1000);
  EXPECT_EQ(stored[3].entry.flags, F::Archive | F::ReadOnly);
  EXPECT_EQ(stored[3].content, "read only");
}

// Forty small files and an empty one, all encrypted; each matches its digest only when decoded
// with the same password.
TEST_F(CompressTest, EncryptedEntriesDecodeOnlyWithTheRightPassword) {
  std::vector<std::string> sources;
  for (int i = 0; i < 40; ++i) {
    sources.push_back(Make("E/" + std::to_string(100 + i), "secret " + std::to_string(i)));
  }
  sources.push_back(Make("E/zz-empty", ""));
  const std::string archive = out_ / "enc.tvk";
  ASSERT_TRUE(Note(CompressAndAdd(context_, {sources, archive, "pass word"}))) << Log();

  const auto right = ReadBack(archive, "pass word");
  ASSERT_EQ(right.size(), 41u);
  int second = 0;
  for (std::size_t i = 0; i < right.size(); ++i) {
    const Stored& s = right[i];
    SCOPED_TRACE(s.entry.path);
    EXPECT_TRUE(s.entry.flags & EntryFlags::Encrypted);
    EXPECT_TRUE(s.digestMatches);
    if (s.entry.flags & EntryFlags::SecondCipher) ++second;
    if (i < 40) {
      EXPECT_EQ(s.content, "secret " + std::to_string(i));
      // Contents this small are not compressed, so encryption adds a fixed 45 bytes to each stored
      // block.
      EXPECT_EQ(s.entry.storedSize, static_cast<std::int32_t>(s.content.size() + 45));
    }
  }
  // The method is drawn per file: 40 files with one method only would be a 1 in 2^39 event.
  EXPECT_GT(second, 0);
  // Below 41 means at least one entry was written without SecondCipher.
  EXPECT_LT(second, 41);
  EXPECT_EQ(right[40].entry.storedSize, 45);  // an encrypted empty file

  // A password that differs only in the case of one letter must fail every digest, and the empty
  // password must too; the empty entry at index 40 is left out of both checks.
  const auto wrong = ReadBack(archive, "pass Word");
  ASSERT_EQ(wrong.size(), 41u);
  for (std::size_t i = 0; i < 40; ++i) EXPECT_FALSE(wrong[i].digestMatches) << i;
  const auto none = ReadBack(archive, "");
  for (std::size_t i = 0; i < 40; ++i) EXPECT_FALSE(none[i].digestMatches) << i;
}

// Two sources named x.txt in different folders both become entries, in source order.
TEST_F(CompressTest, TwoSourcesWithTheSameNameBothBecomeEntries) {
  ASSERT_TRUE(Note(CompressAndAdd(
      context_, {{Make("1/x.txt", "one"), Make("2/x.txt", "two")}, out_ / "d.tvk"})));
  const auto stored = ReadBack(out_ / "d.tvk");
  EXPECT_EQ(Paths(stored), (std::vector<std::string>{"x.txt", "x.txt"}));
  EXPECT_EQ(stored[0].content, "one");
  EXPECT_EQ(stored[1].content, "two");
}

// A file whose size changes between the size query and the read. The run queries a file's
// size right after its own progress report and then opens it, so the change is made from the
// platform layer's hook on the open (FileOp::OpenRead), which runs after the size query and
// before a single byte is read: exactly the window in which another program could write.
TEST_F(CompressTest, FileChangingDuringCompressionStopsWith11AndLeavesTheArchive) {
  // The archive that each failed run below must leave unchanged.
  const std::string archive = out_ / "keep.tvk";
  ASSERT_TRUE(Note(CompressAndAdd(context_, {{Make("k/keep.txt", "kept")}, archive})));
  const std::string before = ReadFile(archive);

  const std::string first = Make("c/1.txt", "first");
  const std::string changing = Make("c/2.txt", "second");
  const std::string third = Make("c/3.txt", "third");
  struct Case {
    const char* what;
    bool newArchive;
    std::string extra;  // appended ("" = truncated instead)
  };
  // Each case changes 2.txt once, when it is opened: appending in both modes, or truncating in add
  // mode.
  for (const Case& c : {Case{"grows, add mode", false, "more"}, Case{"grows, new", true, "more"},
                        Case{"shrinks, add mode", false, ""}}) {
    SCOPED_TRACE(c.what);
    // Restores the original six bytes, since the previous case changed the file.
    WriteFile(changing, "second");
    int opened = 0;
    HookGuard guard([&](FileOp op, const std::string& path) {
      if (op == FileOp::OpenRead && path == changing) {
        ++opened;
        if (c.extra.empty()) {
          WriteFile(changing, "sec");
        } else {
          std::ofstream(changing, std::ios::app) << c.extra;
        }
      }
      // Returning 0 lets the open go ahead; the hook only changes the file.
      return 0;
    });
    RecordingSink sink;
    EXPECT_FALSE(Note(
        CompressAndAdd(context_, {{first, changing, third}, archive, "", c.newArchive}, {&sink})));
    // The file is opened once; the run does not retry after it sees the change.
    EXPECT_EQ(opened, 1);
    EXPECT_THAT(Codes(), ElementsAre(11));
    EXPECT_NE(Log().find(changing), std::string::npos) << Log();
    // Records are the start, file 1 and file 2; file 3 is never reported.
    EXPECT_EQ(sink.records().size(), 3u);  // 1, file 1, file 2: the run stopped there
    EXPECT_EQ(ReadFile(archive), before);
    EXPECT_THAT(FolderNames(out_.path()), ElementsAre("keep.tvk"));
  }
}

TEST_F(CompressTest, UnreadableFileIsAReadFailureNamingIt) {
  const std::string archive = out_ / "u.tvk";
  const std::string locked = Make("u/locked.txt", "content");
  const std::string emptyFile = Make("u/empty.txt", "");
  // Each op fails on its first call for locked only; both give code 2, and no archive is created.
  for (const FileOp op : {FileOp::OpenRead, FileOp::Read}) {
    FaultPlan plan(op, 1, {.filter = [&](const std::string& p) { return p == locked; }});
    EXPECT_FALSE(Note(CompressAndAdd(context_, {{locked}, archive})));
    EXPECT_TRUE(plan.fired());
    EXPECT_THAT(Codes(), ElementsAre(2));
    // The whole log is that single message, with the path in the form ShownPath gives.
    EXPECT_EQ(Log(), "2:读取文件 " + testing::ShownPath(locked) + " 失败！");
    EXPECT_FALSE(fs::exists(archive));
  }
  {
    // An empty file that cannot be read is still its whole content.
    FaultPlan plan(FileOp::OpenRead, 1,
                   {.filter = [&](const std::string& p) { return p == emptyFile; }});
    // An empty file needs no bytes, so a failed open does not stop the run.
    EXPECT_TRUE(Note(CompressAndAdd(context_, {{emptyFile}, archive}))) << Log();
    EXPECT_TRUE(plan.fired());
  }
}

TEST_F(CompressTest, FileOfTwoGigabytesIsRefusedBeforeAnythingIsRead) {
  const std::string small = Make("big/a-small.txt", "small");
  const std::string big = tmp_ / "big/huge.bin";
  {
    WriteFile(big, "");
    ASSERT_TRUE(fs::exists(big));
    std::error_code ec;
    // 2^31 bytes = 2147483648, one past the largest int32 that originalSize can hold.
    fs::resize_file(big, std::uintmax_t{1} << 31, ec);  // sparse: no disk space used
    if (ec) GTEST_SKIP() << "the file system cannot hold a 2 GiB sparse file";
  }
  const std::string archive = out_ / "big.tvk";
  const std::string existing = out_ / "existing.tvk";
  ASSERT_TRUE(Note(CompressAndAdd(context_, {{small}, existing})));
  const std::string before = ReadFile(existing);

  for (bool newArchive : {true, false}) {
    // A fresh path and an existing archive, each in both modes: all four runs are refused with 104
    // in the same way.
    for (const std::string& target : {archive, existing}) {
      SCOPED_TRACE(target);
      // Only the sources count: message lookups read the message file.
      FaultPlan reads(FileOp::OpenRead, 0, {.filter = testing::PathsUnder(tmp_.path())});
      RecordingSink sink;
      EXPECT_FALSE(
          Note(CompressAndAdd(context_, {{tmp_ / "big"}, target, "", newArchive}, {&sink})));
      EXPECT_THAT(Codes(), ElementsAre(104));
      EXPECT_NE(Log().find(big), std::string::npos);
      EXPECT_EQ(reads.calls(), 0);  // not even the small file before it was read
      // Only the start report is made; no file gets a report of its own.
      EXPECT_EQ(sink.records().size(), 1u);
    }
  }
  // The fresh path never appears, and the existing archive is unchanged by all four runs.
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_EQ(ReadFile(existing), before);
  EXPECT_THAT(FolderNames(out_.path()), ElementsAre("existing.tvk"));
}

TEST_F(CompressTest, MissingArchiveFolderChainIsCreated) {
  const std::string archive = out_ / "new/deep/x.tvk";
  ASSERT_TRUE(Note(CompressAndAdd(context_, {{Make("x.txt", "x")}, archive}))) << Log();
  EXPECT_TRUE(fs::is_directory(out_ / "new/deep"));
  EXPECT_EQ(Paths(ReadBack(archive)), (std::vector<std::string>{"x.txt"}));
}

TEST_F(CompressTest, ArchiveFolderThatCannotBeCreatedFailsWith12NamingIt) {
  const std::string folder = out_ / "new/deep";
  // The second folder-creation call fails, so the chain stops at deep.
  FaultPlan plan(FileOp::CreateFolder, 2);  // "new" is created, "deep" is not
  EXPECT_FALSE(Note(CompressAndAdd(context_, {{Make("x.txt", "x")}, folder + "/x.tvk"})));
  EXPECT_THAT(Codes(), ElementsAre(12));
  EXPECT_NE(Log().find("创建文件夹 " + testing::ShownPath(folder) + " 失败"), std::string::npos)
      << Log();
  EXPECT_TRUE(fs::is_directory(out_ / "new"));  // levels made before the failing one stay
  EXPECT_FALSE(fs::exists(folder));
}

// Each refusal happens before any source is opened or anything is written under out_; every case
// runs in both modes.
TEST_F(CompressTest, RefusedRunsWriteNothing) {
  fs::create_directories(tmp_ / "empty/a/b");
  const std::string good = Make("g/good.txt", "good");
  struct Case {
    const char* what;
    std::vector<std::string> sources;
    std::string archive;
    int code;
  };
  // Expected codes: nothing to add (no sources, or only empty folders) 21, a missing source 101, a
  // relative path on either side 100, an empty archive path 109, and an archive path ending with a
  // separator 1.
  std::vector<Case> cases = {
      {"no sources", {}, out_ / "a.tvk", 21},
      {"only empty folders", {tmp_ / "empty", tmp_ / "empty/"}, out_ / "a.tvk", 21},
      {"missing source", {good, tmp_ / "missing.txt"}, out_ / "a.tvk", 101},
      {"relative source", {"g/good.txt"}, out_ / "a.tvk", 100},
      {"empty archive path", {good}, "", 109},
      {"relative archive path", {good}, "out/a.tvk", 100},
      // Names a folder: neither a file "a.tvk" nor a folder of that name may appear.
      {"archive path ending with the separator", {good}, out_ / "new/a.tvk/", 1},
  };
#ifndef _WIN32
  // Windows itself refuses such a name.
  Make("bad/what?.txt", "x");
  // Folder bad holds a file whose name contains '?', which an entry name cannot hold.
  cases.push_back({"name an entry cannot hold", {good, tmp_ / "bad"}, out_ / "a.tvk", 103});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the sources count: message lookups read the message file.
    FaultPlan reads(FileOp::OpenRead, 0, {.filter = testing::PathsUnder(tmp_.path())});
    for (bool newArchive : {true, false}) {
      EXPECT_FALSE(Note(CompressAndAdd(context_, {c.sources, c.archive, "", newArchive})));
      EXPECT_THAT(Codes(), ElementsAre(c.code)) << Log();
    }
    EXPECT_EQ(reads.calls(), 0);
    EXPECT_THAT(FolderNames(out_.path()), IsEmpty());
  }
}

// Interrupted at every report, and at every folder of the walk: the old archive stays byte for
// byte, no temporary file is left, and the run ends with 107 alone.
TEST_F(CompressTest, InterruptAtEveryReportLeavesTheArchiveUntouched) {
  const std::string archive = out_ / "i.tvk";
  ASSERT_TRUE(Note(
      CompressAndAdd(context_, {{Make("o/one.txt", "one"), Make("o/two.txt", "two")}, archive})));
  const std::string before = ReadFile(archive);
  Make("tree/a.txt", "a");
  Make("tree/sub/b.txt", "b");
  Make("tree/sub/deeper/c.txt", "c");
  // Folder tree holds three files over three levels, and one.txt matches the name of an entry
  // already in the archive.
  const std::vector<std::string> sources = {tmp_ / "tree", Make("one.txt", "new one")};

  for (bool newArchive : {false, true}) {
    SCOPED_TRACE(newArchive ? "new archive" : "add");
    int total = 0;
    {
      // Counted on a copy, so the archive under test is never changed.
      const std::string copy = out_ / "copy/i.tvk";
      fs::create_directories(out_ / "copy");
      fs::copy_file(archive, copy);
      RecordingSink counter;
      ASSERT_TRUE(Note(CompressAndAdd(context_, {sources, copy, "", newArchive}, {&counter})));
      total = static_cast<int>(counter.records().size());
      // New archive: start, 4 files, 4 preparing, 4 writing, done = 14. Add: start, 4 files, 2
      // loaded entries, then 5 entries (two.txt kept and four new, the old one.txt replaced) in
      // each pass, done = 18.
      EXPECT_EQ(total, newArchive ? 1 + 4 + 4 + 4 + 1 : 1 + 4 + 2 + 5 + 5 + 1);
      // One event per folder of the walk: tree, tree/sub and tree/sub/deeper.
      EXPECT_EQ(counter.eventCalls(), 3);
      fs::remove_all(out_ / "copy");
    }
    // Stopping at each report in turn covers every stage, through the writing pass to the final
    // report.
    for (int n = 1; n <= total; ++n) {
      SCOPED_TRACE(n);
      RecordingSink sink;
      sink.InterruptAtReport(n);
      EXPECT_FALSE(Note(CompressAndAdd(context_, {sources, archive, "", newArchive}, {&sink})));
      EXPECT_THAT(Codes(), ElementsAre(107)) << Log();
      // No report is made after the one that asked the run to stop.
      EXPECT_EQ(static_cast<int>(sink.records().size()), n);  // stopped at that report
      EXPECT_EQ(ReadFile(archive), before);
      EXPECT_THAT(FolderNames(out_.path()), ElementsAre("i.tvk"));
    }
    for (int n = 1; n <= 3; ++n) {
      SCOPED_TRACE("folder " + std::to_string(n));
      RecordingSink sink;
      // Interrupts at the n-th folder event instead of at a report.
      sink.InterruptAtEvents(n);
      EXPECT_FALSE(Note(CompressAndAdd(context_, {sources, archive, "", newArchive}, {&sink})));
      EXPECT_THAT(Codes(), ElementsAre(107));
      EXPECT_EQ(ReadFile(archive), before);
    }
  }
  EXPECT_THAT(FolderNames(out_.path()), ElementsAre("i.tvk"));
}

TEST_F(CompressTest, WriterFailureKeepsTheOldArchive) {
  const std::string archive = out_ / "w.tvk";
  ASSERT_TRUE(Note(CompressAndAdd(context_, {{Make("w/1", "1")}, archive})));
  const std::string before = ReadFile(archive);
  // The first write fails; the old archive is kept and stays the only name in out_.
  FaultPlan plan(FileOp::Write, 1);
  EXPECT_FALSE(
      Note(CompressAndAdd(context_, {{Make("w/2", std::string(4000, 'x'))}, archive, "", false})));
  EXPECT_TRUE(plan.fired());
  EXPECT_THAT(Codes(), ElementsAre(20));
  EXPECT_EQ(ReadFile(archive), before);
  EXPECT_THAT(FolderNames(out_.path()), ElementsAre("w.tvk"));
}

// Workers compute ahead, the calling thread consumes in order: a run on many workers must give
// the archive and the reports of a run on one, byte for byte, also with files larger than the
// read-ahead window and the reused buffers, and in add mode.
TEST_F(CompressTest, ParallelAndSingleWorkerRunsAreIdentical) {
  // One MiB of bytes from a fixed linear congruential sequence: the same in every run, and hard to
  // compress.
  std::string random(1 << 20, '\0');
  unsigned state = 12345;
  for (char& c : random) c = static_cast<char>((state = state * 1103515245 + 12345) >> 16);
  for (int i = 0; i < 40; ++i) {
    const std::string name = "tree/" + std::to_string(i % 4) + "/f" + std::to_string(i);
    std::string content;
    // Five kinds of content cycle over the 40 files, which i % 4 spreads over four folders.
    switch (i % 5) {
      case 0:
        content = "";
        break;
      case 1:
        content = std::string(10 + i, 'x');
        break;  // compresses
      case 2:
        content = random.substr(i * 1000, 700 + i);
        break;  // stays raw
      case 3:
        // i << 14 bytes; for i = 38 that is 38 * 16384 = 622592, still under the 1 MiB streamed
        // size.
        content = std::string(static_cast<std::size_t>(i) << 14, 'a' + i % 26);
        break;
      default:
        // Only f39 takes the whole 1 MiB random string; the other files of this kind take its
        // first 100 bytes.
        content = random.substr(0, i == 39 ? random.size() : 100);
        break;
    }
    Make(name, content);
  }
  // 9 MiB: past the buffers a worker keeps between files, and more than one of zstd's jobs.
  // Files from 1 MiB on are read in pieces and compressed by zstd's workers: this one, and
  // the random one of 1 MiB, which is stored as it is.
  Make("big/large.bin", random + std::string(std::size_t{8} << 20, 'z'));
  const std::uint64_t streamedSize = std::uint64_t{1} << 20;
  const std::vector<std::string> sources = {tmp_ / "tree", tmp_ / "big"};
  const std::string existing = Make("start/one.txt", "one");

  std::vector<std::string> archives;
  std::vector<std::vector<RecordingSink::Record>> reports;
  // The third run keeps no block in memory: every one waits in the scratch file.
  const std::vector<std::pair<unsigned, std::uint64_t>> runs = {
      {1u, context_.blockMemoryBudget}, {2u, context_.blockMemoryBudget}, {4u, 0}};
  // runs was built before this loop, so the first two entries both hold the starting budget,
  // although the third run sets it to 0.
  for (const auto& [workers, budget] : runs) {
    SCOPED_TRACE(std::to_string(workers) + " workers, budget " + std::to_string(budget));
    context_.workerThreads = workers;
    context_.blockMemoryBudget = budget;
    for (bool newArchive : {true, false}) {
      // Names 0n, 1a, 2n, 3a, 4n and 5a: even indices are new archives, odd ones add runs.
      const std::string archive =
          out_ / (std::to_string(archives.size()) + (newArchive ? "n" : "a"));
      if (!newArchive) {
        // The add run starts from an archive holding the single entry one.txt.
        ASSERT_TRUE(Note(CompressAndAdd(context_, {{existing}, archive})));
      }
      RecordingSink sink;
      CompressRequest request{sources, archive, "", newArchive};
      request.streamedSize = streamedSize;
      ASSERT_TRUE(Note(CompressAndAdd(context_, std::move(request), {&sink}))) << Log();
      archives.push_back(ReadFile(archive));
      reports.push_back(sink.records());
    }
  }
  for (std::size_t run = 1; run < runs.size(); ++run) {
    // Run 0, on one worker, is the reference; indices 2 * run and 2 * run + 1 are the same two
    // modes on more workers.
    EXPECT_TRUE(archives[0] == archives[2 * run]) << run;      // new archive
    EXPECT_TRUE(archives[1] == archives[2 * run + 1]) << run;  // add
    EXPECT_EQ(reports[0], reports[2 * run]) << run;
    EXPECT_EQ(reports[1], reports[2 * run + 1]) << run;
  }
  // Nothing of the scratch file is left in the archive's folder.
  EXPECT_EQ(FolderNames(out_.path()).size(), 2 * runs.size());
  // 5a is the add run on four workers with no memory budget: one.txt, 40 tree files and large.bin
  // make 42.
  const auto stored = ReadBack(out_ / "5a");
  ASSERT_EQ(stored.size(), 42u);
  for (const Stored& s : stored) EXPECT_TRUE(s.digestMatches) << s.entry.path;
  EXPECT_NE(stored.back().entry.flags & EntryFlags::Compressed, 0);       // big/large.bin
  EXPECT_EQ(stored[40].entry.flags & EntryFlags::Compressed, 0);          // tree/3/f39
  EXPECT_EQ(stored[40].entry.storedSize, stored[40].entry.originalSize);  // stored as it is
}

// A file read in pieces asks the sink between them: an interrupt there stops the run at once,
// and a file that changes while read stops it with 11; the archive stays as it was. With a
// password, both ways (compressed, and stored when compression does not shorten) decode.
TEST_F(CompressTest, LargeFileInPiecesHonoursInterruptChangeAndPassword) {
  const std::string archive = out_ / "l.tvk";
  ASSERT_TRUE(Note(CompressAndAdd(context_, {{Make("o/one.txt", "one")}, archive})));
  const std::string before = ReadFile(archive);
  // Five MiB of pseudo-random bytes with a seed of its own, which zstd cannot shorten.
  std::string noise(std::size_t{5} << 20, '\0');  // three pieces
  unsigned state = 7;
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245 + 12345) >> 16);
  const std::string large = Make("large/noise.bin", noise);
  const std::string text = Make("large/text.txt", std::string(std::size_t{3} << 20, 't'));
  // Builds an add-mode request for folder large that streams files of 1 MiB or more, with an
  // optional password.
  const auto request = [&](const std::string& password = "") {
    CompressRequest r{{tmp_ / "large"}, archive, password, false};
    r.streamedSize = std::uint64_t{1} << 20;
    return r;
  };
  for (int n = 1; n <= 3; ++n) {  // the folder, then between noise.bin's three pieces
    SCOPED_TRACE(n);
    RecordingSink sink;
    sink.InterruptAtEvents(n);
    EXPECT_FALSE(Note(CompressAndAdd(context_, request(), {&sink})));
    EXPECT_THAT(Codes(), ElementsAre(107));
    // The sink is asked no more times after the interrupted event.
    EXPECT_EQ(sink.eventCalls(), n);
    EXPECT_EQ(ReadFile(archive), before);
  }
  for (const bool grows : {true, false}) {
    SCOPED_TRACE(grows ? "grows" : "shrinks");
    HookGuard guard([&](FileOp op, const std::string& path) {
      // The first read of noise.bin rewrites it one byte longer or down to five bytes, so what is
      // read no longer matches the size found before.
      if (op == FileOp::Read && path == large) WriteFile(large, grows ? noise + "x" : "short");
      return 0;
    });
    EXPECT_FALSE(Note(CompressAndAdd(context_, request())));
    EXPECT_THAT(Codes(), ElementsAre(11));
    EXPECT_EQ(ReadFile(archive), before);
    // Restores the file for the next case and for the final run.
    WriteFile(large, noise);
  }
  EXPECT_THAT(FolderNames(out_.path()), ElementsAre("l.tvk"));
  // Only this run changes the archive: one.txt is kept, and noise.bin and text.txt are added.
  ASSERT_TRUE(Note(CompressAndAdd(context_, request("pw")))) << Log();
  const auto stored = ReadBack(archive, "pw");
  ASSERT_EQ(stored.size(), 3u);
  for (const Stored& s : stored) EXPECT_TRUE(s.digestMatches) << s.entry.path;
  // Entries are one.txt, noise.bin and text.txt, in that order.
  EXPECT_EQ(stored[1].content, noise);
  EXPECT_EQ(stored[1].entry.storedSize, stored[1].entry.originalSize + 45);  // not compressed
  EXPECT_EQ(stored[2].entry.flags & (EntryFlags::Compressed | EntryFlags::Encrypted),
            EntryFlags::Compressed | EntryFlags::Encrypted);
}

// Without a level, each file's level follows its size; a level given applies to every file.
TEST_F(CompressTest, DefaultLevelFollowsEachFileSize) {
  // At least 300 KiB (307200 bytes) of numbered rows, which compress well.
  std::string text;
  for (int i = 0; text.size() < (std::size_t{300} << 10); ++i) {
    text += "row " + std::to_string(i * 7919 % 10007) + " of a text\n";
  }
  const std::string small = text.substr(0, 100000);
  const std::vector<std::string> sources = {Make("lv/1small", small), Make("lv/2large", text)};
  // kLevelBySize first, then a fixed level of 3.
  for (const int level : {kLevelBySize, 3}) {
    SCOPED_TRACE(level);
    CompressRequest request{sources, out_ / "lv.tvk"};
    request.level = level;
    ASSERT_TRUE(Note(CompressAndAdd(context_, std::move(request)))) << Log();
    AppContext reader;
    StartUp(reader, runDir_.path());
    ArchiveIndex index;
    LoadOptions options;
    options.mode = LoadMode::WithBlocks;
    ASSERT_TRUE(LoadArchiveIndex(reader, index, out_ / "lv.tvk", options));
    ASSERT_EQ(index.size(), 2u);
    // The small file, 100000 bytes, gets level 3 in both runs.
    EXPECT_EQ(index.entries[0].block.bytes(), context_.dataOps.Compress(AsBytes(small), 3));
    EXPECT_EQ(index.entries[1].block.bytes(),
              context_.dataOps.Compress(AsBytes(text), level == kLevelBySize ? 5 : 3));
  }
}

// The first file that fails in collection order is the one reported, however far the workers
// have read ahead, and an encrypted run decodes with its password.
TEST_F(CompressTest, WorkersReportTheFirstFailureInOrderAndEncrypt) {
  // With four workers, files can be read ahead of the one being stored.
  context_.workerThreads = 4;
  std::vector<std::string> sources;
  for (int i = 0; i < 12; ++i)
    sources.push_back(Make("e/f" + std::to_string(i), "file " + std::to_string(i)));
  ASSERT_TRUE(Note(CompressAndAdd(context_, {sources, out_ / "e.tvk", "pw"}))) << Log();
  const auto stored = ReadBack(out_ / "e.tvk", "pw");
  ASSERT_EQ(stored.size(), 12u);
  for (const Stored& s : stored) {
    EXPECT_TRUE(s.digestMatches) << s.entry.path;
    EXPECT_NE(s.entry.flags & EntryFlags::Encrypted, 0);
  }
  // Opens of sources[5] and sources[9] both fail, and a worker may meet the later one first.
  FaultPlan plan(FileOp::OpenRead, 1, {.persistent = true, .filter = [&](const std::string& p) {
                                         return p == sources[5] || p == sources[9];
                                       }});
  RecordingSink sink;
  EXPECT_FALSE(Note(CompressAndAdd(context_, {sources, out_ / "f.tvk"}, {&sink})));
  EXPECT_THAT(Codes(), ElementsAre(2));
  // The log names sources[5], the sixth file and the first failure in collection order.
  EXPECT_NE(Log().find(testing::ShownPath(sources[5])), std::string::npos);
  EXPECT_EQ(sink.records().size(), 7u);  // 1, then files 1..6
  EXPECT_FALSE(fs::exists(out_ / "f.tvk"));
}

#ifndef _WIN32
// The checker is a Python program run as a child process.
TEST_F(CompressTest, ArchivesVerifyWithTheIndependentChecker) {
  // TOVASK_SHARED_TOOLS_DIR comes from the build; without the checker or python3 the test is
  // skipped, not failed.
  const std::string checker = std::string(TOVASK_SHARED_TOOLS_DIR) + "/tvkcheck.py";
  if (!fs::exists(checker) || !fs::exists("/usr/bin/python3")) {
    GTEST_SKIP() << "tvkcheck.py or python3 not available";
  }
  Make("V/readme.txt", std::string(3000, 'r') + "end");
  Make("V/.dot", "dot");
  Make("V/empty", "");
  Make("V/sub/\xE4\xB8\xAD\xE6\x96\x87.txt", "chinese name");
  Make("V/sub/noise.bin", std::string("\x01\x02\xFF\x00\x7F", 5));
  // Once without a password and once with one holding bytes above 0x7F.
  for (const std::string password : {"", "p\xC3\xA4ss"}) {
    SCOPED_TRACE(password);
    const std::string archive = out_ / (password.empty() ? "plain.tvk" : "enc.tvk");
    ASSERT_TRUE(Note(CompressAndAdd(context_, {{tmp_ / "V"}, archive, password}))) << Log();
    std::vector<std::string> args = {checker, "verify", archive};
    if (!password.empty()) {
      args.push_back("--password");
      args.push_back(password);
    }
    const auto result = testing::RunProcess("/usr/bin/python3", args);
    // A missing Python module means the checker cannot run here, so the test is skipped.
    if (result.err.find("ModuleNotFoundError") != std::string::npos) {
      GTEST_SKIP() << "tvkcheck.py needs python3-zstandard and python3-cryptography";
    }
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // Five files were added: readme.txt, .dot, empty and the two under sub.
    EXPECT_NE(result.out.find("count=5"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("PROBLEM"), std::string::npos) << result.out;
    if (!password.empty()) {
      // And the checker sees the wrong password as MD5 mismatches.
      args.back() = "wrong";
      const auto wrong = testing::RunProcess("/usr/bin/python3", args);
      EXPECT_NE(wrong.exitCode, 0);
      EXPECT_NE(wrong.out.find("MD5 mismatch"), std::string::npos) << wrong.out;
    }
  }
}
#endif  // _WIN32

}  // namespace
}  // namespace tovask
