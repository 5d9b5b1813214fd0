// Replays the fuzzer's seed corpus (fuzz/corpus/archive/) through the reader in every mode, so
// each run of the test suite exercises it without libFuzzer. Seeds with a known outcome are
// checked for it; any other file there (one the fuzzer found) must load or fail with one
// numbered error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "archive/reader.h"
#include "support/archive_fixture.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace tovask {
namespace {

using ::testing::AnyOf;
using ::testing::ElementsAre;

// Expected result per mode (IndexOnly, WithBlocks, WithDataArea): 0 = loads, else the code.
struct Outcome {
  // The three fields are listed in the order of the modes the loop below tries, so a row such as
  // {0, 54, 0} reads: loads in IndexOnly, code 54 in WithBlocks, loads in WithDataArea.
  int indexOnly;
  int withBlocks;
  int withDataArea;
};

// Built once on first call and looked up by bare file name. Only truncated-in-data and
// stored-past-end fail in WithBlocks alone, since that is the only mode that reads each entry's
// block.
const std::map<std::string, Outcome>& KnownSeeds() {
  static const std::map<std::string, Outcome> seeds = {
      {"valid-1-entry.tvk", {0, 0, 0}},         {"valid-2-entries.tvk", {0, 0, 0}},
      {"valid-3-entries.tvk", {0, 0, 0}},       {"valid-encrypted.tvk", {0, 0, 0}},
      {"valid-empty-data-area.tvk", {0, 0, 0}}, {"valid-long-header.tvk", {0, 0, 0}},
      {"valid-carried-gaps.tvk", {0, 0, 0}},    {"truncated-in-header.tvk", {53, 53, 53}},
      {"truncated-in-count.tvk", {53, 53, 53}}, {"truncated-in-index.tvk", {53, 53, 53}},
      {"truncated-in-data.tvk", {0, 54, 0}},    {"bad-magic.tvk", {51, 51, 51}},
      {"bad-version.tvk", {52, 52, 52}},        {"count-zero.tvk", {53, 53, 53}},
      {"count-huge.tvk", {53, 53, 53}},         {"block-length-negative.tvk", {53, 53, 53}},
      {"record-garbage.tvk", {53, 53, 53}},     {"stored-past-end.tvk", {0, 54, 0}},
      {"text-file.tvk", {53, 53, 53}},
  };
  return seeds;
}

class FuzzCorpusTest : public testing::ArchiveFixture {};

// Each regular file in the corpus folder is loaded three times, once per mode, into the fixture's
// shared index.
TEST_F(FuzzCorpusTest, EverySeedLoadsAsExpectedInEveryMode) {
  const std::filesystem::path folder = testing::PathOf(testing::SourcePath("fuzz/corpus/archive"));
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  std::map<std::string, bool> seen;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    // Subfolders and other non-regular items are neither loaded nor recorded as seen.
    if (!item.is_regular_file()) continue;
    const std::string name = item.path().filename().string();
    // The name is recorded so the final loop can report table seeds that are absent from the
    // folder.
    seen[name] = true;
    const auto known = KnownSeeds().find(name);
    for (const LoadMode mode :
         {LoadMode::IndexOnly, LoadMode::WithBlocks, LoadMode::WithDataArea}) {
      LoadOptions options;
      options.mode = mode;
      const bool ok = Note(LoadArchiveIndex(context, index, testing::TextOf(item.path()), options));
      // The mode appears as the integer value of its enumerator, so a failure names both the file
      // and the mode.
      const std::string where = name + " mode " + std::to_string(static_cast<int>(mode));
      if (known != KnownSeeds().end()) {
        // Any mode other than IndexOnly and WithBlocks falls through to the withDataArea field.
        const int expected = mode == LoadMode::IndexOnly    ? known->second.indexOnly
                             : mode == LoadMode::WithBlocks ? known->second.withBlocks
                                                            : known->second.withDataArea;
        if (expected == 0) {
          EXPECT_TRUE(ok) << where << ": " << Log();
          // A successful load must also yield at least one entry, so a seed that loads to an empty
          // index fails here.
          EXPECT_GT(index.size(), 0U) << where;
        } else {
          EXPECT_FALSE(ok) << where;
          // ElementsAre with one matcher requires exactly one code, so an extra message beside the
          // expected code fails the test.
          EXPECT_THAT(Codes(), ElementsAre(expected)) << where << ": " << Log();
        }
      } else if (!ok) {
        EXPECT_THAT(Codes(), ElementsAre(AnyOf(2, 51, 52, 53, 54))) << where;
      }
    }
  }
  // This runs after the whole walk, so every table entry whose file was never met is reported.
  for (const auto& [name, outcome] : KnownSeeds()) {
    EXPECT_TRUE(seen.contains(name)) << "seed missing from the corpus: " << name;
  }
}

}  // namespace
}  // namespace tovask
