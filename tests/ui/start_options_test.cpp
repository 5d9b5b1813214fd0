// The program's information requests: answered on stdout with exit 0 before any window, also
// where there is no display at all.
#include <QtTest>

#include "support/run_process.h"

using tovask::testing::ProcessResult;

class StartOptionsTest : public QObject {
  Q_OBJECT

 private slots:
  void helpAndVersionNeedNoDisplay() {
    // No display and no platform chosen: QApplication would abort here.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) qunsetenv(name);
    const struct {
      const char* argument;
      const char* expectedStart;
    } cases[] = {
        {"--version", "Tovask 1.0 beta\n"},
        {"-v", "Tovask 1.0 beta\n"},
        {"--help", ""},
        {"-h", ""},
    };
    for (const auto& c : cases) {
      const ProcessResult result = tovask::testing::RunProcess(TOVASK_EXECUTABLE, {c.argument});
      QVERIFY2(result.exitCode == 0, c.argument);
      QVERIFY2(result.err.empty(), result.err.c_str());
      if (c.expectedStart[0] != '\0') {
        QCOMPARE(QString::fromStdString(result.out), QString(c.expectedStart));
      } else {
        const QString help = QString::fromStdString(result.out);
        for (const char* option : {"--help", "--version", "--screenshot", "压缩包",
                                   "--extract-here", "--extract-to-folder", "--compress"}) {
          QVERIFY2(help.contains(QString::fromUtf8(option)), option);
        }
      }
    }
  }
};

QTEST_GUILESS_MAIN(StartOptionsTest)
#include "start_options_test.moc"
