// Conversion of archives of other formats: what each kind of entry becomes, the old archive's
// password asked through the prompt, the new archive's own password, refusals, and the name a
// conversion proposes.
#include "foreign/convert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/reader.h"
#include "foreign/foreign_fixture.h"
#include "support/scripted_password.h"

namespace tovask::testing {
namespace {

struct Converted {
  std::string name;
  std::string content;
  std::uint8_t flags = 0;
};

class ConvertTest : public ArchiveFixture {
 protected:
  void SetUp() override { WriteTree(src / "tree", SampleTree()); }

  Outcome Convert(const std::string& source, const std::string& password = "",
                  PasswordPrompt* prompt = nullptr, const std::string& sourcePassword = "") {
    ConvertRequest request{source, ArchivePath(), password, sourcePassword};
    request.report = &report;
    Outcome outcome = ConvertToTvk(context, std::move(request), {.password = prompt});
    Note(outcome);
    return outcome;
  }

  std::vector<Converted> ReadBack(const std::string& password = "") {
    ArchiveIndex loaded;
    LoadOptions options;
    options.mode = LoadMode::WithBlocks;
    std::vector<Converted> out;
    if (!LoadArchiveIndex(context, loaded, ArchivePath(), options).ok()) {
      ADD_FAILURE() << "the new archive does not load";
      return out;
    }
    for (const IndexEntry& entry : loaded.entries) {
      const Bytes content = DecodeDataBlock(context.dataOps, entry.block.bytes(), entry.flags,
                                            password, entry.originalSize);
      EXPECT_EQ(context.dataOps.Digest(content), entry.md5Text) << entry.path;
      out.push_back({entry.path, ToText(content), entry.flags});
    }
    return out;
  }

