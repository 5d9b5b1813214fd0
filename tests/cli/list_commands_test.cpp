// tvk list, list --json and info: exact output on a known archive, and failures told by code.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app_context.h"
#include "core/display_text.h"
#include "platform/text.h"
#include "support/archive_builder.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tovask {
namespace {

using testing::RunProcess;
using testing::RunTvk;
using testing::TempDir;
using testing::WriteFile;

// TZ=UTC for both touch and tvk, so the time given to touch is the time tvk lists.
testing::ProcessOptions UtcOptions() {
  testing::ProcessOptions options;
  options.env = {{"TZ", "UTC"}};
  return options;
}

// The text nlohmann::json writes for the object that text holds: tvk list --json writes the
// same bytes as the library would.
std::string CanonicalJson(const std::string& text) {
  // ordered_json keeps the keys in the order tvk wrote them. dump(-1) is compact, with no ASCII
  // escaping, and replaces invalid UTF-8 with U+FFFD. The added line end matches tvk's final
  // newline.
  return nlohmann::ordered_json::parse(text).dump(
             -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
         "\n";
}

// Before each test, builds x.tvk from src/a.txt holding "abc" and an empty src/empty.dat, both
// stamped 2004-03-05 07:08:09 UTC.
class ListCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "src/a.txt", "abc");
    WriteFile(dir / "src/empty.dat", "");
    ASSERT_EQ(
        RunProcess("/usr/bin/touch",
                   {"-d", "2004-03-05 07:08:09", dir / "src/a.txt", dir / "src/empty.dat"}, utc)
            .exitCode,
        0);
    ASSERT_EQ(RunTvk({"create", archive, dir / "src"}, utc).exitCode, 0);
  }

  TempDir dir;
  std::string archive = dir / "x.tvk";
  // Declared after dir and archive and set up before SetUp runs, so SetUp can pass it to touch and
  // create.
  testing::ProcessOptions utc = UtcOptions();
};

TEST_F(ListCommandsTest, ListPrintsTitlesThenOneTabSeparatedLinePerEntry) {
  const auto result = RunTvk({"list", archive}, utc);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  // Entries keep the src folder prefix with a backslash. The stored size equals the original size,
  // and the digest column is upper-case hex.
  EXPECT_EQ(result.out,
            "相对路径及文件名\t原文件大小\t压缩后大小\t修改时间\t加密\t属性\tMD5效验码\n"
            "src\\a.txt\t3\t3\t2004-03-05 07:08:09\t\tA\t900150983CD24FB0D6963F7D28E17F72\n"
            "src\\empty.dat\t0\t0\t2004-03-05 07:08:09\t\tA\tD41D8CD98F00B204E9800998ECF8427E\n");
}

TEST_F(ListCommandsTest, JsonHasTheContractFields) {
  const auto result = RunTvk({"list", archive, "--json"}, utc);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto json = nlohmann::json::parse(result.out);
  EXPECT_EQ(json["archive"], archive);
  EXPECT_EQ(json["version"], "RID1.05");
  EXPECT_EQ(json["count"], 2);
  EXPECT_EQ(json["totalSize"], 3);
  EXPECT_EQ(json["totalStored"], 3);
  EXPECT_EQ(json["archiveSize"], testing::ReadFile(archive).size());
  ASSERT_EQ(json["entries"].size(), 2u);
  const auto& first = json["entries"][0];
  EXPECT_EQ(first["path"], "src\\a.txt");
  EXPECT_EQ(first["size"], 3);
  EXPECT_EQ(first["stored"], 3);
  EXPECT_EQ(first["time"], "2004-03-05 07:08:09");
  EXPECT_EQ(first["encrypted"], false);
  EXPECT_EQ(first["compressed"], false);
  EXPECT_EQ(first["attributes"], "A");
  EXPECT_EQ(first["md5"], "900150983CD24FB0D6963F7D28E17F72");
  // The whole output must equal the library's compact form of itself, not just hold the right
  // fields.
  EXPECT_EQ(result.out, CanonicalJson(result.out));
}

