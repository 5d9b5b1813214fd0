// Archives exchanged with the independent checker in the shared tools folder: what the writer
// produces must verify there, and what the checker builds must load here with the same
// columns and decode to the same content.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "archive/reader.h"
#include "archive/writer.h"
#include "support/archive_builder.h"
#include "support/archive_fixture.h"
#include "support/run_process.h"

namespace tovask {
namespace {

using testing::MakeStoredEntry;
using testing::RunProcess;
using testing::StoredEntry;

// A fixed interpreter path; SetUp skips the test when it does not exist.
constexpr const char* kPython = "/usr/bin/python3";
const std::string kToolsDir = TOVASK_SHARED_TOOLS_DIR;
// build_archive and read_archive are imported from this file's folder, which kBuildScript puts on
// sys.path.
const std::string kChecker = kToolsDir + "/tvkcheck.py";

class InteropTest : public testing::ArchiveFixture {
 protected:
  // Every test is skipped rather than failed when the interpreter, the checker, or its zstandard
  // and cryptography modules are missing.
  void SetUp() override {
    if (!std::filesystem::exists(kPython) || !std::filesystem::exists(kChecker)) {
      GTEST_SKIP() << "the checker needs " << kPython << " and " << kChecker;
    }
    // A one-line script that imports both modules serves as the probe: a non-zero exit means at
    // least one import failed.
    const auto probe = RunProcess(kPython, {"-c", "import zstandard, cryptography"});
    if (probe.exitCode != 0) {
      GTEST_SKIP() << "the checker needs python3-zstandard and python3-cryptography";
    }
  }

  // Runs "verify <path>". Only a non-empty password adds --password, so the default passes no
  // password at all.
  testing::ProcessResult Verify(const std::string& path, const std::string& password = "") {
    std::vector<std::string> args = {kChecker, "verify", path};
    if (!password.empty()) {
      args.push_back("--password");
      args.push_back(password);
    }
    return RunProcess(kPython, args);
  }

