/*
 * Answers the command line's help and version requests, makes Qt cache zh_CN as the system locale
 * while giving the environment back unchanged, and supplies a translator for Qt's own texts. The
 * locale has to be read before any application object exists, while Install needs one. The parser
 * here also carries the task options, so the help text lists them.
 */
#include "ui/start_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <array>
#include <cstdio>
#include <cstring>

#include "app/main_window_state.h"
#include "ui/start_task.h"

namespace tovask::ui {

std::optional<int> AnswerInformationRequest(int argc, char** argv) {
  // Only a first argument that looks like an option can ask for anything.
  if (argc < 2 || argv[1] == nullptr || argv[1][0] != '-') return std::nullopt;
  QCoreApplication application(argc, argv);
  ChineseQtTexts qtTexts;
  qtTexts.Install();

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Tovask：创建、查看、修改和解压 Tvk 压缩包。"));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("显示本帮助后退出。"));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("显示版本后退出。"));
  const QCommandLineOption screenshot(
      QStringLiteral("screenshot"),
      QStringLiteral("显示主窗口，画好后把它的图片存为<文件>并退出（无人值守，不弹出对话框）。"),
      QStringLiteral("文件"));
  parser.addOption(help);
  parser.addOption(version);
  parser.addOption(screenshot);
  AddStartTaskOptions(parser);
  parser.addPositionalArgument(QStringLiteral("压缩包"),
                               QStringLiteral("启动后打开的 Tvk 压缩包。"),
                               QStringLiteral("[压缩包]"));
  // After the archive's name nothing is read as an option.
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  // An option the parser does not know, such as "-x", gives nullopt, so the normal start deals
  // with the command line.
  if (!parser.parse(QCoreApplication::arguments())) return std::nullopt;
  if (parser.isSet(help)) {
    (void)std::fputs(qUtf8Printable(parser.helpText()), stdout);
    // A failed flush, for example on a closed stdout, becomes exit code 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (parser.isSet(version)) {
    (void)std::printf("%.*s\n", static_cast<int>(kInitialCaption.size()), kInitialCaption.data());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  return std::nullopt;
}

void ReadChineseAsSystemLocale() {
  static const char* const kVariables[] = {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LANG"};
  // An empty optional marks a variable that was unset, so it is unset again afterwards rather than
  // set to an empty value.
  std::array<std::optional<QByteArray>, std::size(kVariables)> saved;
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (qEnvironmentVariableIsSet(kVariables[i])) saved[i] = qgetenv(kVariables[i]);
  }
  // LC_ALL outranks the other variables, so Qt's first read of the system locale sees zh_CN.
  qputenv("LC_ALL", QByteArrayLiteral("zh_CN.UTF-8"));
  (void)QLocale::system().name();  // Qt reads the environment once and keeps what it read
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i]) {
      qputenv(kVariables[i], *saved[i]);
    } else {
      qunsetenv(kVariables[i]);
    }
  }
}

void ChineseQtTexts::Install() {
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  QLocale::setDefault(chinese);
  (void)load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
             QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  // load's result is ignored: without the catalogue, the translator still supplies the file type
  // names and passes everything else to QTranslator::translate.
  QCoreApplication::installTranslator(this);
}

QString ChineseQtTexts::translate(const char* context, const char* sourceText,
                                  const char* disambiguation, int n) const {
  // The type column of Qt's file dialogs; qtbase_zh_CN.qm has no such context.
  static const struct {
    const char* source;
    const char* chinese;
  } kFileTypes[] = {{"Folder", "文件夹"},   {"Drive", "驱动器"}, {"File", "文件"},
                    {"%1 File", "%1 文件"}, {"Alias", "别名"},   {"Shortcut", "快捷方式"},
                    {"Unknown", "未知"}};
  // A null context or source text skips the table. Only this context is intercepted, and a text
  // not in the table falls through to the loaded catalogue.
  if (context != nullptr && sourceText != nullptr &&
      std::strcmp(context, "QAbstractFileIconProvider") == 0) {
    for (const auto& type : kFileTypes) {
      if (std::strcmp(sourceText, type.source) == 0) return QString::fromUtf8(type.chinese);
    }
  }
  return QTranslator::translate(context, sourceText, disambiguation, n);
}

}  // namespace tovask::ui
