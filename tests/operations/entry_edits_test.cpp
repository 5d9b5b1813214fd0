/*
 * Tests the three archive edits (deleting entries, renaming one entry and encrypting selected
 * entries) on archives built by the shared edits fixture. Each test builds an archive with
 * MakeArchive or an ArchiveBuilder and runs one operation through the fixture's context_. It
 * judges the result through Note and Log, and reads back the rewritten index with Load, Column and
 * DecodedContent. WorkFolderNames confirms that no temporary file survives. ScopedFaultHook makes
 * chosen file operations fail, and RecordingSink records progress percents and can interrupt at a
 * chosen report, so failed or interrupted runs can be shown to leave the archive's bytes and
 * identity as they were. The last tests hand-build index blocks to see which rows a change keeps,
 * and check that entries under one password share one salt across separate runs.
 */
#include "operations/entry_edits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/little_endian.h"
#include "core/messages.h"
#include "operations/compress_add.h"
#include "operations/edits_fixture.h"
#include "support/archive_builder.h"
#include "support/recording_sink.h"
#include "support/scripted_password.h"

namespace tovask::testing {
namespace {

using Names = std::vector<std::string>;

// Four plain entries, the third one folder level down; the third field is the password, empty
// here. The delete and interrupt tests reuse this list, and the load percents 10, 20, 30, 40 come
// from its four entries.
const std::vector<StoredFile> kFourFiles = {
    {"a.txt", "alpha alpha alpha alpha alpha", ""},
    {"b.txt", "bravo", ""},
    {"sub\\c.txt", std::string(300, 'c'), ""},
    {"d.txt", "delta", ""},
};

// ---- DeleteEntries ---------------------------------------------------------------------------

struct DeleteCase {
  // Becomes the test-name suffix through the lambda given to INSTANTIATE_TEST_SUITE_P, so it must
  // be unique and hold only letters, digits and underscores.
  const char* label;
  std::vector<StoredFile> files;
  // Names handed to DeleteEntries; the cases show that matching ignores letter case but not folder
  // levels.
  Names names;
  // Paths expected in the rewritten archive, in their original order.
  Names remaining;
};

// Parameterised over DeleteCase, so each case starts from a fresh fixture archive.
class DeleteEntriesTest : public EditsTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteEntriesTest, RewritesWithoutTheNamedEntries) {
  const DeleteCase& c = GetParam();
  MakeArchive(c.files);
  // The log is streamed only when the delete fails, to show why.
  ASSERT_TRUE(Note(DeleteEntries(context_, {archive_, c.names}))) << Log();
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Paths(), c.remaining);

  // Every kept entry still decodes to its own content.
  const ArchiveIndex index = Load(LoadMode::WithBlocks);
  // Every kept row is checked: expected is filled from the file with exactly the same stored name,
  // and that row must decode to that file's content.
  for (std::size_t i = 0; i < Column(index, &ArchiveEntry::path).size(); ++i) {
    std::string expected;
    for (const StoredFile& file : c.files) {
      // Exact comparison, because kept rows keep their stored spelling even though the delete
      // itself matched without regard to case.
      if (file.name == index.entries[i].path) expected = file.content;
    }
    EXPECT_EQ(DecodedContent(index, i, ""), expected) << index.entries[i].path;
  }
  // Only the archive remains in the work folder, so the rewrite's temporary file is gone.
  EXPECT_EQ(WorkFolderNames(), Names{"a.tvk"});
}

// The cases cover matching in another letter case, unknown names ignored alone or beside real
// ones, an empty list, two entries differing only by case both going at once, and a bare name that
// does not match an entry one folder level down.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteEntriesTest,
    ::testing::Values(
        DeleteCase{
            "two_names_in_other_case", kFourFiles, {"B.TXT", "SUB\\C.txt"}, {"a.txt", "d.txt"}},
        DeleteCase{"unknown_name_ignored",
                   kFourFiles,
                   {"nope.txt", "d.txt"},
                   {"a.txt", "b.txt", "sub\\c.txt"}},
        DeleteCase{"only_unknown_names",
                   kFourFiles,
                   {"nope.txt"},
                   {"a.txt", "b.txt", "sub\\c.txt", "d.txt"}},
        DeleteCase{"empty_list", kFourFiles, {}, {"a.txt", "b.txt", "sub\\c.txt", "d.txt"}},
        DeleteCase{"every_entry_of_one_name",
                   {{"x.txt", "one", ""}, {"X.TXT", "two", ""}, {"y.txt", "three", ""}},
                   {"x.Txt"},
                   {"y.txt"}},
        DeleteCase{"folder_level_is_part_of_the_name",
                   kFourFiles,
                   {"c.txt"},
                   {"a.txt", "b.txt", "sub\\c.txt", "d.txt"}}),
    [](const auto& info) { return std::string(info.param.label); });

// The rewrite happens even when no name matches: the bytes come out identical, but the inode
// changes, so the file was replaced.
TEST_F(EditsTest, DeleteWithNothingRemovedRewritesTheSameBytes) {
  MakeArchive(kFourFiles);
  const std::string before = FileText(archive_);
  const FileIdentity identity = IdentityOf(archive_);
  ASSERT_TRUE(Note(DeleteEntries(context_, {archive_, {"nope"}})));
  EXPECT_EQ(FileText(archive_), before);
  EXPECT_NE(IdentityOf(archive_).inode, identity.inode) << "the archive is rewritten";
}

