/*
 * Built-in texts of the program's own message codes, plus the words for why an entry is not
 * converted; the "%1%"-style placeholders in them are filled in later by MessageText, after any
 * "/n" in the text has become CR LF.
 */
#include "core/message_codes.h"

namespace tovask {

// LookUp uses this only after the message file has no value for the code, and before the file's
// code 0.
std::string_view BuiltInMessageText(ErrorCode code) {
  switch (code) {
    case ErrorCode::PathNotAbsolute:
      return "%1% 不是完整的路径！";
    case ErrorCode::SourceMissing:
      return "源文件 %1% 不存在！";
    case ErrorCode::FolderUnreadable:
      return "读取文件夹 %1% 失败！";
    case ErrorCode::NameNotStorable:
      return "文件名 %1% 不能保存到压缩包中。";
    case ErrorCode::FileTooLarge:
      return "文件 %1% 太大（2 GB 或以上），不能压缩！";
    case ErrorCode::ArchiveTooLarge:
      return "压缩包的数据超过 2 GB，不能写出！";
    case ErrorCode::UnsafeEntryName:
      return "文件名 %1% 不安全，没有解压。";
    case ErrorCode::Interrupted:
      return "操作被中断！";
    case ErrorCode::DeleteAllRefused:
      return "不能删除压缩包中的全部文件。";
    case ErrorCode::ArchivePathEmpty:
      return "没有指定压缩包文件名！";
    case ErrorCode::UnsafeTargetName:
      return "文件名 %1% 不安全，不能使用。";
    case ErrorCode::InternalFailure:
      return "%1% 失败！";
    case ErrorCode::ArchiveBusy:
      return "压缩包 %1% 正被其他程序使用，请稍后再试。";
    case ErrorCode::PasswordNeeded:
      return "文件 %1% 已加密，需要密码才能解压。";
    case ErrorCode::NoApplication:
      return "没有找到能打开文件 %1% 的程序。";
    case ErrorCode::TooManyKeys:
      // The two adjacent literals join into one text, which has two placeholders: the archive path
      // and the largest number of keys.
      return "压缩包 %1% 中所选的加密文件需要计算超过 %2% "
             "个不同的密钥，已停止；请分几次选择较少的文件。";
    case ErrorCode::ReadOnlyFormat:
      return "%1% 不是 Tvk 压缩包，只能查看、测试、解压和转换，不能修改。";
    case ErrorCode::UnsupportedArchive:
      return "不能读取压缩包 %1%：%2%";
    case ErrorCode::LinkSkipped:
      return "%1% 是链接或设备文件，已跳过。";
    case ErrorCode::NotConvertible:
      return "文件 %1% 不能转换到 Tvk 压缩包中（%2%），已跳过。";
    case ErrorCode::EntriesSkipped:
      return "共有 %1% 个文件被跳过。";
    case ErrorCode::AlreadyTvk:
      return "%1% 已经是 Tvk 压缩包，不需要转换。";
    case ErrorCode::ConvertCancelled:
      return "转换被取消，没有写出压缩包。";
    case ErrorCode::ConvertOntoItself:
      return "转换后的压缩包不能替换原来的压缩包 %1%。";
    // Codes below 100 and codes the enum does not name, such as ErrorCode{500}, get "", so the
    // lookup goes on to code 0.
    default:
      return "";
  }
}

std::string_view NotConvertibleReasonText(NotConvertibleReason reason) {
  switch (reason) {
    case NotConvertibleReason::TooLarge:
      return "2 GB 或以上";
    case NotConvertibleReason::NameNotStorable:
      return "文件名不能保存到 Tvk 压缩包中";
    case NotConvertibleReason::SameNameLater:
      return "后面有同名文件，保留后面的";
  }
  // Reached only by a value cast from outside the three named reasons.
  return "";
}

}  // namespace tovask
