// RAR 3 and RAR 5, from two small archives of libarchive's own test suite (tests/data/foreign,
// with their licence): no free tool writes RAR. Their exact content:
//   unicode.rar3.rar: "表だよ/新しいフォルダ/新規テキスト ドキュメント.txt" (empty) and
//     "表だよ/漢字長いファイル名long-filename-in-漢字.txt" ("kanji"), with their two folders;
//   unicode_links.rar5.rar: "𝒻𝒾𝓁𝑒.txt" ("This is from 𝒻𝒾𝓁𝑒.txt", 33 bytes), the hard link
//     "𝒽𝒶𝓇𝒹𝓁𝒾𝓃𝓀.txt" and the symbolic link "𝓈𝓎𝓂𝓁𝒾𝓃𝓀.txt" to it, the folder "𝒹𝒾𝓇" and the
//     symbolic link "𝒹𝒾𝓇_𝓈𝓎𝓂𝓁𝒾𝓃𝓀" to that.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/extract_fixture.h"
#include "foreign/foreign_operations.h"

namespace tovask::testing {
namespace {

std::string Sample(const std::string& name) {
  return std::string(TOVASK_SOURCE_DIR) + "/tests/data/foreign/" + name;
}

class RarSamples : public ArchiveFixture {
 protected:
  [[nodiscard]] ExtractRequest Request(const std::string& archive) const {
    ExtractRequest request;
    request.archivePath = archive;
    request.targetFolder = target.path();
    return request;
  }
  TempDir target;
};

TEST_F(RarSamples, ListsTheFilesOfBothVersions) {
  struct Case {
    std::string file;
    std::string version;
    std::vector<std::string> names;
    std::vector<std::int32_t> sizes;
  };
  for (const Case& c : {Case{"unicode.rar3.rar",
                             "RAR",
                             {"表だよ\\新しいフォルダ\\新規テキスト ドキュメント.txt",
                              "表だよ\\漢字長いファイル名long-filename-in-漢字.txt"},
                             {0, 5}},
                        Case{"unicode_links.rar5.rar", "RAR5", {"𝒻𝒾𝓁𝑒.txt"}, {33}}}) {
    ArchiveListing listing;
    ASSERT_TRUE(Note(ListForeignArchive(context, Sample(c.file), listing))) << Log();
    std::vector<std::string> names;
    std::vector<std::int32_t> sizes;
    for (const ArchiveEntry& entry : listing.entries) {
      names.push_back(entry.path);
      sizes.push_back(entry.originalSize);
    }
    EXPECT_EQ(names, c.names) << c.file;
    EXPECT_EQ(sizes, c.sizes) << c.file;
    EXPECT_EQ(listing.summary.version, c.version);
  }
}

// The links are told and skipped; the one file comes back byte for byte; the run is Done.
TEST_F(RarSamples, ExtractsTheFileAndSkipsEveryLink) {
  const Outcome outcome =
      ExtractForeignEntries(context, Request(Sample("unicode_links.rar5.rar")), {});
  EXPECT_TRUE(outcome.done());
  EXPECT_EQ(outcome.messages, (std::vector<Message>{{ErrorCode::LinkNotExtracted, {"𝒽𝒶𝓇𝒹𝓁𝒾𝓃𝓀.txt"}},
                                                    {ErrorCode::LinkNotExtracted, {"𝓈𝓎𝓂𝓁𝒾𝓃𝓀.txt"}},
                                                    {ErrorCode::LinkNotExtracted, {"𝒹𝒾𝓇_𝓈𝓎𝓂𝓁𝒾𝓃𝓀"}},
                                                    {ErrorCode::EntriesSkipped, {"3"}}}));
  EXPECT_EQ(TreeOf(target.path()), (std::vector<std::string>{"𝒻𝒾𝓁𝑒.txt"}));
  EXPECT_EQ(ReadFile(target / "𝒻𝒾𝓁𝑒.txt"), "This is from 𝒻𝒾𝓁𝑒.txt");

  const Outcome rar3 = ExtractForeignEntries(context, Request(Sample("unicode.rar3.rar")), {});
  EXPECT_TRUE(rar3.done()) << rar3.LogText(context);
  EXPECT_EQ(ReadFile(target / "表だよ/漢字長いファイル名long-filename-in-漢字.txt"), "kanji");
}

}  // namespace
}  // namespace tovask::testing
