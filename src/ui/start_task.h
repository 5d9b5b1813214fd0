// The desktop program's commands for the file managers' menus, run without the main window:
//
//   tovask --extract-here ARCHIVE...       each archive beside itself (app/extract_here.h)
//   tovask --extract-to-folder ARCHIVE...  each archive into the folder named after it
//   tovask --compress FILE...              a new archive "NAME.tvk" beside the first file
//
// The work runs in one progress window of its own (the normal dispatcher kinds, so the
// progress, the password and overwrite questions and the "错误" box are those of the main
// window's commands); the window closes when the work is done and the program then ends.
//
// User-interface thread only, in main (or a window test). The context and the dialogs outlive
// the call.
#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app_context.h"
#include "ui/dialogs.h"

namespace tovask::ui {

class ProgressWindow;

enum class StartTaskKind { ExtractHere, ExtractToNamedFolder, Compress };

struct StartTask {
  StartTaskKind kind = StartTaskKind::ExtractHere;
  std::vector<std::string> paths;  // absolute and lexically normal
};

// Adds the three options to parser (the help text lists them as well).
void AddStartTaskOptions(QCommandLineParser& parser);

// arguments: the program's arguments as QApplication leaves them, the program's name first.
// nullopt when the first argument after the name is none of the three options; then *usage
// is "" and the program starts as usual. A command line that starts with one of them but is
// not one task (no path, two of the options, an unknown option) gives nullopt with *usage set
// to the line to print on stderr. Paths are made absolute against base.
[[nodiscard]] std::optional<StartTask> ParseStartTask(const QStringList& arguments,
                                                      const std::string& base, QString* usage);

// Runs task in a progress window without a parent; opened (when given) sees the window before
// it runs. Returns the program's exit status: 0 when the work succeeded (also after "取消" in
// the overwrite question, which is no failure), 1 when it failed (the error box has been
// shown) or was interrupted.
[[nodiscard]] int RunStartTask(AppContext& context, Dialogs& dialogs, const StartTask& task,
                               const std::function<void(ProgressWindow&)>& opened = {});

}  // namespace tovask::ui
