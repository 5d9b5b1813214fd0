#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/reader.h"
#include "operations/create_from_entries.h"
#include "support/archive_fixture.h"
#include "support/bytes_text.h"
#include "support/recording_sink.h"

namespace tovask {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RecordingSink;

// One step of an in-memory stream: an entry with its content, or what the source says instead.
struct Item {
  std::string name;
  std::string content = {};
  SourceStep step = SourceStep::Entry;
  // The size the source declares: the content's length unless set (nullopt: not told).
  std::optional<std::optional<std::uint64_t>> declared = std::nullopt;
  ContentRead read = ContentRead::Read;
  std::uint8_t attributes = EntryFlags::Archive;
};

class MemorySource : public EntrySource {
 public:
  explicit MemorySource(std::vector<Item> items) : items_(std::move(items)) {}

  SourceStep Next(SourceEntry& entry, Status& notice) override {
    if (next_ >= items_.size()) return SourceStep::End;
    current_ = &items_[next_++];
    entry.name = current_->name;
    entry.time = 38051.0 + static_cast<double>(next_);  // a distinct day per entry
    entry.attributes = current_->attributes;
    entry.size = current_->declared ? *current_->declared
                                    : std::optional<std::uint64_t>(current_->content.size());
    if (current_->step == SourceStep::Skipped) {
      notice.Add(ErrorCode::LinkSkipped, {current_->name});
    } else if (current_->step != SourceStep::Entry) {
      notice.Add(ErrorCode::UnsupportedArchive, {"x.zip", current_->name});
    }
    return current_->step;
  }

  ContentRead ReadContent(Bytes& content, std::uint64_t limit,
                          const std::function<bool()>& keepGoing, Status& notice) override {
    if (!keepGoing()) return ContentRead::Failed;
    EXPECT_LT(current_->content.size(), limit);
    reads.push_back(current_->name);
    if (current_->read == ContentRead::Read) content = ToBytes(current_->content);
    if (current_->read == ContentRead::Failed || current_->read == ContentRead::Cancelled) {
      notice.Add(ErrorCode::PasswordNeeded, {current_->name});
    }
    return current_->read;
  }

  SourcePosition Position() const override { return {next_, items_.size()}; }

  std::vector<std::string> reads;  // names whose content was asked for, in order

 private:
  std::vector<Item> items_;
  std::size_t next_ = 0;
  const Item* current_ = nullptr;
};

struct Stored {
  std::string name;
  std::string content;
  std::uint8_t flags = 0;
  double time = 0;
};

class CreateFromEntriesTest : public testing::ArchiveFixture {
 protected:
  Outcome Run(std::vector<Item> items, const std::string& password = "",
              ProgressSink* sink = nullptr) {
    MemorySource source(std::move(items));
    Outcome outcome = CreateFromEntries(context, {ArchivePath(), password, 3, &report}, source,
                                        {.progress = sink});
    reads = source.reads;
    Note(outcome);
    return outcome;
  }

  std::vector<Stored> ReadBack(const std::string& password = "") {
    ArchiveIndex loaded;
    LoadOptions options;
    options.mode = LoadMode::WithBlocks;
    std::vector<Stored> out;
    if (const Status status = LoadArchiveIndex(context, loaded, ArchivePath(), options); !status) {
      ADD_FAILURE() << "the archive does not load";
      return out;
    }
    for (const IndexEntry& entry : loaded.entries) {
      const Bytes content = DecodeDataBlock(context.dataOps, entry.block.bytes(), entry.flags,
                                            password, entry.originalSize);
      EXPECT_EQ(context.dataOps.Digest(content), entry.md5Text) << entry.path;
      out.push_back({entry.path, ToText(content), entry.flags, entry.time});
    }
    return out;
  }

