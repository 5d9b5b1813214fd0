// The texts of the overwrite question that need no widget: the two files' details (name, size,
// time) that the overwrite window and tvk's terminal question show, their date format, and the
// help ("帮助(&H)"): one box with the information icon (flags 64) and the title "帮助" that
// explains the seven answers. User-interface thread (or tvk's one thread); no Qt types.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/prompts.h"

namespace tovask {

// "2005-3-7 9:5:2": no leading zeros; "" for an invalid value.
[[nodiscard]] std::string FormatDateTime(double dateTime);

// The texts the overwrite window shows for one file.
struct FileDetails {
  std::string fileName;  // the part after the last separator, control characters escaped
  std::string sizeText;  // "1,234,567 字节"
  std::string timeText;  // "修改于 2005-3-7 9:5:2"
};
// Details of a file on disk (size and last-write time in local time); empty texts when it
// cannot be read.
[[nodiscard]] FileDetails ExistingFileDetails(const std::string& path);
// Details of the archived entry of the prompt (file name from existingPath).
[[nodiscard]] FileDetails ArchivedFileDetails(const OverwritePrompt& prompt);

inline constexpr std::string_view kOverwriteHelpTitle = "帮助";

// The help's lines in the order shown.
inline constexpr std::array<std::string_view, 7> kOverwriteHelpLines = {
    "是：覆盖当前文件",
    "否：保留当前文件",
    "全部选是：全部覆盖",
    "全部选否：全部保留",
    "取消：取消解压操作",
    "重命名：使用新的名字解压",
    "全部重命名：自动生成新的文件名",
};

// The seven lines joined by lineEnd: CR LF in the window's box, "\n" on a terminal. No line end
// after the last line.
[[nodiscard]] std::string OverwriteHelpText(std::string_view lineEnd = "\r\n");

}  // namespace tovask
