// tvk create, add, delete, rename and encrypt, run as a separate process: exact output, exit
// status, and what the archive holds afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/reader.h"
#include "core/app_context.h"
#include "core/messages.h"
#include "core/startup.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tovask::testing {
namespace {

using Names = std::vector<std::string>;

// 2004-03-05 07:08:09 UTC; tvk runs with TZ=UTC, so the listed time is exactly that.
constexpr std::int64_t kFileTime = 1078470489;
constexpr const char* kListedTime = "2004-03-05 07:08:09";
constexpr const char* kTitles =
    "相对路径及文件名\t原文件大小\t压缩后大小\t修改时间\t加密\t属性\tMD5效验码\n";

// MD5 of the few contents used here.
constexpr const char* kMd5Hello = "5D41402ABC4B2A76B9719D911017C592";       // "hello"
constexpr const char* kMd5World = "08CF82251C975A5E9734699FADF5E9C0";       // "world!"
constexpr const char* kMd5NewContent = "96C15C2BB2921193BF290DF8CD85E2BA";  // "new content"

// Every test gets a fresh temporary folder, runs tvk as a child process inside it and checks the
// result twice: through tvk list and by reading the archive in-process with context_.
class ModifyCommandsTest : public ::testing::Test {
 protected:
  ModifyCommandsTest() {
    std::filesystem::create_directories(dir_ / "prog");
    // Prepares context_ with the prog folder created just before; Contents reads archives through
    // it.
    StartUp(context_, dir_ / "prog");
  }

  // Writes a source file with the fixed modification time.
  void Source(const std::string& relative, const std::string& content) {
    WriteFile(dir_ / relative, content);
    // A failed ASSERT here ends only Source, not the test that called it.
    ASSERT_TRUE(platform::SetModifiedTime(dir_ / relative, kFileTime));
  }

  // Runs tvk in the test folder, so relative arguments are resolved against it.
  ProcessResult Tvk(const std::vector<std::string>& args, const std::string& input = "") {
    ProcessOptions options;
    options.input = input;
    options.workingDirectory = dir_.path();
    // TZ=UTC keeps the listed modification time equal to kListedTime.
    options.env = {{"TZ", "UTC"}};
    return RunTvk(args, options);
  }

  // One listing line as tvk list prints it.
  static std::string Row(const std::string& path, const std::string& size,
                         const std::string& stored, bool encrypted, const std::string& md5) {
    // The columns are path, original size, stored size, time, "Y" or nothing for encryption, the
    // attribute "A" and the MD5.
    return path + "\t" + size + "\t" + stored + "\t" + kListedTime + "\t" + (encrypted ? "Y" : "") +
           "\tA\t" + md5 + "\n";
  }