  // The index holds exactly the given entries, in order, each with its prepared block, so
  // WriteArchive writes these and nothing left from earlier.
  void FillIndex(const std::vector<StoredEntry>& entries) {
    index.Clear();
    for (const StoredEntry& stored : entries)
      index.Add(stored.entry, ByteSource::Held(stored.block));
  }
};

TEST_F(InteropTest, ArchivesWrittenHereVerifyWithTheChecker) {
  const std::string password = "geheim";
  // The entries cover a 5000-byte compressible text, an empty file, a non-ASCII path with three
  // flags, and two encrypted entries. Both encrypted entries use the same password, because Verify
  // passes only one.
  const std::vector<StoredEntry> entries = {
      MakeStoredEntry(context.dataOps, "docs\\report.txt", std::string(5000, 'r')),
      MakeStoredEntry(context.dataOps, "empty", ""),
      MakeStoredEntry(context.dataOps, "中文\\名字.txt", "short", "", testing::kExampleTime,
                      EntryFlags::Archive | EntryFlags::ReadOnly | EntryFlags::Hidden),
      MakeStoredEntry(context.dataOps, "secret\\one.txt", std::string(3000, 's'), password),
      MakeStoredEntry(context.dataOps, "secret\\two.bin", "incompressible?", password),
  };
  FillIndex(entries);
  const std::string path = ArchivePath();
  ASSERT_TRUE(Note(WriteArchive(context, index, path))) << Log();
  const auto rebuilt = Verify(path, password);
  EXPECT_EQ(rebuilt.exitCode, 0) << rebuilt.out << rebuilt.err;

  // Carried over, as a rename writes it.
  LoadOptions options;
  options.mode = LoadMode::WithDataArea;
  // The reload replaces the hand-filled index with what was read back. The second write therefore
  // works from blocks taken from the written file.
  ASSERT_TRUE(Note(LoadArchiveIndex(context, index, path, options)));
  index.entries[0].path = "docs\\renamed.txt";
  ASSERT_TRUE(Note(WriteArchive(context, index, path))) << Log();
  const auto carried = Verify(path, password);
  EXPECT_EQ(carried.exitCode, 0) << carried.out << carried.err;
  // The checker's output must name the new path, which shows the renamed row reached the rewritten
  // archive.
  EXPECT_THAT(carried.out, ::testing::HasSubstr("docs\\renamed.txt"));
}

// The checker builds an archive and prints each record as
// path-hex, original, time-hex, flags, md5, stored, offset (tab-separated).
constexpr const char* kBuildScript = R"PY(
import struct, sys
sys.path.insert(0, sys.argv[1])
import tvkcheck
entries = [
    dict(path=b"a.txt", content=b"abc"),
    dict(path=b"dir\\big.txt", content=b"0123456789" * 400, attrs=0x08 | 0x01),
    dict(path=b"empty", content=b""),
    dict(path="d\u00e9j\u00e0\\vu.txt".encode(), content=b"x" * 100, password="pw", method=1),
    dict(path=b"two", content=b"method two " * 20, password="pw", method=2, attrs=0x02),
]
open(sys.argv[2], "wb").write(tvkcheck.build_archive(entries))
for r in tvkcheck.read_archive(sys.argv[2])["records"]:
    print("\t".join([r["path"].hex(), str(r["original"]), struct.pack("<d", r["time"]).hex(),
                     str(r["flags"]), r["md5"].decode(), str(r["stored"]), str(r["offset"])]))
)PY";

// Decodes pairs of hex digits, so "e4b8" gives {0xE4, 0xB8}. An odd trailing digit is dropped, and
// a pair that is not hex makes std::stoi throw.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

TEST_F(InteropTest, ArchivesBuiltByTheCheckerLoadWithTheSameColumns) {
  const std::string path = ArchivePath("built.tvk");
  // The script receives the tools folder as argv[1] and the archive path as argv[2]. Its stdout
  // holds one tab-separated line per record.
  const auto built = RunProcess(kPython, {"-c", kBuildScript, kToolsDir, path});
  ASSERT_EQ(built.exitCode, 0) << built.err;

  std::vector<ArchiveEntry> expected;
  std::istringstream lines(built.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    // The fields are kept in the order the script prints them. The size check that follows rejects
    // a line with a missing or extra tab.
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    ASSERT_EQ(fields.size(), 7u) << line;
    ArchiveEntry entry;
    entry.path = ToText(FromHex(fields[0]));
    entry.originalSize = std::stoi(fields[1]);
    const Bytes time = FromHex(fields[2]);
    // The time travels as the hex of its eight bytes rather than as decimal text, so the
    // comparison below is exact, with no rounding.
    std::memcpy(&entry.time, time.data(), sizeof(double));  // little-endian test machines
    entry.flags = static_cast<std::uint8_t>(std::stoi(fields[3]));
    entry.md5Text = fields[4];
    entry.storedSize = std::stoi(fields[5]);
    entry.dataOffset = std::stoi(fields[6]);
    expected.push_back(entry);
  }
  ASSERT_EQ(expected.size(), 5u);

  LoadOptions options;
  options.mode = LoadMode::WithBlocks;
  ASSERT_TRUE(Note(LoadArchiveIndex(context, index, path, options))) << Log();
  ASSERT_EQ(index.size(), 5U);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const IndexEntry& entry = index.entries[i];
    // The cast compares every ArchiveEntry column, dataOffset included, against the checker's own
    // record.
    EXPECT_EQ(static_cast<const ArchiveEntry&>(entry), expected[i]) << i;
    // Every entry is decoded with "pw", the password the script gave the two encrypted entries.
    // The digest and the length then confirm the content came through whole.
    const Bytes content = DecodeDataBlock(context.dataOps, entry.block.bytes(), entry.flags, "pw",
                                          entry.originalSize);
    EXPECT_EQ(context.dataOps.Digest(content), entry.md5Text) << i;
    EXPECT_EQ(content.size(), static_cast<std::size_t>(entry.originalSize)) << i;
  }
  // Python encodes "déjà" as UTF-8, and the path must come back as exactly those bytes.
  EXPECT_EQ(index.entries[3].path, "d\xC3\xA9j\xC3\xA0\\vu.txt");
  // The entry built with method=2 must carry SecondCipher. The 4000-byte repetitive text in row 1
  // must be stored compressed.
  EXPECT_NE(index.entries[4].flags & EntryFlags::SecondCipher, 0);
  EXPECT_NE(index.entries[1].flags & EntryFlags::Compressed, 0);
}

}  // namespace
}  // namespace tovask