  EntryStreamReport report;
  std::vector<std::string> reads;
};

// Every entry comes back byte for byte, in stream order, with its time and attribute bits, on
// one worker and on several (whose results must still be taken in order), with and without a
// password; the window fills and drains many times over.
TEST_F(CreateFromEntriesTest, StoresEveryEntryInOrder) {
  std::vector<Item> items;
  for (int i = 0; i < 40; ++i) {
    std::string content(static_cast<std::size_t>(i) * 9001, static_cast<char>('a' + i % 26));
    for (std::size_t k = 0; k < content.size(); k += 7) content[k] = static_cast<char>(k * 31);
    items.push_back({.name = "d\\f" + std::to_string(i), .content = content});
  }
  items[3].attributes = EntryFlags::Archive | EntryFlags::ReadOnly;
  items[5].declared = std::optional<std::uint64_t>{};  // size known only once read
  items.push_back({.name = "big", .content = std::string(20u << 20, 'z')});  // past the window
  for (const unsigned workers : {1u, 4u}) {
    for (const std::string password : {"", "pw"}) {
      context.workerThreads = workers;
      ASSERT_TRUE(Run(items, password).done()) << Log();
      const std::vector<Stored> stored = ReadBack(password);
      ASSERT_EQ(stored.size(), items.size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i].name);
        EXPECT_EQ(stored[i].name, items[i].name);
        EXPECT_EQ(stored[i].content, items[i].content);
        EXPECT_EQ(stored[i].time, 38051.0 + static_cast<double>(i + 1));
        EXPECT_EQ(stored[i].flags & ~EntryFlags::Compressed & ~EntryFlags::SecondCipher,
                  items[i].attributes | (password.empty() ? 0 : EntryFlags::Encrypted));
      }
      EXPECT_TRUE(report.written);
      EXPECT_EQ(report.stored, static_cast<std::int64_t>(items.size()));
      EXPECT_EQ(report.skipped, 0);
    }
  }
}

// What cannot be stored is named and passed over, the rest is written, and the count closes
// the messages; content that is not stored is not even read when the entry already says why.
TEST_F(CreateFromEntriesTest, PassesOverWhatAnEntryCannotHold) {
  const std::uint64_t twoGiB = std::uint64_t{1} << 31;
  struct Case {
    const char* what;
    Item item;
    std::vector<int> codes;
    bool read;
    // A source's own notice leaves the run done; an entry the archive cannot hold fails it.
    OutcomeKind kind = OutcomeKind::Failed;
  };
  const std::vector<Case> cases = {
      {"name with ?", {.name = "a?b", .content = "x"}, {119}, false},
      {"name leaving the folder", {.name = "..\\x", .content = "x"}, {119}, false},
      {"empty level", {.name = "a\\\\b", .content = "x"}, {119}, false},
      {"declared 2 GiB", {.name = "huge", .content = "x", .declared = twoGiB}, {119}, false},
      {"read past the limit",
       {.name = "huge",
        .content = "",
        .declared = std::optional<std::uint64_t>{},
        .read = ContentRead::TooLarge},
       {119},
       true},
      {"the source's own notice",
       {.name = "link", .step = SourceStep::Skipped},
       {118},
       false,
       OutcomeKind::Done},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = Run({{.name = "kept", .content = "keep"}, c.item});
    EXPECT_EQ(outcome.kind, c.kind);
    std::vector<int> codes = c.codes;
    codes.push_back(120);
    EXPECT_EQ(Codes(), codes) << Log();
    EXPECT_THAT(Log(), ::testing::HasSubstr("120:共有 1 个文件被跳过。"));
    EXPECT_EQ(reads.size(), c.read ? 2u : 1u);
    EXPECT_TRUE(report.written);
    EXPECT_EQ(report.skipped, 1);
    const std::vector<Stored> stored = ReadBack();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].content, "keep");
  }
}

