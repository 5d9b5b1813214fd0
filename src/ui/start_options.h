// The desktop program's start: the command line's information requests, answered before any
// window or display is needed, and the Chinese of Qt's own texts.
//
//   tovask -h | --help      prints the usage to stdout and exits 0
//   tovask -v | --version   prints "Tovask 1.0 beta" to stdout and exits 0
// Every other command line starts the program as before: its first argument is the archive
// (or --screenshot FILE.png [ARCHIVE]); one that the parser does not understand (a name that
// starts with "-", Qt's own options) is left to the start as well.
//
// User-interface thread only, in main.
#pragma once

#include <QTranslator>
#include <optional>

namespace tovask::ui {

// The exit code when the command line asks for help or the version (printed here, with a
// QCoreApplication of its own that is gone when this returns); nullopt when the program is to
// start. Needs no display.
[[nodiscard]] std::optional<int> AnswerInformationRequest(int argc, char** argv);

// Before the application object exists: Qt takes zh_CN as the system locale (the dates and
// sizes of the file dialogs follow the system locale, not the default one). Only Qt's cached
// copy changes: the environment is given back as it was, so the C library and the programs
// this one starts keep the user's locale.
void ReadChineseAsSystemLocale();

// Qt's own texts (standard buttons, the file dialogs' labels, the parser's usage) in Chinese
// whatever the system locale: qtbase_zh_CN.qm of qt6-translations-l10n when installed, and the
// file type names that catalogue lacks ("Folder"). Install also makes zh_CN the default locale
// (dates, type names); call it once the application object exists, which the translator must
// outlive.
class ChineseQtTexts final : public QTranslator {
 public:
  void Install();
  [[nodiscard]] QString translate(const char* context, const char* sourceText,
                                  const char* disambiguation, int n) const override;
  [[nodiscard]] bool isEmpty() const override { return false; }
};

}  // namespace tovask::ui