// Naming every entry, plus one unknown name, is refused before any write. The log holds only
// message 108, and both the bytes and the whole file identity are unchanged.
TEST_F(EditsTest, DeletingEveryEntryIsRefusedAndWritesNothing) {
  MakeArchive(kFourFiles);
  const std::string before = FileText(archive_);
  const FileIdentity identity = IdentityOf(archive_);
  EXPECT_FALSE(
      Note(DeleteEntries(context_, {archive_, {"a.txt", "B.TXT", "sub\\c.txt", "d.txt", "x"}})));
  EXPECT_EQ(Log(), "108:不能删除压缩包中的全部文件。");
  EXPECT_EQ(FileText(archive_), before);
  EXPECT_EQ(IdentityOf(archive_), identity);
  EXPECT_EQ(WorkFolderNames(), Names{"a.tvk"});
}

// Passing {&sink} makes DeleteEntries report progress there; the percents form a load band up to
// 40 and a write band up to 100.
TEST_F(EditsTest, DeleteReportsInTheLoadAndWriteBands) {
  MakeArchive(kFourFiles);
  RecordingSink sink;
  ASSERT_TRUE(Note(DeleteEntries(context_, {archive_, {"a.txt"}}, {&sink})));
  const std::vector<int> percents = sink.Percents();
  ASSERT_FALSE(percents.empty());
  // The load reports once per entry in the file at i * 40 / 4, i = 1..4.
  ASSERT_GE(percents.size(), 4u);
  EXPECT_EQ((std::vector<int>{percents[0], percents[1], percents[2], percents[3]}),
            (std::vector<int>{10, 20, 30, 40}));
  // After the four load reports, every percent stays at or above 40 and never falls, and the last
  // one is exactly 100.
  for (std::size_t i = 4; i < percents.size(); ++i) {
    EXPECT_GE(percents[i], 40) << "report " << i;
    EXPECT_GE(percents[i], percents[i - 1]) << "report " << i;
  }
  EXPECT_EQ(percents.back(), 100);
}

