// The program at home on the desktop: its icon draws, and a start of tovask registers the
// archive type for the program it runs.
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <string>

#include "support/run_process.h"
#include "support/temp_dir.h"
#include "ui/application_icon.h"

class DesktopIntegrationTest : public QObject {
  Q_OBJECT

 private slots:
  // Needs Qt's SVG plugins at run time; without them the icon is empty.
  void iconDraws() {
    const QImage image = tovask::ui::ApplicationIcon().pixmap(QSize(64, 64)).toImage();
    QCOMPARE(image.size(), QSize(64, 64));
    QCOMPARE(qAlpha(image.pixel(1, 62)), 0);     // outside the box
    QCOMPARE(qAlpha(image.pixel(12, 50)), 255);  // the box's body
    QVERIFY(qGreen(image.pixel(12, 50)) > qRed(image.pixel(12, 50)));
  }

  // A start of tovask, here in the screenshot mode, registers the archive type for the program
  // it runs (before its window exists).
  void programStartRegistersTheArchiveType() {
    // Every window test program runs with XDG folders of its own (private_xdg_folders.cpp).
    QVERIFY(qgetenv("XDG_DATA_HOME").contains("/tovask-test-"));
    tovask::testing::TempDir xdg;
    tovask::testing::ProcessOptions options;
    options.env["QT_QPA_PLATFORM"] = "offscreen";
    options.env["XDG_DATA_HOME"] = xdg / "data";
    options.env["XDG_CONFIG_HOME"] = xdg / "config";
    const tovask::testing::ProcessResult run =
        tovask::testing::RunProcess(TOVASK_EXECUTABLE, {"--screenshot", xdg / "shot.png"}, options);
    QVERIFY2(run.exitCode == 0, run.err.c_str());

    const std::string entry = tovask::testing::ReadFile(xdg / "data/applications/tovask.desktop");
    const std::string program =
        QFileInfo(QStringLiteral(TOVASK_EXECUTABLE)).canonicalFilePath().toStdString();
    QVERIFY2(entry.find("\nExec=" + program + " %f\n") != std::string::npos, entry.c_str());
    QVERIFY(!tovask::testing::ReadFile(xdg / "data/mime/packages/tovask.xml").empty());
    QVERIFY(
        !tovask::testing::ReadFile(xdg / "data/icons/hicolor/scalable/apps/tovask.svg").empty());
    const std::string list = tovask::testing::ReadFile(xdg / "config/mimeapps.list");
    QVERIFY2(list.find("application/x-tovask=tovask.desktop\n") != std::string::npos, list.c_str());
  }
};

QTEST_MAIN(DesktopIntegrationTest)
#include "desktop_integration_test.moc"