// Two entries of one name: the later is stored, at the first one's place, and the earlier is
// named as passed over. Names that differ in letter case only are two entries, as a create
// stores two such files.
TEST_F(CreateFromEntriesTest, LaterEntryOfTheSameNameWins) {
  context.workerThreads = 3;
  const Outcome outcome = Run({{.name = "a\\x.txt", .content = "old"},
                               {.name = "b", .content = "b"},
                               {.name = "A\\X.TXT", .content = "upper"},
                               {.name = "a\\x.txt", .content = "newest"}});
  EXPECT_EQ(outcome.kind, OutcomeKind::Failed);
  EXPECT_EQ(Codes(), (std::vector<int>{119, 120})) << Log();
  EXPECT_THAT(Log(), ::testing::HasSubstr("文件 a\\x.txt 不能转换"));
  const std::vector<Stored> stored = ReadBack();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].name, "a\\x.txt");
  EXPECT_EQ(stored[0].content, "newest");
  EXPECT_EQ(stored[1].content, "b");
  EXPECT_EQ(stored[2].name, "A\\X.TXT");
  EXPECT_EQ(report.stored, 3);
  EXPECT_EQ(report.bytes, 12u);
}

// A run that stores nothing, fails, is cancelled or interrupted writes no file at all.
TEST_F(CreateFromEntriesTest, WritesNothingUnlessItCompletes) {
  struct Case {
    const char* what;
    std::vector<Item> items;
    int interruptAt;
    OutcomeKind kind;
    std::vector<int> codes;
    int interruptAtEvents = 0;
  };
  const std::vector<Case> cases = {
      {"empty stream", {}, 0, OutcomeKind::Failed, {21}},
      {"everything skipped",
       {{.name = "l", .step = SourceStep::Skipped}},
       0,
       OutcomeKind::Failed,
       {21, 118, 120}},
      {"source fails",
       {{.name = "a", .content = "a"}, {.name = "damaged", .step = SourceStep::Failed}},
       0,
       OutcomeKind::Failed,
       {117}},
      {"content fails",
       {{.name = "a", .content = "a"}, {.name = "b", .read = ContentRead::Failed}},
       0,
       OutcomeKind::Failed,
       {113}},
      {"password declined",
       {{.name = "a", .content = "a"}, {.name = "b", .read = ContentRead::Cancelled}},
       0,
       OutcomeKind::Cancelled,
       {113}},
      {"interrupted at an entry",
       {{.name = "a", .content = "a"}, {.name = "b", .content = "b"}},
       3,
       OutcomeKind::Interrupted,
       {107}},
      {"interrupted inside a read",
       {{.name = "a", .content = "a"}, {.name = "b", .content = "b"}},
       0,
       OutcomeKind::Interrupted,
       {107},
       2},
      {"interrupted while writing",
       {{.name = "a", .content = "a"}, {.name = "b", .content = "b"}},
       5,
       OutcomeKind::Interrupted,
       {107}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingSink sink;
    sink.InterruptAtReport(c.interruptAt);
    sink.InterruptAtEvents(c.interruptAtEvents);
    const Outcome outcome = Run(c.items, "", &sink);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(Codes(), c.codes) << Log();
    EXPECT_FALSE(report.written);
    EXPECT_THAT(WorkFolderNames(), IsEmpty());
  }
}

// Progress as a create shows it: 1, then one report per entry in the first band with the
// entry's name and number, then the writer's band up to 100.
TEST_F(CreateFromEntriesTest, ReportsLikeACreate) {
  RecordingSink sink;
  ASSERT_TRUE(
      Run({{.name = "a", .content = "a"}, {.name = "b", .content = "b"}}, "", &sink).done());
  const std::vector<int> percents = sink.Percents();
  ASSERT_GE(percents.size(), 4u);
  EXPECT_THAT(std::vector<int>(percents.begin(), percents.begin() + 3), ElementsAre(1, 30, 55));
  EXPECT_EQ(sink.records()[0].text, "正在准备压缩...");
  EXPECT_EQ(sink.records()[2].text, "正在压缩: b [2]");
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

}  // namespace
}  // namespace tovask
