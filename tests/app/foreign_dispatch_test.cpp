// The dispatcher on an archive of another format: extraction runs through the foreign reader,
// and the change kinds are refused with 116 before anything is done.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "core/startup.h"
#include "foreign/zip_builder.h"
#include "support/temp_dir.h"

namespace tovask::testing {
namespace {

// Failures are shown in a box; the test keeps what would have been shown.
struct Boxes : ErrorDisplay {
  void ShowError(const std::string& text, const std::string&) override { shown.push_back(text); }
  std::vector<std::string> shown;
};

struct ForeignDispatch : ::testing::Test {
  ForeignDispatch() {
    StartUp(context, dir / "prog");
    WriteFile(zip, BuildZip({Item("a.txt", "alpha")}));
    WriteFile(dir / "src/b.txt", "bravo");
  }
  [[nodiscard]] std::optional<Outcome> Run(std::string_view kind, std::vector<std::string> items) {
    PendingOperation request;
    request.kind = std::string(kind);
    request.archivePath = zip;
    request.targetFolder = dir / "out";
    request.items = std::move(items);
    DispatchSeams seams;
    seams.closeWindow = [] {};
    seams.setButtonCaption = [](const std::string&) {};
    seams.errors = &boxes;
    return RunPendingOperation(context, request, seams);
  }

  TempDir dir;
  std::string zip = dir / "x.zip";
  AppContext context;
  Boxes boxes;
};

TEST_F(ForeignDispatch, ExtractsAndRefusesChanges) {
  const std::string before = ReadFile(zip);
  for (const auto& [kind, items] :
       std::vector<std::pair<std::string_view, std::vector<std::string>>>{
           {kKindAdd, {dir / "src/b.txt"}}, {kKindDelete, {"a.txt"}}}) {
    const std::optional<Outcome> outcome = Run(kind, items);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, OutcomeKind::Failed);
    EXPECT_EQ(outcome->messages,
              (std::vector<Message>{{ErrorCode::ReadOnlyFormat, {InUpperCase(zip)}}}));
  }
  EXPECT_EQ(ReadFile(zip), before);

  const std::optional<Outcome> extracted = Run(kKindExtractAll, {});
  ASSERT_TRUE(extracted);
  EXPECT_TRUE(extracted->done());
  EXPECT_EQ(ReadFile(dir / "out/a.txt"), "alpha");
}

}  // namespace
}  // namespace tovask::testing