// Both edits are first run to completion on a copy, to count their reports without touching
// archive_. Then archive_ is interrupted once at each report count.
TEST_F(EditsTest, DeleteAndRenameInterruptedAtAnyReportLeaveTheArchiveAsItWas) {
  MakeArchive(kFourFiles);
  const std::string before = FileText(archive_);
  const std::string copy = dir_ / "copy.tvk";
  using Change = std::function<Outcome(const std::string& archive, ProgressSink* sink)>;
  const std::vector<std::pair<const char*, Change>> changes = {
      {"delete",
       [&](const std::string& archive, ProgressSink* sink) {
         return DeleteEntries(context_, {archive, {"b.txt"}}, {sink});
       }},
      {"rename",
       [&](const std::string& archive, ProgressSink* sink) {
         return RenameEntry(context_, {archive, "b.txt", "e.txt"}, {sink});
       }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    // The copy is rewritten for each change, so both counting runs start from the same bytes.
    ASSERT_TRUE(platform::WriteWholeFile(copy, AsBytes(before)));
    RecordingSink counting;
    ASSERT_TRUE(Note(change(copy, &counting)));
    // Counted by records rather than percents, because InterruptAtReport takes a report number
    // counted from 1.
    const int reports = static_cast<int>(counting.records().size());
    // More than four reports means at least one falls past the four load reports, so interrupts
    // during the write are covered too.
    ASSERT_GT(reports, 4);
    EXPECT_EQ(counting.Percents().back(), 100);

    // Every report from the first to the last is tried. All runs use the same archive_, so a
    // change left behind by one run would also fail the next check.
    for (int n = 1; n <= reports; ++n) {
      SCOPED_TRACE("interrupt at report " + std::to_string(n));
      RecordingSink sink;
      sink.InterruptAtReport(n);
      EXPECT_FALSE(Note(change(archive_, &sink)));
      // Each interrupted run is expected to log message 107.
      EXPECT_NE(Log().find("107:"), std::string::npos) << Log();
      // Exactly n records means the run stopped at the interrupt instead of reporting further.
      EXPECT_EQ(static_cast<int>(sink.records().size()), n)
          << "the run goes on after the interrupt";
      EXPECT_EQ(FileText(archive_), before);
      EXPECT_EQ(WorkFolderNames(), Names{"a.tvk"});
    }
  }
}

TEST_F(EditsTest, ReadOnlyArchiveIsChangedByNothing) {
  // Judged by the owner's write bit, so it holds for root too, who may write anything.
  MakeArchive(kFourFiles);
  const std::string source = dir_ / "new.txt";
  ASSERT_TRUE(platform::WriteWholeFile(source, AsBytes(std::string("new"))));
  // Made read-only only after the source and the archive are written, so the setup itself can
  // still write.
  ASSERT_TRUE(SetFileMode(archive_, 0444));
  const std::string before = FileText(archive_);
  const FileIdentity identity = IdentityOf(archive_);
  // Adding, creating over, deleting, renaming and encrypting must all fail with the same message
  // 19 naming the shown path, leaving bytes, identity and work folder untouched.
  const std::vector<std::pair<const char*, std::function<Outcome()>>> changes = {
      {"add",
       [&] {
         return CompressAndAdd(context_, {{source}, archive_});
       }},
      {"create over it",
       [&] {
         // The trailing true requests a new archive over the existing path; it is refused as well.
         return CompressAndAdd(context_, {{source}, archive_, "", true});
       }},
      {"delete",
       [&] {
         return DeleteEntries(context_, {archive_, {"a.txt"}});
       }},
      {"rename",
       [&] {
         return RenameEntry(context_, {archive_, "a.txt", "z.txt"});
       }},
      {"encrypt",
       [&] {
         return EncryptEntries(context_, {archive_, "pw", {"a.txt"}});
       }},
  };
  for (const auto& [what, change] : changes) {
    EXPECT_FALSE(Note(change())) << what;
    EXPECT_EQ(Log(), "19:覆盖文件 " + ShownPath(archive_) + " 失败！") << what;
    EXPECT_EQ(FileText(archive_), before) << what;
    EXPECT_EQ(IdentityOf(archive_), identity) << what;
    EXPECT_EQ(WorkFolderNames(), Names{"a.tvk"}) << what << ": no temporary file left";
  }
  // Reading it is as before.
  EXPECT_EQ(Paths(archive_), (Names{"a.txt", "b.txt", "sub\\c.txt", "d.txt"}));
}

// Only the rename step fails, with EIO, so the rewrite into a temporary file runs fully. The
// archive must still be untouched, and the temporary must be removed.
TEST_F(EditsTest, DeleteWhoseWriteFailsLeavesTheArchiveAsItWas) {
  MakeArchive(kFourFiles);
  const std::string before = FileText(archive_);
  {
    ScopedFaultHook hook([](platform::FileOp op, const std::string&) {
      // Returning 0 lets every other file operation go ahead.
      return op == platform::FileOp::Rename ? EIO : 0;
    });
    EXPECT_FALSE(Note(DeleteEntries(context_, {archive_, {"a.txt"}})));
  }
  EXPECT_NE(Log().find("19:"), std::string::npos) << Log();
  EXPECT_EQ(FileText(archive_), before);
  EXPECT_EQ(WorkFolderNames(), Names{"a.tvk"});
}

// ---- RenameEntry -----------------------------------------------------------------------------

const std::vector<StoredFile> kRenameFiles = {
    {"a.txt", "alpha alpha alpha alpha alpha alpha", ""},
    {"x.txt", "x-ray", ""},
    {"sub\\b.txt", std::string(200, 'b'), ""},
};

// One rename attempt and its expected result; the cases are ordered to pin down which check
// reports first.
struct RenameCase {
  const char* label;
  std::string oldName;
  std::string newName;
  // The expected result of Note on the outcome.
  bool ok;
  std::string log;   // the whole error log expected
  Names pathsAfter;  // checked when ok
};

class RenameEntryTest : public EditsTest, public ::testing::WithParamInterface<RenameCase> {};

// A failure must leave the bytes unchanged. A success must change only the path column: the data
// area and every other column checked must match the load taken before the rename.
TEST_P(RenameEntryTest, FollowsTheChecksInOrder) {
  const RenameCase& c = GetParam();
  MakeArchive(kRenameFiles);
  const std::string before = FileText(archive_);
  // Loaded before the rename, so offsets, sizes, checksums and flags can be compared row by row.
  const ArchiveIndex old = Load();

  EXPECT_EQ(Note(RenameEntry(context_, {archive_, c.oldName, c.newName})), c.ok);
  EXPECT_EQ(Log(), c.log);
  EXPECT_EQ(WorkFolderNames(), Names{"a.tvk"});
  if (!c.ok) {
    EXPECT_EQ(FileText(archive_), before);
    return;
  }
  const std::string after = FileText(archive_);
  // Compared on the raw file text, so the entries' blocks are copied across as they were, not
  // encoded again.
  EXPECT_EQ(DataAreaOf(after), DataAreaOf(before)) << "the data area is carried over";
  const ArchiveIndex now = Load();
  EXPECT_EQ(Column(now, &ArchiveEntry::path), c.pathsAfter);
  // Equal data offsets mean each row still points at the same place and no block moved.
  EXPECT_EQ(Column(now, &ArchiveEntry::dataOffset), Column(old, &ArchiveEntry::dataOffset));
  EXPECT_EQ(Column(now, &ArchiveEntry::storedSize), Column(old, &ArchiveEntry::storedSize));
  EXPECT_EQ(Column(now, &ArchiveEntry::md5Text), Column(old, &ArchiveEntry::md5Text));
  EXPECT_EQ(Column(now, &ArchiveEntry::flags), Column(old, &ArchiveEntry::flags));
}

// Valid renames come first: one level deeper, up to the top, an old name in another case and a
// non-ASCII new name. Then each illegal character or path shape is rejected with message 73,
// followed by the existing-name check (71) and the missing-entry check (72). The cases
// illegal_before_existing and existing_before_missing fix the order of these three checks.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenameEntryTest,
    ::testing::Values(
        RenameCase{"down_one_level",
                   "x.txt",
                   "sub\\x.txt",
                   true,
                   "",
                   {"a.txt", "sub\\x.txt", "sub\\b.txt"}},
        RenameCase{
            "old_name_in_other_case", "X.TXT", "y.txt", true, "", {"a.txt", "y.txt", "sub\\b.txt"}},
        RenameCase{"up_to_the_top", "sub\\b.txt", "b.txt", true, "", {"a.txt", "x.txt", "b.txt"}},
        RenameCase{
            "chinese_name", "a.txt", "文件.txt", true, "", {"文件.txt", "x.txt", "sub\\b.txt"}},
        RenameCase{"colon", "x.txt", "a:b", false, "73:文件名 a:b 中包含非法字符。", {}},
        RenameCase{"slash", "x.txt", "sub/x", false, "73:文件名 sub/x 中包含非法字符。", {}},
        RenameCase{"star", "x.txt", "x*", false, "73:文件名 x* 中包含非法字符。", {}},
        RenameCase{"question", "x.txt", "x?", false, "73:文件名 x? 中包含非法字符。", {}},
        RenameCase{"less", "x.txt", "<x", false, "73:文件名 <U+003C>x 中包含非法字符。", {}},
        RenameCase{"greater", "x.txt", "x>", false, "73:文件名 x> 中包含非法字符。", {}},
        RenameCase{"bar", "x.txt", "x|y", false, "73:文件名 x|y 中包含非法字符。", {}},
        RenameCase{"quote", "x.txt", "x\"y", false, "73:文件名 x\"y 中包含非法字符。", {}},
        RenameCase{"empty", "x.txt", "", false, "73:文件名  中包含非法字符。", {}},
        RenameCase{"parent_level", "x.txt", "..\\x", false, "73:文件名 ..\\x 中包含非法字符。", {}},
        RenameCase{"inner_parent_level",
                   "x.txt",
                   "sub\\..\\..\\x",
                   false,
                   "73:文件名 sub\\..\\..\\x 中包含非法字符。",
                   {}},
        RenameCase{
            "leading_backslash", "x.txt", "\\x", false, "73:文件名 \\x 中包含非法字符。", {}},
        RenameCase{
            "empty_level", "x.txt", "sub\\\\x", false, "73:文件名 sub\\\\x 中包含非法字符。", {}},
        RenameCase{"control_character",
                   "x.txt",
                   "x\ty",
                   false,
                   "73:文件名 x<U+0009>y 中包含非法字符。",
                   {}},
        RenameCase{"illegal_before_existing",
                   "x.txt",
                   "a.txt?",
                   false,
                   "73:文件名 a.txt? 中包含非法字符。",
                   {}},
        RenameCase{"case_only",
                   "a.txt",
                   "A.TXT",
                   false,
                   "71:文件名 A.TXT 在压缩包中已经存在，不能重命名。",
                   {}},
        RenameCase{"other_entry_other_case",
                   "a.txt",
                   "SUB\\B.TXT",
                   false,
                   "71:文件名 SUB\\B.TXT 在压缩包中已经存在，不能重命名。",
                   {}},
        RenameCase{"existing_before_missing",
                   "missing.txt",
                   "x.txt",
                   false,
                   "71:文件名 x.txt 在压缩包中已经存在，不能重命名。",
                   {}},
        RenameCase{"missing",
                   "missing.txt",
                   "new.txt",
                   false,
                   "72:文件 missing.txt 没有在压缩包中找到。",
                   {}}),
    [](const auto& info) { return std::string(info.param.label); });