  std::string List(const std::string& archive = "a.tvk") {
    const ProcessResult r = Tvk({"list", archive});
    // EXPECT rather than ASSERT, so the output is still returned for the caller's comparison.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  }

  // The archive "a.tvk" with src\a.txt ("hello") and src\sub\b.txt ("world!").
  void CreateSample() {
    Source("src/a.txt", "hello");
    Source("src/sub/b.txt", "world!");
    const ProcessResult r = Tvk({"create", "a.tvk", "src"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.out, "");
    // A create that succeeds prints nothing on either stream.
    ASSERT_EQ(r.err, "");
  }

  // Content of every entry decoded with password; "<bad>" for one that does not verify.
  std::vector<std::string> Contents(const std::string& password) {
    ArchiveIndex index;
    LoadOptions options;
    options.mode = LoadMode::WithBlocks;
    {
      // The braces keep step local to the load check.
      const Status step = LoadArchiveIndex(context_, index, Archive(), options);
      EXPECT_TRUE(step.ok()) << LogText(context_, step.messages());
    }
    std::vector<std::string> contents;
    for (std::size_t i = 0; i < index.size(); ++i) {
      // Each entry's block is decoded with its own flags and original size, so a mixed archive
      // needs no per-entry password choice.
      const Bytes plain =
          DecodeDataBlock(context_.dataOps, index.entries[i].block.bytes(), index.entries[i].flags,
                          password, index.entries[i].originalSize);
      // A digest mismatch, such as a wrong password gives, shows as "<bad>" instead of failing the
      // load.
      contents.push_back(context_.dataOps.Digest(plain) == index.entries[i].md5Text ? ToText(plain)
                                                                                    : "<bad>");
    }
    return contents;
  }

  std::string Archive() const { return dir_ / "a.tvk"; }
  std::string ArchiveBytes() const { return ReadFile(Archive()); }
  // Names in the test folder other than the sources: a temporary file would show here.
  Names FolderNames() const {
    Names names;
    const auto listed = platform::ListFolder(dir_.path());
    if (!listed) return {"<unreadable>"};
    for (const auto& name : *listed) {
      // Only these four folder names are left out, so a loose source such as new.txt still shows
      // up.
      if (name != "src" && name != "prog" && name != "x" && name != "y") names.push_back(name);
    }
    return names;
  }

  // dir_ is declared before context_, so the folder exists before the constructor body uses both.
  TempDir dir_;
  AppContext context_;
};

TEST_F(ModifyCommandsTest, CreateThenListShowsTheFolderAsFirstLevel) {
  CreateSample();
  // The folder named on the command line becomes the first level, with backslash separators.
  EXPECT_EQ(List(), std::string(kTitles) + Row("src\\a.txt", "5", "5", false, kMd5Hello) +
                        Row("src\\sub\\b.txt", "6", "6", false, kMd5World));
  // Only the archive is left, so no temporary file survived.
  EXPECT_EQ(FolderNames(), Names{"a.tvk"});
}

TEST_F(ModifyCommandsTest, CreateWithAPasswordEncryptsEveryEntry) {
  Source("src/a.txt", "hello");
  Source("src/sub/b.txt", "world!");
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  // The second create writes the same a.tvk over the first, and both must give the same listing.
  for (const Case& c : {Case{{"create", "a.tvk", "src", "-p", "pw"}, ""},
                        Case{{"create", "a.tvk", "src", "--password-stdin"}, "pw\n"}}) {
    SCOPED_TRACE(c.args.back());
    const ProcessResult r = Tvk(c.args, c.input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    // Encryption adds 45 bytes to each stored size: 5 becomes 50 and 6 becomes 51.
    EXPECT_EQ(List(), std::string(kTitles) + Row("src\\a.txt", "5", "50", true, kMd5Hello) +
                          Row("src\\sub\\b.txt", "6", "51", true, kMd5World));
    EXPECT_EQ(Contents("pw"), (Names{"hello", "world!"}));
    // A wrong password decodes neither entry.
    EXPECT_EQ(Contents("other"), (Names{"<bad>", "<bad>"}));
  }
}

// An empty password given to extract or test is not a cancel: the first encrypted entry is
// reported as needing one, and nothing is asked or written.
TEST_F(ModifyCommandsTest, EmptyPasswordForExtractAndTestSaysAPasswordIsNeeded) {
  Source("src/a.txt", "hello");
  // Only the exit status of this create is checked; the cases below depend on it.
  ASSERT_EQ(Tvk({"create", "a.tvk", "src", "-p", "pw"}).exitCode, 0);
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  for (const Case& c :
       {Case{{"extract", "a.tvk", "-o", "out", "-p", ""}, ""},
        Case{{"extract", "a.tvk", "-o", "out", "--password-stdin"}, "\n"},
        Case{{"test", "a.tvk", "-p", ""}, ""}, Case{{"test", "a.tvk", "--password-stdin"}, ""}}) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const ProcessResult r = Tvk(c.args, c.input);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // The message names the first encrypted entry, with exit status 1.
    EXPECT_EQ(r.err, "113:文件 src\\a.txt 已加密，需要密码才能解压。\n");
    EXPECT_FALSE(platform::PathExists(dir_ / "out/src/a.txt"));
  }
}

// A password option that holds no password (an unset variable in a script) must not give an
// archive that only looks encrypted.
TEST_F(ModifyCommandsTest, PasswordOptionWithoutAPasswordIsAUsageError) {
  Source("src/a.txt", "hello");
  struct Case {
    std::vector<std::string> options;
    std::string input;
    std::string errPart;
  };
  for (const char* command : {"create", "add"}) {
    for (const Case& c :
         {Case{{"--password-stdin"}, "", "--password-stdin"},
          Case{{"--password-stdin"}, "\n", "empty"}, Case{{"-p", ""}, "", "empty"}}) {
      SCOPED_TRACE(std::string(command) + " " + c.options[0]);
      std::vector<std::string> args = {command, "a.tvk", "src"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const ProcessResult r = Tvk(args, c.input);
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
      // add names an archive that does not exist yet either, and none may appear.
      EXPECT_FALSE(platform::PathExists(Archive()));
    }
  }
}

TEST_F(ModifyCommandsTest, CompressionLevelOutsideOneToNineteenIsAUsageError) {
  Source("src/a.txt", "hello");
  for (const char* command : {"create", "add"}) {
    for (const char* level : {"0", "20"}) {
      SCOPED_TRACE(std::string(command) + " --level " + level);
      const ProcessResult r = Tvk({command, "a.tvk", "src", "--level", level});
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, std::string("--level: the compression level must be a whole number from 1 "
                                   "to 19, not \"") +
                           level + "\"\nRun with --help for more information.\n");
      EXPECT_FALSE(platform::PathExists(Archive()));
    }
  }
  // Any level gives an archive that lists the same content.
  ASSERT_EQ(Tvk({"create", "a.tvk", "src", "--level", "19"}).exitCode, 0);
  EXPECT_EQ(List(), std::string(kTitles) + Row("src\\a.txt", "5", "5", false, kMd5Hello));
}

TEST_F(ModifyCommandsTest, AddReplacesAnEntryOfTheSameNameAtTheEnd) {
  // Files named directly are stored under their base name at the first level.
  Source("x/A.TXT", "hello");
  Source("x/b.txt", "world!");
  Source("y/a.txt", "new content");
  ProcessResult r = Tvk({"create", "a.tvk", "x/A.TXT", "x/b.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Tvk({"add", "a.tvk", "y/a.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  // A.TXT is replaced by a.txt in any case: the old entry goes, the new one is last and keeps the
  // new name's case.
  EXPECT_EQ(List(), std::string(kTitles) + Row("b.txt", "6", "6", false, kMd5World) +
                        Row("a.txt", "11", "11", false, kMd5NewContent));
}

TEST_F(ModifyCommandsTest, CreateFromAMissingSourceFailsWithItsMessage) {
  const ProcessResult r = Tvk({"create", "a.tvk", "nothing-here"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  // Only the 101 prefix is checked, since the rest of the message depends on the path.
  EXPECT_EQ(r.err.substr(0, 4), "101:") << r.err;
  EXPECT_FALSE(platform::PathExists(Archive()));
}

TEST_F(ModifyCommandsTest, DeleteRemovesEntriesByNameInAnyCase) {
  CreateSample();
  // A name that matches nothing is told after the others are deleted, and the exit is 1.
  const ProcessResult r = Tvk({"delete", "a.tvk", "SRC\\A.TXT", "not-there"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "72:文件 not-there 没有在压缩包中找到。\n");
  // Deleting the matched name still takes effect despite the error.
  EXPECT_EQ(List(), std::string(kTitles) + Row("src\\sub\\b.txt", "6", "6", false, kMd5World));
}

TEST_F(ModifyCommandsTest, DeleteOfEveryEntryFailsAndKeepsTheArchive) {
  CreateSample();
  const std::string before = ArchiveBytes();
  const ProcessResult r = Tvk({"delete", "a.tvk", "src\\a.txt", "src\\sub\\b.txt"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  // Error 108 means every entry was named; the archive keeps all its bytes.
  EXPECT_EQ(r.err, "108:不能删除压缩包中的全部文件。\n");
  EXPECT_EQ(ArchiveBytes(), before);
  EXPECT_EQ(FolderNames(), Names{"a.tvk"});
}

TEST_F(ModifyCommandsTest, ReadOnlyArchiveIsChangedByNoCommandAndStillRead) {
  CreateSample();
  Source("new.txt", "new content");
  ASSERT_EQ(::chmod(Archive().c_str(), 0444), 0);  // judged by the bits: also for root
  const std::string before = ArchiveBytes();
  // The refusal names the archive by its absolute path.
  const std::string refused = "19:覆盖文件 " + Archive() + " 失败！\n";
  // add, create, delete, rename and encrypt are each refused the same way.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"add", "a.tvk", "new.txt"},
        std::vector<std::string>{"create", "a.tvk", "new.txt"},
        std::vector<std::string>{"delete", "a.tvk", "src\\a.txt"},
        std::vector<std::string>{"rename", "a.tvk", "src\\a.txt", "b.txt"},
        std::vector<std::string>{"encrypt", "a.tvk", "-p", "pw"}}) {
    const ProcessResult r = Tvk(args);
    EXPECT_EQ(r.exitCode, 1) << args[0];
    EXPECT_EQ(r.err, refused) << args[0];
    EXPECT_EQ(ArchiveBytes(), before) << args[0];
    // new.txt stays in the list because FolderNames skips only the four folders; nothing else may
    // appear.
    EXPECT_EQ(FolderNames(), (Names{"a.tvk", "new.txt"})) << args[0];
  }
  struct stat info {};
  ASSERT_EQ(::stat(Archive().c_str(), &info), 0);
  // The permission bits must still be exactly 0444.
  EXPECT_EQ(info.st_mode & 07777, 0444u);
  EXPECT_EQ(List(), std::string(kTitles) + Row("src\\a.txt", "5", "5", false, kMd5Hello) +
                        Row("src\\sub\\b.txt", "6", "6", false, kMd5World));
  EXPECT_EQ(Tvk({"test", "a.tvk"}).exitCode, 0);
  // Extracting into x does not disturb the FolderNames checks, which skip x.
  const ProcessResult extracted = Tvk({"extract", "a.tvk", "-o", "x"});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
  EXPECT_EQ(ReadFile(dir_ / "x/src/a.txt"), "hello");
}

struct RenameCase {
  const char* label;
  std::string oldName;
  std::string newName;
  int exitCode;
  std::string err;
  // The second entry is always src\sub\b.txt, since every case renames src\a.txt or nothing.
  std::string firstPath;  // the first entry's name afterwards
};

class RenameCommandTest : public ModifyCommandsTest,
                          public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RenameCommandTest, RenamesOrPrintsTheMessage) {
  const RenameCase& c = GetParam();
  CreateSample();
  const std::string before = ArchiveBytes();
  const ProcessResult r = Tvk({"rename", "a.tvk", c.oldName, c.newName});
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, c.err);
  if (c.exitCode != 0) {
    // Bytes are compared only on failure; a successful rename, even to the same name, may rewrite
    // the archive.
    EXPECT_EQ(ArchiveBytes(), before);
  }
  // The renamed entry stays first, so rename keeps its place even when it moves to another level.
  EXPECT_EQ(List(), std::string(kTitles) + Row(c.firstPath, "5", "5", false, kMd5Hello) +
                        Row("src\\sub\\b.txt", "6", "6", false, kMd5World));
  EXPECT_EQ(FolderNames(), Names{"a.tvk"});
}

// Each case is named after its label in the test output.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenameCommandTest,
    ::testing::Values(
        RenameCase{"moves_to_another_level", "src\\a.txt", "top.txt", 0, "", "top.txt"},
        RenameCase{"old_name_in_any_case", "SRC\\A.TXT", "src\\c.txt", 0, "", "src\\c.txt"},
        RenameCase{"same_name", "src\\a.txt", "src\\a.txt", 0, "", "src\\a.txt"},
        RenameCase{"existing_name", "src\\a.txt", "SRC\\SUB\\B.TXT", 1,
                   "71:文件名 SRC\\SUB\\B.TXT 在压缩包中已经存在，不能重命名。\n", "src\\a.txt"},
        RenameCase{"case_only", "src\\a.txt", "SRC\\A.TXT", 1,
                   "71:文件名 SRC\\A.TXT 在压缩包中已经存在，不能重命名。\n", "src\\a.txt"},
        RenameCase{"illegal_character", "src\\a.txt", "a:b", 1, "73:文件名 a:b 中包含非法字符。\n",
                   "src\\a.txt"},
        RenameCase{"outside_the_target", "src\\a.txt", "..\\x", 1,
                   "73:文件名 ..\\x 中包含非法字符。\n", "src\\a.txt"},
        RenameCase{"empty_name", "src\\a.txt", "", 1, "73:文件名  中包含非法字符。\n",
                   "src\\a.txt"},
        RenameCase{"missing_entry", "nope", "new", 1, "72:文件 nope 没有在压缩包中找到。\n",
                   "src\\a.txt"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ModifyCommandsTest, RenameOfAMissingArchivePrintsTheReaderMessage) {
  const ProcessResult r = Tvk({"rename", "missing.tvk", "a", "b"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  // Error 2 and the absolute path of the missing archive are all that is checked.
  EXPECT_EQ(r.err.substr(0, 2), "2:") << r.err;
  EXPECT_NE(r.err.find(std::string(dir_ / "missing.tvk")), std::string::npos) << r.err;
}

TEST_F(ModifyCommandsTest, EncryptWithoutNamesEncryptsEveryEntry) {
  CreateSample();
  // With no names, every entry is encrypted; sizes grow by 45 as in create.
  const ProcessResult r = Tvk({"encrypt", "a.tvk", "-p", "s3cret"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(List(), std::string(kTitles) + Row("src\\a.txt", "5", "50", true, kMd5Hello) +
                        Row("src\\sub\\b.txt", "6", "51", true, kMd5World));
  EXPECT_EQ(Contents("s3cret"), (Names{"hello", "world!"}));
}

TEST_F(ModifyCommandsTest, EncryptNamedEntriesWithThePasswordFromStdin) {
  CreateSample();
  ProcessResult r = Tvk({"encrypt", "a.tvk", "SRC\\SUB\\B.TXT", "--password-stdin"}, "first\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  // Only the named entry, matched in any case, is encrypted.
  EXPECT_EQ(List(), std::string(kTitles) + Row("src\\a.txt", "5", "5", false, kMd5Hello) +
                        Row("src\\sub\\b.txt", "6", "51", true, kMd5World));
  // A second password for the rest: the archive then holds entries under two passwords.
  r = Tvk({"encrypt", "a.tvk", "--password-stdin"}, "second\r\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The unnamed encrypt sealed only a.txt with "second" and left b.txt under "first"; the CR LF
  // after the password was dropped.
  EXPECT_EQ(Contents("second"), (Names{"hello", "<bad>"}));
  EXPECT_EQ(Contents("first"), (Names{"<bad>", "world!"}));
}

TEST_F(ModifyCommandsTest, EncryptWithoutAPasswordSourceIsAUsageErrorThatWritesNothing) {
  CreateSample();
  const std::string before = ArchiveBytes();
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string errPart;
  };
  for (const Case& c : {
           // stdin is a pipe here, not a terminal: the password cannot be asked for
           Case{{"encrypt", "a.tvk"}, "typed\n", "no password"},
           Case{{"encrypt", "a.tvk", "src\\a.txt"}, "", "no password"},
           Case{{"encrypt", "a.tvk", "--password-stdin"}, "", "--password-stdin"},
           Case{{"encrypt", "a.tvk", "-p", ""}, "", "empty"},
           Case{{"encrypt", "a.tvk", "--password-stdin"}, "\n", "empty"},
       }) {
    SCOPED_TRACE(c.args.back());
    const ProcessResult r = Tvk(c.args, c.input);
    // Each case is a usage error, exit 2, and the archive keeps every byte.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
    EXPECT_EQ(ArchiveBytes(), before);
  }
}

TEST_F(ModifyCommandsTest, MissingArgumentsAreUsageErrors) {
  CreateSample();
  const std::string before = ArchiveBytes();
  for (const std::vector<std::string>& args :
       {Names{"delete", "a.tvk"}, Names{"rename", "a.tvk", "src\\a.txt"}, Names{"create", "b.tvk"},
        Names{"add", "a.tvk"}, Names{"encrypt", "a.tvk", "-p", "x", "--password-stdin"}}) {
    SCOPED_TRACE(args[0]);
    // Every case is given a password on stdin, so no failure comes from a missing password.
    const ProcessResult r = Tvk(args, "pw\n");
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(ArchiveBytes(), before);
  EXPECT_EQ(FolderNames(), Names{"a.tvk"});
}

}  // namespace
}  // namespace tovask::testing
