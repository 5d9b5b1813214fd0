// The dispatcher on an archive of another format: extraction runs through the foreign reader,
// and the change kinds are refused with 116 before anything is done.
#include <gtest/gtest.h>

#include <filesystem>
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
  void ShowNotice(const std::string& text, const std::string& title) override {
    notices.push_back(title + ": " + text);
  }
  std::vector<std::string> shown;
  std::vector<std::string> notices;
};

struct ForeignDispatch : ::testing::Test {
  ForeignDispatch() {
    // The program folder exists, so the message file goes there and never to the user's own
    // configuration folder.
    std::filesystem::create_directories(dir / "prog");
    StartUp(context, dir / "prog");
    ZipItem link = Item("l", "a.txt");
    link.unixMode = 0120777;
    WriteFile(zip, BuildZip({Item("a.txt", "alpha"), link}));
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

  const std::size_t errorBoxes = boxes.shown.size();
  const std::optional<Outcome> extracted = Run(kKindExtractAll, {});
  ASSERT_TRUE(extracted);
  EXPECT_TRUE(extracted->done());
  EXPECT_EQ(ReadFile(dir / "out/a.txt"), "alpha");
  // The link passed over is told in a notice, not as a failure.
  EXPECT_EQ(boxes.shown.size(), errorBoxes);
  EXPECT_EQ(boxes.notices,
            std::vector<std::string>{
                "提示: 118:l 是链接或设备文件，已跳过。\r\n120:共有 1 个文件被跳过。"});
}

}  // namespace
}  // namespace tovask::testing
