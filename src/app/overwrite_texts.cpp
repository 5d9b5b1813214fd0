/*
 * Builds the display texts of the overwrite question: each file's escaped name, its size with
 * thousands separators and " 字节", and its local modification time after "修改于 ", plus the joined
 * help text. The file on disk is read through platform::StatPath, while the archived side takes
 * size and time from the prompt; both go through FormatLocal, so the two times read alike.
 */
#include "app/overwrite_texts.h"

#include <cstdint>
#include <optional>

#include "app/list_presentation.h"
#include "archive/format.h"
#include "core/display_text.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/times.h"

namespace tovask {
namespace {

constexpr std::string_view kBytesSuffix = " 字节";
constexpr std::string_view kModifiedPrefix = "修改于 ";

// std::to_string adds no zero padding, which gives the unpadded date and time format.
std::string FormatLocal(const platform::LocalDateTime& t) {
  return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) +
         " " + std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" +
         std::to_string(t.second);
}

// The last level of path as the window shows it: control characters escaped.
std::string FileNamePart(const std::string& path) {
  return EscapeControlCharacters(platform::FileName(path));
}

std::string SizeText(std::int64_t size) {
  return FormatWithThousands(size) + std::string(kBytesSuffix);
}

}  // namespace

std::string FormatDateTime(double dateTime) {
  const std::optional<platform::LocalDateTime> local = LocalFromDateTime(dateTime);
  return local ? FormatLocal(*local) : std::string();
}

FileDetails ExistingFileDetails(const std::string& path) {
  FileDetails details;
  // The name comes from the path alone, so it is set even when the file cannot be read below.
  details.fileName = FileNamePart(path);
  const std::optional<platform::FileInfo> info = platform::StatPath(path);
  if (!info) return details;
  details.sizeText = SizeText(static_cast<std::int64_t>(info->size));
  // A time that does not convert to local time leaves timeText empty while the size is still
  // shown.
  if (const auto local = platform::LocalFromUnix(info->modifiedUnix)) {
    details.timeText = std::string(kModifiedPrefix) + FormatLocal(*local);
  }
  return details;
}

FileDetails ArchivedFileDetails(const OverwritePrompt& prompt) {
  FileDetails details;
  details.fileName = FileNamePart(prompt.existingPath);
  details.sizeText = SizeText(prompt.archivedSize);
  const std::string time = FormatDateTime(prompt.archivedTime);
  // An invalid archived time gives "" and then no prefix either, so timeText stays empty.
  if (!time.empty()) details.timeText = std::string(kModifiedPrefix) + time;
  return details;
}

std::string OverwriteHelpText(std::string_view lineEnd) {
  std::string text;
  for (std::size_t i = 0; i < kOverwriteHelpLines.size(); ++i) {
    // The separator goes before every line but the first: seven lines get six line ends.
    if (i > 0) text += lineEnd;
    text += kOverwriteHelpLines[i];
  }
  return text;
}

}  // namespace tovask