// Renaming to the same name succeeds before anything is read. The fault hook would fail any access
// in the work folder, yet the log stays empty and the file identity is unchanged.
TEST_F(EditsTest, RenameToTheSameNameTouchesNothing) {
  MakeArchive(kRenameFiles);
  const FileIdentity identity = IdentityOf(archive_);
  {
    ScopedFaultHook hook(FailInWorkFolder());  // any load or write would fail
    EXPECT_TRUE(Note(RenameEntry(context_, {archive_, "x.txt", "x.txt"})));
  }
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(IdentityOf(archive_), identity);
  // Also for a name that is not in the archive: nothing is looked at.
  EXPECT_TRUE(Note(RenameEntry(context_, {archive_, "nope", "nope"})));
}

// With the hook active, loading would add a reader message; a log holding only message 73 shows
// the name is checked before any load.
TEST_F(EditsTest, RenameWithAnIllegalNameLoadsNothing) {
  MakeArchive(kRenameFiles);
  ScopedFaultHook hook(FailInWorkFolder());
  EXPECT_FALSE(Note(RenameEntry(context_, {archive_, "x.txt", "a:b"})));
  EXPECT_EQ(Log(), "73:文件名 a:b 中包含非法字符。") << "no reader message";
}

// D.TXT matches d.txt regardless of case, so two rows match. The later one (row 1) is renamed and
// the earlier keeps its name, and the decoded "second" confirms which row was renamed.
TEST_F(EditsTest, RenameOfSeveralEntriesWithOneNameRenamesTheLast) {
  MakeArchive({{"d.txt", "first", ""}, {"D.TXT", "second", ""}, {"e\\f", "third", ""}});
  ASSERT_TRUE(Note(RenameEntry(context_, {archive_, "d.txt", "g.txt"}))) << Log();
  const ArchiveIndex index = Load(LoadMode::WithBlocks);
  EXPECT_EQ(Column(index, &ArchiveEntry::path), (Names{"d.txt", "g.txt", "e\\f"}));
  EXPECT_EQ(DecodedContent(index, 1, ""), "second");
}

// Moving an encrypted entry into a folder leaves its block and flags intact, so it still decodes
// with its password.
TEST_F(EditsTest, RenameKeepsEncryptedEntriesReadable) {
  MakeArchive({{"a.txt", "plain", ""}, {"s.txt", "secret content", "pw"}});
  ASSERT_TRUE(Note(RenameEntry(context_, {archive_, "s.txt", "t\\s.txt"}))) << Log();
  const ArchiveIndex index = Load(LoadMode::WithBlocks);
  EXPECT_EQ(DecodedContent(index, 1, "pw"), "secret content");
}

// A 16-byte file the reader cannot parse: its message starts the log with 53:, and nothing is
// written.
TEST_F(EditsTest, RenameOfADamagedArchiveReportsTheReaderAndWritesNothing) {
  // The explicit length 16 keeps the bytes after the embedded NUL, which constructing from a plain
  // C string would drop.
  ASSERT_TRUE(platform::WriteWholeFile(archive_, AsBytes(std::string("RID 1.05\0garbage", 16))));
  const std::string before = FileText(archive_);
  EXPECT_FALSE(Note(RenameEntry(context_, {archive_, "a", "b"})));
  EXPECT_FALSE(Log().empty());
  // Only the message number is fixed; the rest of the reader text is not checked here.
  EXPECT_EQ(Log().substr(0, 3), "53:") << Log();
  EXPECT_EQ(FileText(archive_), before);
}

