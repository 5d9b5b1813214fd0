// Messages are recorded as codes and made into text only when shown: a run that succeeds never
// looks a text up, and a failed one looks up each of its messages once, when its log is read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_context.h"
#include "core/message_catalogue.h"
#include "core/operation.h"
#include "core/startup.h"
#include "extract/extraction.h"
#include "operations/compress_add.h"
#include "operations/entry_edits.h"
#include "platform/text.h"
#include "support/noted_messages.h"
#include "support/temp_dir.h"

namespace tovask::testing {
namespace {

class CountingCatalogue final : public MessageCatalogue {
 public:
  std::string Value(std::string_view section, int code) const override {
    ++lookups;
    return std::string(section) + " " + std::to_string(code) + " %1%";
  }
  mutable int lookups = 0;
};

TEST(DeferredMessagesTest, TextsAreLookedUpOnlyWhenALogIsRead) {
  TempDir dir;
  AppContext context;
  std::filesystem::create_directories(dir / "prog");  // the message file goes there, not home
  StartUp(context, dir / "prog");
  CountingCatalogue catalogue;
  context.catalogue = &catalogue;
  WriteFile(dir / "src/a.txt", "alpha");
  WriteFile(dir / "src/b.txt", "beta");
  WriteFile(dir / "more.txt", "more");
  const std::string archive = dir / "a.tvk";

  ASSERT_TRUE(CompressAndAdd(context, {{dir / "src"}, archive}).done());
  ASSERT_TRUE(CompressAndAdd(context, {{dir / "more.txt"}, archive, "", false}).done());
  ASSERT_TRUE(DeleteEntries(context, {archive, {"src\\b.txt"}}).done());
  ExtractRequest extract;
  extract.archivePath = archive;
  extract.targetFolder = dir / "out";
  ASSERT_TRUE(ExtractEntries(context, extract, {}).done());
  EXPECT_EQ(catalogue.lookups, 0);

  // A failing delete and a failing extraction record their messages without a look-up.
  const Outcome deleted = DeleteEntries(context, {dir / "missing.tvk", {"x"}});
  extract.archivePath = dir / "missing.tvk";
  const Outcome extracted = ExtractEntries(context, extract, {});
  ASSERT_FALSE(deleted.done());
  ASSERT_FALSE(extracted.done());
  EXPECT_EQ(catalogue.lookups, 0);

  EXPECT_EQ(deleted.LogText(context), "2:Error 2 " + ShownPath(dir / "missing.tvk"));
  EXPECT_EQ(catalogue.lookups, static_cast<int>(deleted.messages.size()));
}

}  // namespace
}  // namespace tovask::testing
