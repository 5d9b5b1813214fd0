// EntryWriter driven by a reader other than the .tvk one: what the seam promises any reader.
#include "extract/entry_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/format.h"
#include "platform/times.h"
#include "support/file_times.h"
#include "support/noted_messages.h"
#include "support/temp_dir.h"

namespace tovask::testing {
namespace {

using ::testing::ElementsAre;

// A content given as text, whole or in pieces of three bytes, that can fail at the end.
class TextContent final : public EntryContent {
 public:
  TextContent(std::string text, bool inMemory, Status failure = {})
      : text_(std::move(text)), inMemory_(inMemory), failure_(std::move(failure)) {}
  Status Prepare(bool& askedUser) override {
    askedUser = false;
    events.push_back("prepare");
    return {};
  }
  [[nodiscard]] bool InMemory() const override { return inMemory_; }
  Status Whole(Bytes& content) override {
    content.assign(text_.begin(), text_.end());
    return failure_;
  }
  Status Stream(const PieceSink& out) override {
    for (std::size_t at = 0; at < text_.size(); at += 3) out(AsBytes(text_.substr(at, 3)));
    return failure_;
  }
  std::vector<std::string> events;

 private:
  std::string text_;
  bool inMemory_;
  Status failure_;
};

class RecordingQuestion final : public OverwriteQuestion {
 public:
  explicit RecordingQuestion(std::vector<std::string>& events) : events_(events) {}
  void Ask(OverwritePrompt& prompt) override {
    events_.push_back("question " + std::to_string(prompt.archivedSize));
    prompt.answer = AnswerYes;
  }

 private:
  std::vector<std::string>& events_;
};

class EntryWriterTest : public ::testing::Test {
 protected:
  std::string Target(const std::string& relative) const { return dir / ("out/" + relative); }

  TempDir dir;
  Status log;
};

// Both ways of taking content write the file with its time and read-only state, and a failing
// content ends the run leaving nothing of its entry, not even a temporary file.
TEST_F(EntryWriterTest, WholeAndStreamedContentAlike) {
  for (const bool inMemory : {true, false}) {
    SCOPED_TRACE(inMemory ? "whole" : "streamed");
    log = {};
    EntryWriter writer(log, nullptr, true);
    ASSERT_TRUE(writer.Open(dir / "out"));
    const std::string folder = inMemory ? "whole" : "streamed";
    const double time = 38051.297326388888;  // 2004-03-05 07:08:09
    TextContent good("hello world", inMemory);
    EXPECT_EQ(writer.Write({folder + "\\a.txt", 11, time, EntryFlags::ReadOnly}, good),
              EntryWriter::Step::Next);
    EXPECT_EQ(ReadFile(Target(folder + "/a.txt")), "hello world");
    EXPECT_EQ(FileMode(Target(folder + "/a.txt")) & 0222, 0u);
    const std::optional<FileTimes> times = TimesOf(Target(folder + "/a.txt"));
    ASSERT_TRUE(times.has_value());
    EXPECT_EQ(times->modified, platform::UnixFromLocal(*LocalFromDateTime(time)));

    TextContent failing("damaged", inMemory, Status(ErrorCode::DigestDamaged));
    EXPECT_EQ(writer.Write({folder + "\\b.txt", 7, time, 0}, failing), EntryWriter::Step::EndRun);
    EXPECT_THAT(CodesOf(log), ElementsAre(39));
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(Target(folder))) {
      names.push_back(item.path().filename().string());
    }
    EXPECT_THAT(names, ElementsAre("a.txt"));
  }
}

// The content prepares (asks for a password) before the overwrite question is asked, and the
// question shows the entry's own size.
TEST_F(EntryWriterTest, PrepareComesBeforeTheQuestion) {
  WriteFile(Target("x.txt"), "old");
  TextContent content("new", true);
  RecordingQuestion question(content.events);
  EntryWriter writer(log, &question, true);
  ASSERT_TRUE(writer.Open(dir / "out"));
  EXPECT_EQ(writer.Write({"x.txt", 3, 0.0, 0}, content), EntryWriter::Step::Next);
  EXPECT_THAT(content.events, ElementsAre("prepare", "question 3"));
  EXPECT_EQ(ReadFile(Target("x.txt")), "new");
  EXPECT_TRUE(log.ok());
}

}  // namespace
}  // namespace tovask::testing