// ---- EncryptEntries --------------------------------------------------------------------------

using ScriptedPrompt = tovask::testing::ScriptedPassword;

// A compressed entry, a stored one, one already encrypted under another password and a plain one,
// so encryption can be checked in each state.
const std::vector<StoredFile> kMixedFiles = {
    {"a.txt", std::string(500, 'a'), ""},  // compressed
    {"b.txt", "bravo", ""},                // stored as it is
    {"c.txt", "charlie, already encrypted", "old"},
    {"d.txt", "delta", ""},
};

// Runs with the context's own block budget and then with 0, and both runs must give the same
// results.
TEST_F(EditsTest, EncryptOnlyTheSelectedUnencryptedEntries) {
  // Budget 0: every sealed block waits in the scratch file until the write.
  for (const std::uint64_t budget : {context_.blockMemoryBudget, std::uint64_t{0}}) {
    SCOPED_TRACE(budget);
    context_.blockMemoryBudget = budget;
    MakeArchive(kMixedFiles);
    const ArchiveIndex before = Load(LoadMode::WithBlocks);
    // The prompt would answer "unused" but must not be called, because a password is given.
    ScriptedPrompt prompt("unused");
    // The selection holds A.TXT in another case, the already encrypted c.txt, d.txt and the
    // unknown zz; only rows 0 and 3 end up newly encrypted.
    ASSERT_TRUE(EncryptEntries(context_, {archive_, "new", {"A.TXT", "c.txt", "d.txt", "zz"}},
                               {nullptr, &prompt})
                    .done())
        << Log();
    EXPECT_EQ(prompt.calls, 0) << "a given password is not asked for";
    EXPECT_EQ(WorkFolderNames(), Names{"a.tvk"});

    const ArchiveIndex after = Load(LoadMode::WithBlocks);
    // Encryption keeps the order, names, checksums, original sizes and times; only flags and
    // blocks may change.
    ASSERT_EQ(Column(after, &ArchiveEntry::path), Column(before, &ArchiveEntry::path));
    EXPECT_EQ(Column(after, &ArchiveEntry::md5Text), Column(before, &ArchiveEntry::md5Text));
    EXPECT_EQ(Column(after, &ArchiveEntry::originalSize),
              Column(before, &ArchiveEntry::originalSize));
    EXPECT_EQ(Column(after, &ArchiveEntry::time), Column(before, &ArchiveEntry::time));
    // Rows 0 and 3 (a.txt and d.txt) are the selected entries that were not encrypted.
    for (std::size_t i : {0u, 3u}) {
      SCOPED_TRACE(after.entries[i].path);
      EXPECT_NE(after.entries[i].flags & EntryFlags::Encrypted, 0);
      // The low flag byte must equal the old one with Encrypted added. SecondCipher is masked out
      // on both sides because the cipher is chosen anew for each entry.
      EXPECT_EQ(
          after.entries[i].flags & ~EntryFlags::SecondCipher & 0xFF,
          (before.entries[i].flags | EntryFlags::Encrypted) & ~EntryFlags::SecondCipher & 0xFF);
      // Each newly encrypted block grows by exactly 45 bytes, and storedSize must equal the length
      // of the block read back.
      EXPECT_EQ(after.entries[i].storedSize, before.entries[i].storedSize + 45);
      EXPECT_EQ(static_cast<std::size_t>(after.entries[i].storedSize),
                after.entries[i].block.bytes().size());
      EXPECT_EQ(DecodedContent(after, i, "new"), kMixedFiles[i].content);
      // The other password cannot open the newly encrypted rows; DecodedContent gives "<bad>" for
      // them.
      EXPECT_EQ(DecodedContent(after, i, "old"), "<bad>");
    }
    // b.txt was not selected; c.txt was encrypted already, under another password.
    for (std::size_t i : {1u, 2u}) {
      SCOPED_TRACE(after.entries[i].path);
      // Skipped rows keep identical flags and block bytes, so c.txt was not encrypted a second
      // time.
      EXPECT_EQ(after.entries[i].flags, before.entries[i].flags);
      EXPECT_EQ(after.entries[i].block.bytes(), before.entries[i].block.bytes());
    }
    EXPECT_EQ(DecodedContent(after, 1, ""), "bravo");
    EXPECT_EQ(DecodedContent(after, 2, "old"), kMixedFiles[2].content);
  }
}

// When no password is given, the prompt is called once with the text and caption checked below,
// and its answer "typed" becomes the password.
TEST_F(EditsTest, EncryptAsksWithTitles34And35WhenNoPasswordIsGiven) {
  MakeArchive(kMixedFiles);
  ScriptedPrompt prompt("typed");
  ASSERT_TRUE(Note(EncryptEntries(context_, {archive_, "", {"b.txt"}}, {nullptr, &prompt})))
      << Log();
  EXPECT_EQ(prompt.calls, 1);
  EXPECT_EQ(prompt.lastPrompt, "请输入压缩文件的密码：");
  EXPECT_EQ(prompt.lastCaption, "输入密码");
  const ArchiveIndex after = Load(LoadMode::WithBlocks);
  EXPECT_EQ(DecodedContent(after, 1, "typed"), "bravo");
}

