// The reader over archives made by Debian's tools from one known tree: every format lists the
// same files with their sizes, times and read-only state and gives back every byte; names in
// the Chinese code page; passwords asked only at an encrypted entry; damaged and unreadable
// archives get our messages.
#include "foreign/foreign_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/format.h"
#include "foreign/foreign_fixture.h"
#include "foreign/zip_builder.h"
#include "platform/times.h"
#include "support/noted_messages.h"
#include "support/temp_dir.h"

namespace tovask::testing {
namespace {

constexpr std::int64_t kTreeTime = 1700000000;  // every file of the tree was last written then

struct ReadBack {
  std::map<std::string, std::string> files;  // name -> content
  std::map<std::string, ForeignEntry> entries;
  std::string format;
};

// Names and contents compared without printing the contents (one is 100 KiB of noise).
void ExpectSameFiles(const std::map<std::string, std::string>& actual,
                     const std::map<std::string, std::string>& expected) {
  std::vector<std::string> actualNames;
  std::vector<std::string> expectedNames;
  for (const auto& [name, content] : actual) actualNames.push_back(name);
  for (const auto& [name, content] : expected) expectedNames.push_back(name);
  ASSERT_EQ(actualNames, expectedNames);
  for (const auto& [name, content] : expected) {
    EXPECT_TRUE(actual.at(name) == content) << name << ": " << actual.at(name).size() << " bytes";
  }
}

// Every entry of the archive with the content of its files; a failure ends the test.
ReadBack ReadAll(const std::string& path, Status& status) {
  ReadBack back;
  std::optional<ForeignReader> reader;
  status = ForeignReader::Open(path, ForeignPurpose::Extraction, reader);
  if (!status) return back;
  back.format = reader->FormatName();
  for (;;) {
    std::optional<ForeignEntry> entry;
    status = reader->Next(entry);
    if (!status || !entry) return back;
    if (entry->type != ForeignEntryType::File) continue;
    std::string content;
    status = reader->Read([&](ByteView piece) { content += ToText(piece); }, {});
    if (!status) return back;
    back.files[entry->name] = content;
    back.entries[entry->name] = *entry;
  }
}

std::map<std::string, std::string> StoredTree(const Tree& tree) {
  std::map<std::string, std::string> stored;
  const std::vector<std::string> names = StoredNames(tree);
  auto name = names.begin();
  for (const auto& [unused, content] : tree) stored[*name++] = content;
  return stored;
}

struct FormatCase {
  std::string label;
  std::string tool;
  std::string command;  // run in the work folder, the tree in src/, makes x
  std::string format;
};

class ForeignFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ForeignFormats, ListsAndReadsEveryFileExactly) {
  const FormatCase& c = GetParam();
  TOVASK_NEED_TOOL(c.tool);
  TempDir work;
  WriteTree(work / "src", SampleTree());
  ASSERT_TRUE(Shell(work.path(), "chmod 0444 src/a.txt && find src -exec touch -h -d @" +
                                     std::to_string(kTreeTime) + " {} +"));
  ASSERT_TRUE(Shell(work.path(), c.command));

