// Listing, extraction, test and streaming of foreign archives, and what hostile ones can do:
// names that leave the target, links, entries sharing one data area, sizes that lie, and very
// many entries.
#include "foreign/foreign_operations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/extract_fixture.h"
#include "foreign/any_archive.h"
#include "foreign/foreign_fixture.h"
#include "foreign/zip_builder.h"
#include "support/fault_plan.h"

namespace tovask::testing {
namespace {

class ForeignOperations : public ArchiveFixture {
 protected:
  [[nodiscard]] std::string Zip(const std::vector<ZipItem>& items) {
    const std::string path = work / "x.zip";
    WriteFile(path, BuildZip(items));
    return path;
  }
  [[nodiscard]] ExtractRequest Request(const std::string& archive) const {
    ExtractRequest request;
    request.archivePath = archive;
    request.targetFolder = target.path();
    return request;
  }
  TempDir target;
};

TEST_F(ForeignOperations, ListsFilesOnlyWithUnknownStoredSizes) {
  TOVASK_NEED_TOOL("tar");
  WriteTree(work / "src", {{"a.txt", "alpha"}, {"sub/b.txt", "bravo!"}});
  ASSERT_TRUE(Shell(work.path(),
                    "ln -s a.txt src/link && mkdir src/empty && "
                    "tar czf x.tgz -C src a.txt sub link empty"));
  ArchiveListing listing;
  ASSERT_TRUE(Note(ListAnyArchive(context, work / "x.tgz", listing))) << Log();
  EXPECT_TRUE(listing.readOnlyFormat);
  std::vector<std::string> names;
  for (const ArchiveEntry& entry : listing.entries) {
    names.push_back(entry.path);
    EXPECT_EQ(entry.storedSize, kUnknownStoredSize);
    EXPECT_EQ(entry.md5Text, "");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub\\b.txt"}));
  EXPECT_EQ(listing.entries[1].originalSize, 6);
  EXPECT_EQ(listing.summary.version, "TAR.GZ");
  EXPECT_EQ(listing.summary.entryCount, 2);
  EXPECT_EQ(listing.summary.totalOriginalSize, 11);
}

// Names that leave the target are refused (106); a link is never made (118, then 120), so the
// file "through" it lands in a plain folder inside the target; everything else is written.
TEST_F(ForeignOperations, HostileNamesAndLinksStayInsideTheTarget) {
  ZipItem link = Item("link", target.path() + "/..");
  link.unixMode = 0120777;
  const std::string archive = Zip({Item("../evil.txt", "x"), Item("/abs.txt", "x"), link,
                                   Item("link/inside.txt", "in"), Item("ok.txt", "ok")});
  const Outcome outcome = ExtractForeignEntries(context, Request(archive), {});
  EXPECT_EQ(CodesOf(outcome), (std::vector<int>{106, 106, 118, 120}));
  EXPECT_EQ(TreeOf(target.path()),
            (std::vector<std::string>{"link/", "link/inside.txt", "ok.txt"}));
  EXPECT_EQ(ReadFile(target / "ok.txt"), "ok");
  EXPECT_FALSE(std::filesystem::exists(target.path() + "/../evil.txt"));
}

// Only links skipped: the run did all it could, so it is Done and carries the notices.
TEST_F(ForeignOperations, SkippedLinksAloneLeaveTheRunDone) {
  ZipItem link = Item("link", "ok.txt");
  link.unixMode = 0120777;
  const Outcome outcome =
      ExtractForeignEntries(context, Request(Zip({Item("ok.txt", "ok"), link})), {});
  EXPECT_TRUE(outcome.done());
  EXPECT_EQ(CodesOf(outcome), (std::vector<int>{118, 120}));
}

// A size claimed far beyond the data: read in pieces until the data ends (37), never
// allocated; the entry leaves no file behind and the run ends there.
TEST_F(ForeignOperations, ClaimedSizeBeyondTheDataEndsEarly) {
  ZipItem huge = Item("huge", "only ten b");
  huge.claimedSize = 0x7FFFFFF0;
  const std::string archive = Zip({huge, Item("after", "x")});
  EXPECT_EQ(CodesOf(TestForeignEntries(context, {archive}, {})), (std::vector<int>{37}));
  EXPECT_EQ(CodesOf(ExtractForeignEntries(context, Request(archive), {})), (std::vector<int>{37}));
  EXPECT_EQ(TreeOf(target.path()), std::vector<std::string>{});
}

// A sparse tar entry comes as blocks at offsets: holes before, between and after them are
// written as zeros, so every file is whole.
TEST_F(ForeignOperations, SparseEntriesAreWrittenWhole) {
  TOVASK_NEED_TOOL("tar");
  TOVASK_NEED_TOOL("python3");
  ASSERT_TRUE(Shell(work.path(),
                    "mkdir src && python3 -c \"\n"
                    "f = open('src/inner.bin', 'wb'); f.seek(1 << 20); f.write(b'x' * 5000)\n"
                    "f.seek(3 << 20); f.write(b'y' * 7000); f.close()\n"
                    "f = open('src/tail.bin', 'wb'); f.write(b'z' * 3000); f.truncate(2 << 20)\"\n"
                    "tar --sparse -cf x.tar -C src inner.bin tail.bin"));
  ASSERT_TRUE(Note(ExtractForeignEntries(context, Request(work / "x.tar"), {}))) << Log();
  for (const char* name : {"inner.bin", "tail.bin"}) {
    EXPECT_EQ(ReadFile(target / name), ReadFile(work / (std::string("src/") + name))) << name;
  }
}

// An overlapping Deflate bomb (tests/foreign/overlapping_zip.py): 200 entries of 19 KiB
// together give 210 MB. What one zip may give is bounded by what Deflate can make of its size
// (64 MiB at least), so the run ends as damaged (34) after a few dozen entries.
TEST_F(ForeignOperations, OverlappingEntriesAreBounded) {
  TOVASK_NEED_TOOL("python3");
  ASSERT_TRUE(Shell(work.path(), std::string("python3 ") + TOVASK_SOURCE_DIR +
                                     "/tests/foreign/overlapping_zip.py x.zip 200 1"));
  EXPECT_EQ(CodesOf(TestForeignEntries(context, {work / "x.zip"}, {})), (std::vector<int>{34}));
  const Outcome extracted = ExtractForeignEntries(context, Request(work / "x.zip"), {});
  EXPECT_EQ(CodesOf(extracted), (std::vector<int>{34}));
  std::uintmax_t written = 0;
  for (const std::string& name : TreeOf(target.path())) {
    written += std::filesystem::file_size(target / name);
  }
  EXPECT_LE(written, std::uintmax_t{64} << 20);
  EXPECT_GT(written, 0u);
}

// The password is asked once, through the seam, and only at the first encrypted entry; a
// final empty password gets 113; every byte comes back; progress as for .tvk.
TEST_F(ForeignOperations, EncryptedZipThroughTheSeams) {
  TOVASK_NEED_TOOL("7zz");
  WriteTree(work / "src", {{"one.txt", "first secret"}, {"two.txt", "second secret"}});
  ASSERT_TRUE(Shell(work.path(), "cd src && 7zz a -bd -bso0 -tzip -mem=AES256 -pPW ../x.zip ."));
  ScriptedPassword password("PW");
  ReportLog sink;
  ASSERT_TRUE(Note(ExtractForeignEntries(context, Request(work / "x.zip"), {&sink, &password})))
      << Log();
  EXPECT_EQ(password.calls, 1);
  EXPECT_EQ(ReadFile(target / "one.txt"), "first secret");
  EXPECT_EQ(ReadFile(target / "two.txt"), "second secret");
  // No counting pass over a zip (it would read the file twice): entries report by how much of
  // the file is read, and this small one is read whole with its first entry.
  EXPECT_EQ(sink.Percents(), (std::vector<int>{100, 100, 100}));

  ExtractRequest final = Request(work / "x.zip");
  final.passwordIsFinal = true;
  EXPECT_EQ(CodesOf(ExtractForeignEntries(context, final, {})), (std::vector<int>{113}));
  ScriptedPassword wrong("nope");
  EXPECT_EQ(CodesOf(TestForeignEntries(context, {work / "x.zip"}, {nullptr, &wrong})),
            (std::vector<int>{38, 38}));

  std::string streamed;
  StreamRequest stream{work / "x.zip", {"TWO.TXT"}, "PW", true};
  ASSERT_TRUE(Note(ExtractForeignToStream(context, stream,
                                          [&](ByteView piece) { streamed += ToText(piece); }, {})));
  EXPECT_EQ(streamed, "second secret");
}

// A read error of the archive file ends the run with 37; "中断" at a report, in the counting
// pass or at an entry, ends it as Interrupted with 107 and nothing after.
TEST_F(ForeignOperations, ReadErrorsAndInterrupts) {
  TOVASK_NEED_TOOL("tar");
  WriteTree(work / "src", SampleTree());
  ASSERT_TRUE(Shell(work.path(), "tar cf x.tar -C src ."));
  const std::string archive = work / "x.tar";
  {
    FaultPlan failing(platform::FileOp::Read, 2,
                      {.filter = [&](const std::string& path) { return path == archive; }});
    const Outcome outcome = TestForeignEntries(context, {archive}, {});
    EXPECT_EQ(CodesOf(outcome), (std::vector<int>{37}));
    EXPECT_EQ(failing.failedCalls().size(), 1u);
  }
  for (const int at : {1, 5}) {
    ReportLog sink(at);
    const Outcome outcome = ExtractForeignEntries(context, Request(archive), {&sink});
    EXPECT_EQ(outcome.kind, OutcomeKind::Interrupted) << at;
    EXPECT_EQ(CodesOf(outcome), (std::vector<int>{107})) << at;
    EXPECT_EQ(static_cast<int>(sink.reports.size()), at);
  }
}

// A file the foreign reader recognises stays foreign when it is damaged past what recognition
// reads: listing answers with the damage, never "not an archive", and changes are refused.
TEST_F(ForeignOperations, DamagedAfterItsStartStaysForeign) {
  const std::string sound = BuildZip({Item("a.txt", "alpha"), Item("b.txt", "bravo")});
  const std::size_t directory = sound.find("PK\x01\x02");
  ASSERT_NE(directory, std::string::npos);
  std::string badDirectory = sound;
  badDirectory[directory + 2] = 'X';
  for (const auto& [label, bytes] : {std::pair<std::string, std::string>{"directory", badDirectory},
                                     {"cut", sound.substr(0, directory - 3)}}) {
    const std::string path = work / "x.zip";
    WriteFile(path, bytes);
    ArchiveListing listing;
    const Status listed = ListAnyArchive(context, path, listing);
    ASSERT_FALSE(listed.ok()) << label;
    EXPECT_NE(CodesOf(listed).front(), static_cast<int>(ErrorCode::NotArchive)) << label;
    EXPECT_EQ(CodesOf(CheckChangeable(path)),
              (std::vector<int>{static_cast<int>(ErrorCode::ReadOnlyFormat)}))
        << label;
  }
}

// 100,000 entries (zip64 directory) are listed, each one, quickly enough for a test.
TEST_F(ForeignOperations, ListsAHundredThousandEntries) {
  TOVASK_NEED_TOOL("python3");
  ASSERT_TRUE(Shell(work.path(),
                    "python3 -c \"import zipfile\n"
                    "with zipfile.ZipFile('x.zip', 'w') as z:\n"
                    "    for i in range(100000): z.writestr('d%d/f%06d' % (i % 7, i), str(i))\""));
  ArchiveListing listing;
  ASSERT_TRUE(Note(ListForeignArchive(context, work / "x.zip", listing))) << Log();
  ASSERT_EQ(listing.entries.size(), 100000u);
  EXPECT_EQ(listing.entries.front().path, "d0\\f000000");
  EXPECT_EQ(listing.entries.back().path, "d4\\f099999");
  EXPECT_EQ(listing.entries.back().originalSize, 5);
}

}  // namespace
}  // namespace tovask::testing