// An empty answer from the prompt is taken as the password as it is: the entry is flagged
// encrypted and decodes with the empty password.
TEST_F(EditsTest, EncryptUsesAConfirmedEmptyPasswordUnchanged) {
  MakeArchive(kMixedFiles);
  ScriptedPrompt prompt(std::string{});
  ASSERT_TRUE(Note(EncryptEntries(context_, {archive_, "", {"d.txt"}}, {nullptr, &prompt})))
      << Log();
  const ArchiveIndex after = Load(LoadMode::WithBlocks);
  EXPECT_NE(after.entries[3].flags & EntryFlags::Encrypted, 0);
  EXPECT_EQ(DecodedContent(after, 3, ""), "delta");
}

// A cancelled prompt and a missing prompt both give Cancelled with no messages. The fault hook
// shows this happens before anything is loaded or written.
TEST_F(EditsTest, EncryptWithACancelledOrMissingPromptDoesNothing) {
  MakeArchive(kMixedFiles);
  const FileIdentity identity = IdentityOf(archive_);
  ScriptedPrompt cancelled(std::nullopt);
  for (PasswordPrompt* prompt :
       {static_cast<PasswordPrompt*>(&cancelled), static_cast<PasswordPrompt*>(nullptr)}) {
    ScopedFaultHook hook(FailInWorkFolder());  // nothing may be loaded or written
    const Outcome outcome = EncryptEntries(context_, {archive_, "", {"a.txt"}}, {nullptr, prompt});
    EXPECT_EQ(outcome.kind, OutcomeKind::Cancelled);
    EXPECT_TRUE(outcome.messages.empty());
  }
  // Only the first loop pass uses the scripted prompt, so it was asked exactly once.
  EXPECT_EQ(cancelled.calls, 1);
  EXPECT_EQ(IdentityOf(archive_), identity);
}

// An empty selection still asks for the password and still replaces the file, even though the
// bytes come out identical.
TEST_F(EditsTest, EncryptWithNoSelectionStillAsksAndRewritesUnchanged) {
  MakeArchive(kMixedFiles);
  const std::string before = FileText(archive_);
  const FileIdentity identity = IdentityOf(archive_);
  ScriptedPrompt prompt("pw");
  ASSERT_TRUE(Note(EncryptEntries(context_, {archive_, "", {}}, {nullptr, &prompt}))) << Log();
  EXPECT_EQ(prompt.calls, 1);
  EXPECT_EQ(FileText(archive_), before);
  EXPECT_NE(IdentityOf(archive_).inode, identity.inode) << "the archive is rewritten";
}

// 24 short entries, all selected, so the cipher chosen for each entry can be counted.
TEST_F(EditsTest, EncryptDrawsTheCipherMethodPerEntry) {
  std::vector<StoredFile> files;
  for (int i = 0; i < 24; ++i) {
    const std::string number = std::to_string(i);
    files.push_back({"f" + number, "content " + number, ""});
  }
  MakeArchive(files);
  Names all;
  for (const auto& file : files) all.push_back(file.name);
  ASSERT_TRUE(Note(EncryptEntries(context_, {archive_, "pw", all}))) << Log();
  const ArchiveIndex after = Load(LoadMode::WithBlocks);
  int second = 0;
  for (std::size_t i = 0; i < Column(after, &ArchiveEntry::path).size(); ++i) {
    // Counts the rows whose flags mark the second cipher.
    if ((after.entries[i].flags & EntryFlags::SecondCipher) != 0) ++second;
    // The flag names the cipher actually used: decoding by it gives the content back.
    EXPECT_EQ(DecodedContent(after, i, "pw"), files[i].content) << after.entries[i].path;
  }
  // Both methods occur (all 24 alike has a chance of 2^-23).
  EXPECT_GT(second, 0);
  EXPECT_LT(second, 24);
}

// A counting run on a copy fixes the expected sequence of reports; then archive_ is interrupted at
// each of them in turn.
TEST_F(EditsTest, EncryptInterruptedAtAnyReportLeavesTheArchiveAsItWas) {
  MakeArchive(kMixedFiles);
  const std::string before = FileText(archive_);
  const std::string copy = dir_ / "copy.tvk";
  ASSERT_TRUE(platform::WriteWholeFile(copy, AsBytes(before)));
  RecordingSink counting;
  // The options {&counting, nullptr} give a progress sink and no prompt, since the password is
  // passed in.
  ASSERT_TRUE(
      Note(EncryptEntries(context_, {copy, "pw", {"a.txt", "b.txt"}}, {&counting, nullptr})));
  const std::vector<int> percents = counting.Percents();
  ASSERT_GT(percents.size(), 6u);
  // Load 0..20 (four entries in the file), then one report per entry to encrypt.
  EXPECT_EQ((std::vector<int>(percents.begin(), percents.begin() + 6)),
            (std::vector<int>{5, 10, 15, 20, 20, 40}));
  // The two reports during encryption carry the entry names as text, in selection order.
  EXPECT_EQ(counting.records()[4].text, "a.txt");
  EXPECT_EQ(counting.records()[5].text, "b.txt");
  EXPECT_EQ(percents.back(), 100);

  // Every report, including the final 100, must lead to a rollback with message 107 when
  // interrupted there.
  for (int n = 1; n <= static_cast<int>(percents.size()); ++n) {
    SCOPED_TRACE("interrupt at report " + std::to_string(n));
    RecordingSink sink;
    sink.InterruptAtReport(n);
    EXPECT_FALSE(
        Note(EncryptEntries(context_, {archive_, "pw", {"a.txt", "b.txt"}}, {&sink, nullptr})));
    EXPECT_NE(Log().find("107:"), std::string::npos) << Log();
    EXPECT_EQ(FileText(archive_), before);
    EXPECT_EQ(WorkFolderNames(), Names{"a.tvk"});
  }
}

