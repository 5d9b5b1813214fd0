#include "foreign/convert.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "archive/format.h"
#include "archive/reader.h"
#include "core/message_codes.h"
#include "core/messages.h"
#include "foreign/foreign_reader.h"
#include "platform/paths.h"

namespace tovask {
namespace {

// The last level of an entry name ("\" between levels).
std::string_view LastLevelOf(std::string_view name) {
  const std::size_t separator = name.rfind('\\');
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

// The entries of an archive of another format, as a stream of new entries: its files; folders
// pass silently, links and devices with 118.
class ForeignEntries final : public EntrySource {
 public:
  ForeignEntries(AppContext& context, ForeignReader& reader, std::string givenPassword,
                 PasswordPrompt* prompt)
      : context_(context), reader_(reader), given_(std::move(givenPassword)), prompt_(prompt) {
    reader_.SetPasswordSource([this](const std::string& entryName, std::string& password) {
      return AskPassword(entryName, password);
    });
  }

  SourceStep Next(SourceEntry& entry, Status& notice) override {
    for (;;) {
      std::optional<ForeignEntry> next;
      if (Status read = reader_.Next(next); !read) {
        notice = std::move(read);
        return SourceStep::Failed;
      }
      if (!next) return SourceStep::End;
      switch (next->type) {
        case ForeignEntryType::Folder:
          continue;
        case ForeignEntryType::SymbolicLink:
        case ForeignEntryType::HardLink:
        case ForeignEntryType::Other:
          notice.Add(ErrorCode::LinkNotExtracted, {next->name});
          return SourceStep::Skipped;
        case ForeignEntryType::File:
          break;
      }
      // The attribute bits a collected file gets: Archive always, Hidden for a name starting
      // with a dot, ReadOnly as the archive says.
      entry.attributes = static_cast<std::uint8_t>(
          EntryFlags::Archive | (next->attributes & EntryFlags::ReadOnly) |
          (LastLevelOf(next->name).starts_with('.') ? EntryFlags::Hidden : 0));
      entry.name = std::move(next->name);
      entry.time = next->time;
      entry.size = std::nullopt;
      if (next->sizeKnown && next->size >= 0) entry.size = static_cast<std::uint64_t>(next->size);
      size_ = entry.size;
      return SourceStep::Entry;
    }
  }

  ContentRead ReadContent(Bytes& content, std::uint64_t limit,
                          const std::function<bool()>& keepGoing, Status& notice) override {
    content.clear();
    // Grown once to a known size: growing by doubling would hold up to twice the content.
    if (size_ && *size_ <= limit) content.reserve(static_cast<std::size_t>(*size_));
    bool tooLarge = false;
    const Status read = reader_.Read(
        [&](ByteView piece) {
          if (tooLarge || content.size() + piece.size() > limit) {
            tooLarge = true;
            return;
          }
          content.insert(content.end(), piece.begin(), piece.end());
        },
        [&] { return !tooLarge && keepGoing(); });
    if (tooLarge) return ContentRead::TooLarge;
    if (read) return ContentRead::Read;
    if (declined_) {
      notice.Add(ErrorCode::ConvertCancelled);
      return ContentRead::Cancelled;
    }
    notice = Status(read);
    return ContentRead::Failed;
  }

  SourcePosition Position() const override {
    return {std::min(reader_.FilePosition(), reader_.FileSize()), reader_.FileSize()};
  }

 private:
  // The reader asks once per run; a password the caller gave is the answer, final.
  Status AskPassword(const std::string& entryName, std::string& password) {
    if (!given_.empty()) {
      password = given_;
      return {};
    }
    if (prompt_ == nullptr) return {ErrorCode::PasswordNeeded, {entryName}};
    std::optional<std::string> typed =
        prompt_->AskPassword(TitleText(context_, TitleCode::PasswordPrompt),
                             TitleText(context_, TitleCode::PasswordCaption));
    if (!typed) {
      declined_ = true;
      return ErrorCode::ConvertCancelled;
    }
    password = std::move(*typed);
    return {};
  }

  AppContext& context_;
  ForeignReader& reader_;
  const std::string given_;
  PasswordPrompt* const prompt_;
  bool declined_ = false;
  std::optional<std::uint64_t> size_;  // the current entry's, when the archive tells it
};

Status OpenSource(AppContext& context, const std::string& path,
                  std::optional<ForeignReader>& reader) {
  // A .tvk archive is no archive of another format: converting it would copy it at best.
  ArchiveRecords records;
  if (LoadArchiveRecords(context, records, path)) return {ErrorCode::AlreadyTvk, {path}};
  return ForeignReader::Open(path, ForeignPurpose::Extraction, reader);
}

bool EndsWithCaseBlind(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// Removes the first of suffixes name ends with (letter case ignored), leaving at least one
// byte; true when one was removed.
bool StripSuffix(std::string& name, std::initializer_list<std::string_view> suffixes) {
  for (const std::string_view suffix : suffixes) {
    if (name.size() > suffix.size() && EndsWithCaseBlind(name, suffix)) {
      name.resize(name.size() - suffix.size());
      return true;
    }
  }
  return false;
}

}  // namespace

std::string ConvertTargetFor(const std::string& sourcePath) {
  const std::size_t slash = sourcePath.rfind(platform::kSeparator);
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string name = sourcePath.substr(start);
  // A compressed tar is one archive under two extensions, or one short one.
  if (!StripSuffix(name, {".tgz", ".tbz2", ".tbz", ".txz", ".tzst", ".tlz", ".taz"})) {
    const bool compressed =
        StripSuffix(name, {".gz", ".bz2", ".xz", ".zst", ".lz4", ".lzma", ".lz", ".z"});
    if (!StripSuffix(name, {".tar"}) && !compressed) {
      const std::size_t dot = name.rfind('.');
      if (dot != std::string::npos && dot > 0) name.resize(dot);
    }
  }
  return sourcePath.substr(0, start) + name + ".tvk";
}

Outcome ConvertToTvk(AppContext& context, ConvertRequest request, const OperationSeams& seams) {
  std::optional<ForeignReader> reader;
  Status opened;
  try {
    opened = OpenSource(context, request.sourcePath, reader);
  } catch (const std::bad_alloc&) {
    opened = Status(ErrorCode::InternalFailure, {"分配内存"});
  } catch (const std::exception& e) {
    opened = Status(ErrorCode::InternalFailure, {std::string("读取压缩包 (") + e.what() + ")"});
  }
  if (!opened) {
    if (request.report != nullptr) *request.report = {};
    Outcome outcome;
    outcome.kind = OutcomeKind::Failed;
    outcome.messages = std::move(opened).TakeMessages();
    return outcome;
  }
  ForeignEntries entries(context, *reader, std::move(request.sourcePassword), seams.password);
  return CreateFromEntries(
      context,
      {std::move(request.archivePath), std::move(request.password), request.level, request.report},
      entries, seams);
}

}  // namespace tovask
