// The message catalogue's codes: ErrorCode names every [Error] key the program records,
// TitleCode every [Title] key it shows. The default message file holds the codes below 100;
// the codes from 100 up are the program's own, with built-in texts used when the message file
// has no such key, so the default file stays byte for byte as it is.
//
// A code the program does not name (a key someone added to the message file) is still a
// valid value: ErrorCode{500} looks up key 500.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovask {

enum class ErrorCode : int {
  Unrecorded = 0,            // the fallback text of any code without one
  OpenFile = 1,              // %1% path
  ReadFile = 2,              // %1% path
  FileChanged = 11,          // %1% file path
  CreateFolder = 12,         // %1% folder
  OpenTemporaryFile = 18,    //
  ReplaceFile = 19,          // %1% archive path
  WriteData = 20,            //
  NoSources = 21,            //
  SetFileTime = 31,          //
  ExtractNotArchive = 32,    // %1% path, %2% magic
  ExtractWrongVersion = 33,  // %1% path, %2% version found, %3% version read
  ExtractDamaged = 34,       // %1% path
  ExtractCreateFolder = 35,  // %1% folder
  ExtractCancelled = 36,     //
  ExtractEndedEarly = 37,    // %1% archive path
  DigestEncrypted = 38,      //
  DigestDamaged = 39,        //
  LengthDamaged = 40,        //
  WriteFile = 41,            // %1% file path
  NotArchive = 51,           // %1% path, %2% magic
  WrongVersion = 52,         // %1% path, %2% version found, %3% version read
  Damaged = 53,              // %1% path
  EndedEarly = 54,           // %1% path
  RenameNameTaken = 71,      // %1% new name
  RenameNotFound = 72,       // %1% old name
  RenameIllegalName = 73,    // %1% new name
  InternalLogic = 99,        // %1% internal error number
  PathNotAbsolute = 100,     // %1% path
  SourceMissing = 101,       // %1% source path
  FolderUnreadable = 102,    // %1% folder
  NameNotStorable = 103,     // %1% file path
  FileTooLarge = 104,        // %1% file path
  ArchiveTooLarge = 105,     //
  UnsafeEntryName = 106,     // %1% entry name
  Interrupted = 107,         //
  DeleteAllRefused = 108,    //
  ArchivePathEmpty = 109,    //
  UnsafeTargetName = 110,    // %1% name
  InternalFailure = 111,     // %1% what failed
  ArchiveBusy = 112,         // %1% archive path
  PasswordNeeded = 113,      // %1% entry name
  NoApplication = 114,       // %1% file path
  TooManyKeys = 115,         // %1% archive path, %2% the most keys one run derives
  ReadOnlyFormat = 116,      // %1% archive path
  UnsupportedArchive = 117,  // %1% archive path, %2% what the reader could not do
  LinkSkipped = 118,         // %1% entry name
  NotConvertible = 119,      // %1% entry name, %2% why
  EntriesSkipped = 120,      // %1% how many entries were skipped
  AlreadyTvk = 126,          // %1% archive path
  ConvertCancelled = 127,    //
  ConvertOntoItself = 132,   // %1% archive path
};

enum class TitleCode : int {
  Unset = 0,                  // the fallback text of any code without one
  ReadingData = 10,           // %1% "i/n"
  PreparingCompression = 11,  //
  Compressing = 12,           // %1% file, %2% "i/n"
  CheckingUpdates = 13,       // %1% "i/n"
  PreparingWrite = 14,        // %1% "i/n"
  WritingData = 15,           // %1% "i/n"
  CompressionDone = 16,       //
  WritingDataPlain = 17,      //
  ReadingFile = 31,           //
  Decompressing = 32,         // %1% entry name
  DecompressionDone = 33,     //
  PasswordPrompt = 34,        //
  PasswordCaption = 35,       //
  ListColumnTitles = 51,      // the seven column titles, separated by ","
  FindingFiles = 71,          // %1% "i/n"
};

// The number of a code, as the message file and the error log write it.
[[nodiscard]] constexpr int CodeNumber(ErrorCode code) { return static_cast<int>(code); }
[[nodiscard]] constexpr int CodeNumber(TitleCode code) { return static_cast<int>(code); }

// One argument of a recorded message: the text as the failure site had it, shown in ASCII
// upper case when the message wants it so (the archive and file paths of most messages) and
// the platform's paths ignore case (platform::kPathsIgnoreCase: Windows); on a file system
// that tells case apart the upper-cased path would name another file, so it is shown as it is.
struct MessageArg {
  std::string text;
  bool upperCase = false;

  MessageArg(std::string value) : text(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  MessageArg(std::string_view value) : text(value) {}        // NOLINT(google-explicit-constructor)
  MessageArg(const char* value) : text(value) {}             // NOLINT(google-explicit-constructor)
  friend bool operator==(const MessageArg&, const MessageArg&) = default;
};

// A path argument, shown in ASCII upper case where paths ignore case (see MessageArg).
[[nodiscard]] inline MessageArg InUpperCase(std::string text) {
  MessageArg arg(std::move(text));
  arg.upperCase = true;
  return arg;
}

// One recorded error: its code and its arguments. Its text is made only when it is shown
// (messages.h), so a run that fails and is never shown, or that succeeds, renders nothing.
struct Message {
  ErrorCode code = ErrorCode::Unrecorded;
  std::vector<MessageArg> args;
  friend bool operator==(const Message&, const Message&) = default;
};

// The built-in text of one of the program's own codes (100 and up); "" for any other code.
[[nodiscard]] std::string_view BuiltInMessageText(ErrorCode code);

// Why an entry of another archive is not stored in a new archive: the second argument of
// NotConvertible, in the program's own words.
enum class NotConvertibleReason {
  TooLarge,         // 2 GiB or more: the size fields cannot hold it
  NameNotStorable,  // a name an entry cannot hold so that extraction restores it
  SameNameLater,    // a later entry has the same name (letter case ignored) and replaces it
};
[[nodiscard]] std::string_view NotConvertibleReasonText(NotConvertibleReason reason);

}  // namespace tovask