// Also when the sealed blocks wait in the scratch file (budget 0) and that file cannot be
// made or written.
TEST_F(EditsTest, EncryptWhoseWriteFailsLeavesTheArchiveAsItWas) {
  MakeArchive(kMixedFiles);
  const std::string before = FileText(archive_);
  for (const std::uint64_t budget : {context_.blockMemoryBudget, std::uint64_t{0}}) {
    // Either the writes or the creation of temporary files fail with ENOSPC, under both budgets,
    // giving four runs.
    for (const platform::FileOp failing : {platform::FileOp::Write, platform::FileOp::CreateTemp}) {
      SCOPED_TRACE(std::to_string(budget) + " " + std::to_string(static_cast<int>(failing)));
      // Set inside the inner loop; the second outer pass keeps budget 0 for both failing
      // operations.
      context_.blockMemoryBudget = budget;
      {
        ScopedFaultHook hook([failing](platform::FileOp op, const std::string&) {
          return op == failing ? ENOSPC : 0;
        });
        EXPECT_FALSE(Note(EncryptEntries(context_, {archive_, "pw", {"a.txt"}})));
      }
      // Each failure logs message 20 and leaves the bytes and the work folder as they were.
      EXPECT_NE(Log().find("20:"), std::string::npos) << Log();
      EXPECT_EQ(FileText(archive_), before);
      EXPECT_EQ(WorkFolderNames(), Names{"a.tvk"});
    }
  }
}

}  // namespace
}  // namespace tovask::testing