  Status status;
  const ReadBack back = ReadAll(work / "x", status);
  ASSERT_TRUE(status.ok()) << CodesOf(status).front();
  EXPECT_EQ(back.format, c.format);
  ExpectSameFiles(back.files, StoredTree(SampleTree()));
  const double treeTime = DateTimeFromLocal(*platform::LocalFromUnix(kTreeTime));
  for (const auto& [name, entry] : back.entries) {
    EXPECT_TRUE(entry.sizeKnown) << name;
    EXPECT_EQ(entry.size, static_cast<std::int64_t>(back.files.at(name).size())) << name;
    EXPECT_DOUBLE_EQ(entry.time, treeTime) << name;
    EXPECT_EQ(entry.attributes, name == "a.txt" ? EntryFlags::ReadOnly : 0) << name;
    EXPECT_FALSE(entry.encrypted) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ForeignFormats,
    ::testing::Values(
        FormatCase{"zip", "zip", "cd src && zip -q -r -X ../x.zip . && mv ../x.zip ../x", "ZIP"},
        // Written to a pipe: every entry's sizes follow its data (a data descriptor).
        FormatCase{"zip_streamed", "zip", "cd src && zip -q -r -X - . > ../x", "ZIP"},
        FormatCase{"tar_gz", "tar", "tar czf x -C src .", "TAR.GZ"},
        FormatCase{"tar_bz2", "bzip2", "tar cjf x -C src .", "TAR.BZ2"},
        FormatCase{"tar_xz", "xz", "tar cJf x -C src .", "TAR.XZ"},
        FormatCase{"tar_zst", "zstd", "tar --zstd -cf x -C src .", "TAR.ZST"},
        FormatCase{"tar_lz4", "lz4", "tar -I lz4 -cf x -C src .", "TAR.LZ4"},
        FormatCase{"seven_zip", "7zz", "cd src && 7zz a -bd -bso0 ../x.7z . && mv ../x.7z ../x",
                   "7Z"},
        FormatCase{"iso9660", "genisoimage", "genisoimage -quiet -R -input-charset utf-8 -o x src",
                   "ISO9660"},
        FormatCase{"cpio", "cpio", "cd src && find . | cpio -o -H newc --quiet > ../x", "CPIO"}),
    [](const auto& info) { return info.param.label; });

TEST(ForeignReader, ZipNamesWithoutTheUtf8FlagAreReadAsCodePage936) {
  TempDir work;
  // "中文\名字.txt" in GBK, and the same name in UTF-8 with the flag set.
  const std::string gbk = "\xD6\xD0\xCE\xC4/\xC3\xFB\xD7\xD6.txt";
  WriteFile(work / "x.zip", BuildZip({Item(gbk, "gbk"), Item("utf8/中文.txt", "utf8", 0x0800)}));
  Status status;
  const ReadBack back = ReadAll(work / "x.zip", status);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(back.files, (std::map<std::string, std::string>{{"中文\\名字.txt", "gbk"},
                                                            {"utf8\\中文.txt", "utf8"}}));
}

// Debian's zip run in a C locale on a file whose name is GBK bytes stores those bytes.
TEST(ForeignReader, GbkNameStoredByDebiansZip) {
  TOVASK_NEED_TOOL("zip");
  TempDir work;
  ASSERT_TRUE(Shell(work.path(),
                    "mkdir src && printf gbk > \"src/$(printf '\\326\\320\\316\\304.txt')\" && "
                    "cd src && LC_ALL=C zip -q -X ../x.zip *"));
  Status status;
  const ReadBack back = ReadAll(work / "x.zip", status);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(back.files, (std::map<std::string, std::string>{{"中文.txt", "gbk"}}));
}

// An AES zip made by 7zz: the password is asked once, at the first encrypted entry's content,
// never while listing; a wrong one fails the content as an encrypted entry's digest (38).
TEST(ForeignReader, EncryptedZipAsksOnceAtTheContent) {
  TOVASK_NEED_TOOL("7zz");
  TempDir work;
  WriteTree(work / "src", {{"one.txt", "first secret"}, {"two.txt", "second secret"}});
  ASSERT_TRUE(Shell(work.path(), "cd src && 7zz a -bd -bso0 -tzip -mem=AES256 -pPW ../x.zip ."));
  struct Case {
    std::string answer;
    std::vector<int> codes;
  };
  for (const Case& c : {Case{"PW", {}}, Case{"wrong", {38}}}) {
    std::optional<ForeignReader> reader;
    ASSERT_TRUE(ForeignReader::Open(work / "x.zip", ForeignPurpose::Extraction, reader).ok());
    std::vector<std::string> asked;
    reader->SetPasswordSource([&](const std::string& name, std::string& password) {
      asked.push_back(name);
      password = c.answer;
      return Status();
    });
    std::vector<int> codes;
    std::string content;
    std::optional<ForeignEntry> entry;
    while (reader->Next(entry).ok() && entry) {
      EXPECT_TRUE(entry->encrypted);
      EXPECT_TRUE(asked.empty() || !codes.empty() || content.size() > 0);
      Status read = reader->Read([&](ByteView piece) { content += ToText(piece); }, {});
      if (!read) {
        codes = CodesOf(read);
        break;
      }
    }
    EXPECT_EQ(codes, c.codes) << c.answer;
    EXPECT_EQ(asked, std::vector<std::string>{"one.txt"}) << c.answer;
    if (c.codes.empty()) {
      EXPECT_EQ(content, "first secretsecond secret");
    }
  }
}

TEST(ForeignReader, RefusalsBecomeOurMessages) {
  TempDir work;
  WriteFile(work / "text", std::string(4000, 'x'));
  const std::string zip = BuildZip({Item("a.txt", std::string(3000, 'a'))});
  WriteFile(work / "cut.zip", zip.substr(0, 1000));  // no central directory: read streamed
  std::string flipped = zip;
  flipped[100] ^= 0x55;  // inside the content: the CRC no longer fits
  WriteFile(work / "crc.zip", flipped);
  ASSERT_TRUE(Shell(work.path(), "printf 'hello' | gzip > text.gz"));
  struct Case {
    std::string file;
    std::vector<int> codes;
  };
  for (const Case& c : {Case{"text", {51}}, Case{"text.gz", {51}}, Case{"missing", {2}},
                        Case{"cut.zip", {37}}, Case{"crc.zip", {39}}}) {
    Status status;
    (void)ReadAll(work / c.file, status);
    EXPECT_EQ(CodesOf(status), c.codes) << c.file;
  }
}

// What the library cannot read is 117 with a reason, never a password question: encrypted 7z
// content or headers, Deflate64 in a zip.
TEST(ForeignReader, WhatTheLibraryCannotReadIsToldAsSuch) {
  TOVASK_NEED_TOOL("7zz");
  TempDir work;
  WriteFile(work / "src/a.txt", std::string(5000, 'a'));
  ASSERT_TRUE(Shell(work.path(),
                    "cd src && 7zz a -bd -bso0 -pPW ../enc.7z a.txt && "
                    "7zz a -bd -bso0 -pPW -mhe=on ../hidden.7z a.txt && "
                    "7zz a -bd -bso0 -tzip -mm=Deflate64 ../d64.zip a.txt"));
  struct Case {
    std::string file;
    std::string reason;
  };
  for (const Case& c :
       {Case{"enc.7z", "不支持这种加密方式"}, Case{"hidden.7z", "不支持这种加密方式"},
        Case{"d64.zip", "不支持这种压缩方法"}}) {
    Status status;
    bool asked = false;
    std::optional<ForeignReader> reader;
    status = ForeignReader::Open(work / c.file, ForeignPurpose::Extraction, reader);
    std::optional<ForeignEntry> entry;
    if (status.ok()) status = reader->Next(entry);
    if (status.ok() && entry) {
      reader->SetPasswordSource([&](const std::string&, std::string& password) {
        asked = true;
        password = "PW";
        return Status();
      });
      status = reader->Read([](ByteView) {}, {});
    }
    ASSERT_EQ(CodesOf(status), std::vector<int>{117}) << c.file;
    EXPECT_EQ(status.messages().front().args.at(1).text, c.reason) << c.file;
    EXPECT_FALSE(asked) << c.file;
  }
}

}  // namespace
}  // namespace tovask::testing