TEST_F(ListCommandsTest, FailedWriteToStandardOutputFailsTheCommand) {
  // Every write to /dev/full fails, so tvk's standard output cannot be written.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const std::string command : {"list", "list --json", "info"}) {
    // The shell splits "list --json" into two words. $0 is tvk and $1 the archive, so a path with
    // spaces stays whole.
    const auto result = RunProcess(
        "/bin/sh",
        {"-c", "exec \"$0\" " + command + " \"$1\" >/dev/full", testing::TvkPath(), archive});
    EXPECT_EQ(result.exitCode, 1) << command;
    EXPECT_NE(result.err.find("standard output"), std::string::npos) << result.err;
  }
}

// field right-aligns each value in 30 bytes: "x.tvk" gets 25 leading spaces.
TEST_F(ListCommandsTest, InfoPrintsTheSevenLinesWithZeroRatioForEmptyData) {
  const auto result = RunTvk({"info", archive});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string size = std::to_string(testing::ReadFile(archive).size());
  // The ratio is the archive file's size times 100 over the total size 3, truncated. For example,
  // a 250-byte archive gives 8333%.
  const int ratio = static_cast<int>(testing::ReadFile(archive).size() * 100 / 3);
  const auto field = [](const std::string& value) {
    return std::string(30 - value.size(), ' ') + value;
  };
  EXPECT_EQ(result.out, "    文件名：" + field("x.tvk") + "\n  压缩版本：" + field("RID1.05") +
                            "\n  文件总数：" + field("2") + "\n文件总大小：" + field("3") +
                            "\n压缩总大小：" + field("3") + "\n压缩包大小：" + field(size) +
                            "\n    压缩率：" + field(std::to_string(ratio) + "%") + "\n");
}

// One malformed file: a name for failure messages, its exact bytes, and the code that stderr must
// start with.
struct DamagedCase {
  const char* name;
  std::string bytes;
  const char* code;
};

TEST(ListCommandsDamaged, DamagedFilesFailWithTheirMessage) {
  // The length 13 is given explicitly so the embedded NUL bytes stay in the string instead of
  // ending it.
  const DamagedCase cases[] = {
      {"plain text", "no terminator here", "53:"},
      {"other magic", std::string("XYZ 1.05\0\1\0\0\0", 13), "51:"},
      {"other version", std::string("RID 1.04\0\1\0\0\0", 13), "52:"},
      {"zero entries", std::string("RID 1.05\0\0\0\0\0", 13), "53:"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "bad.tvk", c.bytes);
    for (const char* command : {"list", "info"}) {
      const auto result = RunTvk({command, dir / "bad.tvk"});
      EXPECT_EQ(result.exitCode, 1) << c.name;
      EXPECT_EQ(result.out, "") << c.name;
      // rfind at position 0 returns 0 only when stderr begins with the code.
      EXPECT_EQ(result.err.rfind(c.code, 0), 0u) << c.name << ": " << result.err;
    }
  }
}

// Whether text holds anything a terminal acts on besides the tabs and line ends tvk writes
// itself: a C0 control, DEL, a C1 control, or bytes that are not UTF-8 (a lone 0x9B is a CSI).
bool HasTerminalControls(const std::string& text) {
  // Invalid UTF-8 is rejected first. That check guarantees that each 0xC2 byte is followed by a
  // continuation byte, so reading text[i + 1] below stays inside the string.
  if (!platform::IsValidUtf8(text)) return true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F) return true;
    // A valid continuation byte is at least 0x80, so this catches U+0080 to U+009F, the C1
    // controls.
    if (byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  // Characters that reorder or hide text: a right-to-left override, an isolate, a zero width.
  for (const char* hiding : {"\u202e", "\u2066", "\u200b", "\ufeff"}) {
    if (text.find(hiding) != std::string::npos) return true;
  }
  return false;
}

