/*
 * Turns the file managers' command lines into a StartTask and runs it. One option table feeds the
 * help parser, the first-argument check and the choice of kind. RunStartTask fills a
 * PendingOperation with the matching dispatcher kind, runs it in a parentless ProgressWindow and
 * returns request.succeeded as the exit status.
 */
#include "ui/start_task.h"

#include <QCommandLineOption>
#include <array>
#include <utility>

#include "app/dispatcher.h"
#include "app/extract_here.h"
#include "core/messages.h"
#include "platform/paths.h"
#include "ui/overwrite_windows.h"
#include "ui/progress_window.h"

namespace tovask::ui {
namespace {

struct TaskOption {
  StartTaskKind kind;
  const char* name;
  const char* description;
};
// Adding a row here adds the option to the help text, to the first-argument check and to the kind
// choice at once.
constexpr std::array<TaskOption, 3> kTaskOptions = {{
    {StartTaskKind::ExtractHere, "extract-here",
     "把每个压缩包解压到它所在的文件夹：所有文件都在同一个文件夹中时原样解压，否则解压到以压缩包命"
     "名的"
     "新文件夹中。"},
    {StartTaskKind::ExtractToNamedFolder, "extract-to-folder",
     "把每个压缩包解压到它旁边以压缩包命名的文件夹中。"},
    {StartTaskKind::Compress, "compress",
     "把所给的文件和文件夹压缩为第一个文件旁边的新 Tvk 压缩包（以该文件或它们所在的文件夹命名）。"},
}};

constexpr const char* kUsage =
    "usage: tovask --extract-here ARCHIVE... | --extract-to-folder ARCHIVE... | --compress "
    "FILE...\n";

}  // namespace

void AddStartTaskOptions(QCommandLineParser& parser) {
  for (const TaskOption& option : kTaskOptions) {
    parser.addOption(QCommandLineOption(QString::fromLatin1(option.name),
                                        QString::fromUtf8(option.description)));
  }
}

std::optional<StartTask> ParseStartTask(const QStringList& arguments, const std::string& base,
                                        QString* usage) {
  usage->clear();
  const auto isTaskOption = [](const QString& argument) {
    for (const TaskOption& option : kTaskOptions) {
      if (argument == QStringLiteral("--") + QString::fromLatin1(option.name)) return true;
    }
    return false;
  };
  // Only an exact first argument such as "--compress" counts. "-x" or "a.tvk" leaves usage empty,
  // and the program starts as usual.
  if (arguments.size() < 2 || !isTaskOption(arguments[1])) return std::nullopt;

  QCommandLineParser parser;
  AddStartTaskOptions(parser);
  // After the first path nothing is read as an option: a file may be named "--compress".
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  // For example, "--compress --foo a" fails here on the unknown option, and the parser's error is
  // printed above the usage line.
  if (!parser.parse(arguments)) {
    *usage = parser.errorText() + QStringLiteral("\n") + QString::fromLatin1(kUsage);
    return std::nullopt;
  }
  std::optional<StartTask> task;
  int chosen = 0;
  for (const TaskOption& option : kTaskOptions) {
    if (!parser.isSet(QString::fromLatin1(option.name))) continue;
    ++chosen;
    // Each option that is set replaces the task, and chosen counts them: "--extract-here
    // --compress a" gives 2 and the usage line.
    task.emplace().kind = option.kind;
  }
  const QStringList paths = parser.positionalArguments();
  if (chosen != 1 || paths.isEmpty()) {
    *usage = QString::fromLatin1(kUsage);
    return std::nullopt;
  }
  for (const QString& path : paths) {
    task->paths.push_back(platform::AbsoluteNormalPath(path.toStdString(), base));
  }
  return task;
}

int RunStartTask(AppContext& context, Dialogs& dialogs, const StartTask& task,
                 const std::function<void(ProgressWindow&)>& opened) {
  PendingOperation request;
  request.items = task.paths;
  // The window closes itself after the run instead of waiting for the 完成 button.
  request.closeWhenDone = true;
  switch (task.kind) {
    case StartTaskKind::ExtractHere:
      request.kind = kKindExtractHere;
      break;
    case StartTaskKind::ExtractToNamedFolder:
      request.kind = kKindExtractToNamedFolder;
      break;
    case StartTaskKind::Compress:
      request.kind = kKindCompress;
      request.archivePath = CompressAsArchivePath(task.paths, DiskProbe());
      // The failure is shown in a box without a parent, and no progress window opens.
      if (request.archivePath.empty()) {
        // No name to give the archive: a selection at the root, or every number taken.
        dialogs.Message(
            nullptr,
            QString::fromStdString(LogText(context, {Message{ErrorCode::ArchivePathEmpty, {}}})),
            QString::fromStdString(std::string(kErrorTitle)), kBoxCritical);
        return 1;
      }
      break;
  }
  OverwriteWindows overwrite(dialogs, nullptr);
  // The window and the overwrite windows share this scope. The return expression reads
  // request.succeeded before the window's destructor resets the request.
  ProgressWindow window(context, request, dialogs, &overwrite, nullptr);
  // The hook runs before exec, so a test can connect to the window's signals before the operation
  // starts.
  if (opened) opened(window);
  window.exec();
  return request.succeeded ? 0 : 1;
}

}  // namespace tovask::ui