  TempDir src;  // the trees and the archives made of them
  EntryStreamReport report;
};

// Files become entries with their content and read-only state (Hidden for a dot name);
// folders, also empty ones, pass silently; links and devices are named and counted; the new
// archive is encrypted with its own password.
TEST_F(ConvertTest, EachKindOfEntryBecomesWhatATvkCanHold) {
  TOVASK_NEED_TOOL("tar");
  ASSERT_TRUE(Shell(src.path(),
                    "cd tree && mkdir empty && printf x > .hidden && chmod 0444 a.txt && "
                    "ln -s a.txt soft && ln a.txt hard && mkfifo pipe && "
                    "tar --sort=name -cf ../x.tar a.txt .hidden empty sub soft hard pipe"));
  const Outcome outcome = Convert(src / "x.tar", "new");
  EXPECT_EQ(outcome.kind, OutcomeKind::Failed);
  EXPECT_EQ(Codes(), (std::vector<int>{118, 118, 118, 120})) << Log();
  EXPECT_NE(Log().find("118:soft "), std::string::npos) << Log();
  EXPECT_NE(Log().find("118:hard "), std::string::npos) << Log();
  EXPECT_NE(Log().find("118:pipe "), std::string::npos) << Log();
  EXPECT_TRUE(report.written);
  EXPECT_EQ(report.skipped, 3);
  const std::vector<Converted> stored = ReadBack("new");
  std::vector<std::string> names;
  for (const Converted& entry : stored) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", ".hidden", "sub\\empty", "sub\\noise.bin"}));
  const std::map<std::string, std::string> contents = {
      {"a.txt", "alpha\n"},
      {".hidden", "x"},
      {"sub\\empty", ""},
      {"sub\\noise.bin", SampleTree().at("sub/noise.bin")}};
  const std::uint8_t kept = EntryFlags::ReadOnly | EntryFlags::Hidden | EntryFlags::Archive;
  for (const Converted& entry : stored) {
    EXPECT_NE(entry.flags & EntryFlags::Encrypted, 0) << entry.name;
    EXPECT_TRUE(entry.content == contents.at(entry.name)) << entry.name;
    const std::uint8_t attributes = EntryFlags::Archive |
                                    (entry.name == "a.txt" ? EntryFlags::ReadOnly : 0) |
                                    (entry.name == ".hidden" ? EntryFlags::Hidden : 0);
    EXPECT_EQ(entry.flags & kept, attributes) << entry.name;
  }
}

// The old archive's password: given, asked, declined, missing or wrong. Only a run that reads
// everything writes anything.
TEST_F(ConvertTest, EncryptedEntriesNeedTheOldPassword) {
  TOVASK_NEED_TOOL("7zz");
  ASSERT_TRUE(
      Shell(src.path(), "cd tree && 7zz a -bd -bso0 -tzip -mem=AES256 -pPW ../x.zip a.txt sub"));
  struct Case {
    const char* what;
    std::optional<std::string> answer;  // the prompt's; nullopt: declined
    bool withPrompt;
    std::string given;  // the request's source password
    OutcomeKind kind;
    std::vector<int> codes;
    int asked;
  };
  const std::vector<Case> cases = {
      {"asked", "PW", true, "", OutcomeKind::Done, {}, 1},
      {"given", std::nullopt, true, "PW", OutcomeKind::Done, {}, 0},
      {"declined", std::nullopt, true, "", OutcomeKind::Cancelled, {127}, 1},
      {"no one to ask", std::nullopt, false, "", OutcomeKind::Failed, {113}, 0},
      {"wrong", "nope", true, "", OutcomeKind::Failed, {38}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPassword prompt(c.answer);
    std::filesystem::remove(ArchivePath());
    const Outcome outcome = Convert(src / "x.zip", "", c.withPrompt ? &prompt : nullptr, c.given);
    EXPECT_EQ(outcome.kind, c.kind) << Log();
    EXPECT_EQ(Codes(), c.codes) << Log();
    EXPECT_EQ(prompt.calls, c.asked);
    EXPECT_EQ(report.written, c.codes.empty());
    if (c.codes.empty()) {
      const std::vector<Converted> stored = ReadBack();
      ASSERT_EQ(stored.size(), 3u);
      EXPECT_EQ(stored[0].content, "alpha\n");
      EXPECT_EQ(stored[0].flags & EntryFlags::Encrypted, 0);  // the new archive has no password
    } else {
      EXPECT_TRUE(WorkFolderNames().empty());
    }
  }
}

TEST_F(ConvertTest, RefusesWhatIsNoArchiveOfAnotherFormat) {
  // A .tvk archive is one already.
  ASSERT_TRUE(Shell(src.path(), "tar cf x.tar -C tree a.txt"));
  ASSERT_TRUE(Convert(src / "x.tar").done()) << Log();
  const std::string tvk = ArchivePath();
  const Outcome again = ConvertToTvk(context, {tvk, work / "other.tvk"});
  EXPECT_EQ(CodesOf(again), std::vector<int>{126});
  // Neither format: the reader's message, and nothing is written.
  WriteFile(src / "plain.txt", "just text, no archive");
  EXPECT_EQ(Convert(src / "plain.txt").kind, OutcomeKind::Failed);
  EXPECT_FALSE(report.written);
  EXPECT_EQ(WorkFolderNames(), std::vector<std::string>{"test.tvk"});
}

TEST(ConvertTarget, ReplacesTheArchiveExtensions) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/d/x.zip", "/d/x.tvk"},    {"/d/x.tar.gz", "/d/x.tvk"}, {"/d/x.TAR.XZ", "/d/x.tvk"},
      {"/d/x.tgz", "/d/x.tvk"},    {"/d/x.tar", "/d/x.tvk"},    {"/d/x.gz", "/d/x.tvk"},
      {"/d/a.b.7z", "/d/a.b.tvk"}, {"/d/x", "/d/x.tvk"},        {"/d/.zip", "/d/.zip.tvk"},
      {"/d.e/x", "/d.e/x.tvk"},    {"/d/x.tvk", "/d/x.tvk"},    {"/d/v1.2.tar.zst", "/d/v1.2.tvk"},
  };
  for (const auto& [source, target] : cases) EXPECT_EQ(ConvertTargetFor(source), target) << source;
}

}  // namespace
}  // namespace tovask::testing