namespace tovask::testing {
namespace {

// ---- index blocks kept by a change and one salt per password --------------------------------

namespace kept_blocks {

// An index block (length field, frame) holding record as one raw block: single segment, or
// with a window descriptor instead (a form only the decoder reads). The compressor writes
// neither for a record this repetitive, so a kept block is told from a rewritten one.
std::string RawIndexBlock(const Bytes& record, bool windowed) {
  Bytes frame = {0x28, 0xB5, 0x2F, 0xFD};
  if (windowed) {
    frame.insert(frame.end(), {0x00, 0x00});  // no content size; window 1 KiB
  } else {
    // The content size takes one byte here, so this form carries records shorter than 256 bytes.
    frame.insert(frame.end(), {0x20, static_cast<std::uint8_t>(record.size())});
  }
  // Example: a 60-byte record gives 60 << 3 | 1 = 481, written as the three bytes 0xE1, 0x01,
  // 0x00.
  const auto header = static_cast<std::uint32_t>(record.size() << 3 | 1);  // last, Raw
  frame.insert(frame.end(),
               {static_cast<std::uint8_t>(header), static_cast<std::uint8_t>(header >> 8),
                static_cast<std::uint8_t>(header >> 16)});
  frame.insert(frame.end(), record.begin(), record.end());
  Bytes block;
  // The index block is the frame preceded by its length as a little-endian 32-bit integer, which
  // IndexBlocksOf reads back.
  little_endian::Append(block, static_cast<std::int32_t>(frame.size()));
  block.insert(block.end(), frame.begin(), frame.end());
  return ToText(block);
}

// The index blocks of an archive's bytes, walked independently of the reader.
std::vector<std::string> IndexBlocksOf(const std::string& bytes) {
  // Reads a little-endian 32-bit integer at a byte offset in the archive text.
  const auto readInt = [&](std::size_t at) {
    return static_cast<std::size_t>(
        little_endian::Read<std::int32_t>(AsBytes(bytes.substr(at, 4))));
  };
  std::vector<std::string> blocks;
  // Blocks begin at byte 13, after the count read at byte 9. Each block is a 4-byte length
  // followed by that many bytes, so the walk advances by the whole block.
  std::size_t at = 13;
  for (std::size_t i = readInt(9); i > 0; --i) {
    blocks.push_back(bytes.substr(at, 4 + readInt(at)));
    at += blocks.back().size();
  }
  return blocks;
}

}  // namespace kept_blocks

// Hand-builds four index blocks as raw frames that the compressor would never produce. Each change
// is then checked for which old blocks survive in the new index: rows it leaves alone must keep
// their block, and rows it touches must be encoded again.
TEST_F(EditsTest, ChangesKeepTheIndexBlocksOfExactlyTheRowsTheyLeaveAsTheyWere) {
  using kept_blocks::IndexBlocksOf;
  // A 40-character folder name makes each record repetitive enough that compressing it differs
  // from the raw block, which the ASSERT_NE below confirms.
  const std::string stem(40, 'a');
  struct Case {
    const char* label;
    std::function<Outcome()> change;
    std::vector<std::size_t> keptRows;  // rows of the old archive whose block stays
    Names paths;
  };
  const std::vector<Case> cases = {
      {"rename",
       [&] {
         // Renaming row 1 changes only its record, so rows 0, 2 and 3 keep their blocks.
         return RenameEntry(context_, {archive_, stem + "\\1", "b"});
       },
       {0, 2, 3},
       {stem + "\\0", "b", stem + "\\2", stem + "\\3"}},
      // The rows after the deleted one move their data offsets: a raw frame (row 2) keeps its
      // frame with the new offset written in, any other (row 3) is encoded anew.
      {"delete",
       [&] {
         return DeleteEntries(context_, {archive_, {stem + "\\1"}});
       },
       {0, 2},
       {stem + "\\0", stem + "\\2", stem + "\\3"}},
      {"encrypt_last",
       [&] {
         // Encrypting the last row changes its flags and size, so only its block is encoded again.
         return EncryptEntries(context_, {archive_, "pw", {stem + "\\3"}});
       },
       {0, 1, 2},
       {stem + "\\0", stem + "\\1", stem + "\\2", stem + "\\3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ArchiveBuilder builder(context_.dataOps);
    std::vector<std::string> oldBlocks;
    Bytes data;
    for (int i = 0; i < 4; ++i) {
      StoredEntry stored = MakeStoredEntry(context_.dataOps, stem + "\\" + std::to_string(i),
                                           "content " + std::to_string(i));
      // storedSize is set before encoding. The record's data offset is the data area's size so
      // far, so row i points just past the blocks of rows 0 to i-1.
      stored.entry.storedSize = static_cast<std::int32_t>(stored.block.size());
      const Bytes record = EncodeEntryRecord(stored.entry, static_cast<std::int32_t>(data.size()));
      // Checks the premise of the test: a kept raw block can only be told apart from a rewritten
      // one if the compressor's output differs from it.
      ASSERT_NE(ToText(context_.dataOps.Compress(record)),
                kept_blocks::RawIndexBlock(record, false).substr(4));
      // Odd rows (1 and 3) get the windowed form and even rows the single-segment one; the delete
      // case depends on row 2 being single-segment and row 3 windowed.
      oldBlocks.push_back(kept_blocks::RawIndexBlock(record, i % 2 == 1));
      // The builder takes the frame without its length prefix, which substr(4) strips.
      builder.RawIndexBlock(AsBytes(oldBlocks.back().substr(4)));
      data.insert(data.end(), stored.block.begin(), stored.block.end());
    }
    builder.DataArea(data).WriteTo(archive_);

    ASSERT_TRUE(Note(c.change())) << Log();
    EXPECT_EQ(Paths(), c.paths);
    const std::vector<std::string> newBlocks = IndexBlocksOf(FileText(archive_));
    // A kept block is the old one up to its last four bytes, the record's data offset.
    const auto withoutOffset = [](const std::string& block) {
      return block.substr(0, block.size() - 4);
    };
    for (std::size_t row = 0; row < oldBlocks.size(); ++row) {
      // A row counts as kept if any new block equals its old one apart from the trailing offset,
      // whatever position that block now has.
      const bool kept = std::any_of(newBlocks.begin(), newBlocks.end(), [&](const std::string& b) {
        return withoutOffset(b) == withoutOffset(oldBlocks[row]);
      });
      const bool expected =
          std::find(c.keptRows.begin(), c.keptRows.end(), row) != c.keptRows.end();
      EXPECT_EQ(kept, expected) << "row " << row;
    }
    const ArchiveIndex after = Load(LoadMode::WithBlocks);
    for (std::size_t i = 0; i < after.size(); ++i) {
      const std::string& path = after.entries[i].path;
      // Row names end in their number, except the renamed "b", which came from row 1.
      const std::string number = path == "b" ? "1" : path.substr(path.size() - 1);
      // The same password is passed for every row; only the row encrypted in encrypt_last needs
      // it.
      EXPECT_EQ(DecodedContent(after, i, "pw"), "content " + number) << path;
    }
  }
}

// Builds an archive with entries under two passwords, then adds a file and encrypts another entry
// under one of them in separate runs. Every entry under that password must end up with one shared
// salt, and all entries must still decode.
TEST_F(EditsTest, OnePasswordKeepsOneSaltAcrossRunsThatAddAndEncrypt) {
  // The salt's bytes of every encrypted entry's block.
  const auto salts = [&] {
    std::set<std::string> found;
    const ArchiveIndex index = Load(LoadMode::WithBlocks);
    for (const IndexEntry& row : index.entries) {
      if ((row.flags & EntryFlags::Encrypted) == 0) continue;
      // The salt is taken as the first kKeyChoiceSize bytes of each encrypted block.
      found.insert(ToText(row.block.bytes()).substr(0, DataOps::kKeyChoiceSize));
    }
    return found;
  };
  const std::string source = dir_ / "x.txt";
  ASSERT_TRUE(platform::WriteWholeFile(source, AsBytes(std::string("some content to keep"))));
  MakeArchive({{"a.txt", "alpha alpha", "pw"}, {"b.txt", "bravo", ""}, {"c.txt", "cc", "other"}});
  // The archive starts with entries under two passwords, pw and other, so there are two salts.
  ASSERT_EQ(salts().size(), 2u);
  // Each step is a separate run: nothing is left in the key cache between them.
  context_.dataOps.ClearKeyCache();
  // Adds x.txt under pw, the password a.txt already uses.
  ASSERT_TRUE(Note(CompressAndAdd(
      context_,
      {.sources = {source}, .archivePath = archive_, .password = "pw", .newArchive = false})))
      << Log();
  context_.dataOps.ClearKeyCache();
  ASSERT_TRUE(Note(EncryptEntries(context_, {archive_, "pw", {"b.txt"}}))) << Log();
  EXPECT_EQ(salts().size(), 2u) << "the entries of pw share one salt";
  context_.dataOps.ClearKeyCache();
  // Loaded after another cache clear, to show each row still opens with its own password and that
  // the added x.txt is row 3.
  const ArchiveIndex after = Load(LoadMode::WithBlocks);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(DecodedContent(after, 0, "pw"), "alpha alpha");
  EXPECT_EQ(DecodedContent(after, 1, "pw"), "bravo");
  EXPECT_EQ(DecodedContent(after, 2, "other"), "cc");
  EXPECT_EQ(DecodedContent(after, 3, "pw"), "some content to keep");
}

}  // namespace
}  // namespace tovask::testing