TEST(ListCommandsHostileNames, NamesAreShownEscapedOneRowPerEntry) {
  TempDir dir;
  // The archive's own name holds an escape sequence, so info must escape it too.
  const std::string archive = dir / "x\x1b[31m.tvk";
  // The names try to forge a whole row with a CR LF and a second entry, set the window title and
  // clear the screen, open a C1 CSI with a DEL inside, and carry a byte that is not UTF-8.
  const std::vector<std::string> names = {
      "harmless.txt\t3\t3\t2004-03-05 07:08:09\t\tA\t900150983CD24FB0D6963F7D28E17F72\r\n"
      "FORGED-ENTRY.exe",
      "\x1b]0;owned\x07\x1b[2Jtitle.txt",
      "\xc2\x9b"
      "31m中文\x7f.txt",
      "bad\xff.txt",
  };
  // ArchiveBuilder writes entries straight into the archive, so it can store names that no file on
  // disk could carry.
  AppContext context;
  testing::ArchiveBuilder builder(context.dataOps);
  for (const std::string& name : names) {
    builder.Entry(testing::MakeStoredEntry(context.dataOps, name, "abc"));
  }
  builder.WriteTo(archive);

  const auto list = RunTvk({"list", archive});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_FALSE(HasTerminalControls(list.out)) << list.out;
  std::vector<std::string> rows;
  // Splits on '\n', so a name with a raw line break would show up as an extra row.
  for (std::size_t start = 0, end; (end = list.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    rows.push_back(list.out.substr(start, end - start));
  }
  // One title line plus one row per name: the CR LF inside the first name must not add a row.
  ASSERT_EQ(rows.size(), 1 + names.size()) << list.out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& row = rows[i + 1];
    // Six tabs means seven columns, so a tab inside a name must have been escaped.
    EXPECT_EQ(std::count(row.begin(), row.end(), '\t'), 6) << row;
    EXPECT_EQ(row.substr(0, row.find('\t')), EscapeControlCharacters(names[i]));
  }
  // The forged row's own tabs appear as <U+0009> text instead of splitting columns.
  EXPECT_EQ(rows[1].substr(0, 30), "harmless.txt<U+0009>3<U+0009>3");

  // JSON carries the raw names (its own escaping keeps them on one line).
  const auto json = RunTvk({"list", archive, "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
  const auto parsed = nlohmann::json::parse(json.out);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(parsed["entries"][i]["path"], names[i]);
  // The lone 0xFF is not UTF-8, so the JSON carries U+FFFD in its place, as the replace handler
  // does.
  EXPECT_EQ(parsed["entries"][3]["path"], "bad\ufffd.txt");
  EXPECT_EQ(json.out, CanonicalJson(json.out));

  const auto info = RunTvk({"info", archive});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_FALSE(HasTerminalControls(info.out)) << info.out;
  EXPECT_NE(info.out.find("x<U+001B>[31m.tvk\n"), std::string::npos) << info.out;

  // Messages naming entries: extraction refuses every one of these names, one line each.
  const auto extract = RunTvk({"extract", archive, "-o", dir / "out"});
  EXPECT_EQ(extract.exitCode, 1);
  EXPECT_FALSE(HasTerminalControls(extract.err)) << extract.err;
  // Extraction writes one line per refused name, four in all, and exits 1.
  EXPECT_EQ(std::count(extract.err.begin(), extract.err.end(), '\n'), 4) << extract.err;
  EXPECT_NE(extract.err.find(EscapeControlCharacters(names[1])), std::string::npos);

  // Arguments echoed back: a name given on the command line, in a message and a usage error.
  const auto rename = RunTvk({"rename", archive, "no\x1b[2Jsuch", "new.txt"});
  EXPECT_EQ(rename.exitCode, 1);
  EXPECT_FALSE(HasTerminalControls(rename.err)) << rename.err;
  EXPECT_NE(rename.err.find("no<U+001B>[2Jsuch"), std::string::npos) << rename.err;
  const auto usage = RunTvk({"list", archive, "extra\x1b[2J"});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_FALSE(HasTerminalControls(usage.err)) << usage.err;
  EXPECT_NE(usage.err.find("extra<U+001B>[2J"), std::string::npos) << usage.err;
}

// The rows compare names that could pass for others with their escaped display. A literal
// backslash-n stays as typed, and a '<' is escaped as <U+003C>, so a name spelling "<U+200B>"
// cannot pass for an escaped character. A stored digest is shown in upper case, and a forged one
// is escaped.
TEST(ListCommandsHostileNames, NamesThatWouldLookAlikeAndForgedDigestsAreShownEscaped) {
  TempDir dir;
  const std::string archive = dir / "look.tvk";
  AppContext context;
  testing::ArchiveBuilder builder(context.dataOps);
  struct Row {
    std::string name;
    std::string md5;  // as stored
    std::string shownName;
    std::string shownMd5;
  };
  const std::string sound = "900150983cd24fb0d6963f7d28e17f72";
  const std::vector<Row> rows = {
      {"abc\u202etxt.exe", sound, "abc<U+202E>txt.exe", "900150983CD24FB0D6963F7D28E17F72"},
      {"line\nbreak.txt", sound, "line<U+000A>break.txt", "900150983CD24FB0D6963F7D28E17F72"},
      {"line\\nbreak.txt", sound, "line\\nbreak.txt", "900150983CD24FB0D6963F7D28E17F72"},
      {"zero\u200bwidth<U+200B>", sound, "zero<U+200B>width<U+003C>U+200B>",
       "900150983CD24FB0D6963F7D28E17F72"},
      {"forged.txt", "0\t0\t0\n\x1b[2JFORGED\u202e", "forged.txt",
       "0<U+0009>0<U+0009>0<U+000A><U+001B>[2JFORGED<U+202E>"},
  };
  for (const Row& row : rows) {
    testing::StoredEntry stored = testing::MakeStoredEntry(context.dataOps, row.name, "abc");
    // Replaces the digest text that MakeStoredEntry computed, so the list shows whatever the
    // archive stores.
    stored.entry.md5Text = row.md5;
    builder.Entry(stored);
  }
  builder.WriteTo(archive);

  const auto list = RunTvk({"list", archive});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_FALSE(HasTerminalControls(list.out)) << list.out;
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = list.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(list.out.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 1 + rows.size()) << list.out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& line = lines[i + 1];
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 6) << line;
    EXPECT_EQ(line.substr(0, line.find('\t')), rows[i].shownName);
    // The digest is the last column, after the final tab.
    EXPECT_EQ(line.substr(line.rfind('\t') + 1), rows[i].shownMd5);
  }

  // JSON keeps the names themselves (scripts pass them back); the digest is a shown cell.
  const auto json = RunTvk({"list", archive, "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const auto parsed = nlohmann::json::parse(json.out);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(parsed["entries"][i]["path"], rows[i].name);
    // JSON keeps the raw path but gives the digest in its escaped, shown form.
    EXPECT_EQ(parsed["entries"][i]["md5"], rows[i].shownMd5);
  }
}

// No arguments, a bare command or an unknown command are usage errors with exit code 2; --help
// succeeds with 0.
TEST(ListCommandsUsage, MissingArgumentIsAUsageError) {
  EXPECT_EQ(RunTvk({"list"}).exitCode, 2);
  EXPECT_EQ(RunTvk({}).exitCode, 2);
  EXPECT_EQ(RunTvk({"frobnicate"}).exitCode, 2);
  EXPECT_EQ(RunTvk({"--help"}).exitCode, 0);
}

}  // namespace
}  // namespace tovask
