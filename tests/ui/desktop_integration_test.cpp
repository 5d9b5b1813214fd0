// The program at home on the desktop: its icon draws; a start of tovask registers the archive
// type for the program it runs unless the system provides it, never taking over another
// program's association; and it clears the copies folders that killed runs left.
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <string>

#include "app/temporary_copies.h"
#include "platform/files.h"
#include "platform/folders.h"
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

  // A start of tovask run from its build tree, here in the screenshot mode, registers the
  // archive type for the program it runs (before its window exists) when the system's data
  // folders do not provide it, making it the default only for a user who has none; and it
  // removes the copies folder a killed run left, not the one of a run still going.
  void buildTreeStartRegistersTheArchiveType() {
    // Every window test program runs with XDG folders of its own (private_xdg_folders.cpp).
    QVERIFY(qgetenv("XDG_DATA_HOME").contains("/tovask-test-"));
    tovask::testing::TempDir xdg;
    tovask::testing::WriteFile(xdg / "tmp/tovask-Left01/1/secret.txt", "plain text");
    tovask::TemporaryCopies live(xdg / "tmp");
    std::string liveFolder;
    QVERIFY(live.NewFolder(liveFolder));

    const tovask::testing::ProcessResult run = StartTovask(xdg, xdg / "no system");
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
    QVERIFY(!QFileInfo::exists(QString::fromStdString(xdg / "tmp/tovask-Left01")));
    QVERIFY(QFileInfo::exists(QString::fromStdString(liveFolder)));

    // Another program chosen by the user stays the default.
    tovask::testing::TempDir other;
    const std::string chosen = "[Default Applications]\napplication/x-tovask=other.desktop\n";
    tovask::testing::WriteFile(other / "config/mimeapps.list", chosen);
    QCOMPARE(StartTovask(other, other / "no system").exitCode, 0);
    QVERIFY(QFileInfo::exists(QString::fromStdString(other / "data/applications/tovask.desktop")));
    QCOMPARE(tovask::testing::ReadFile(other / "config/mimeapps.list"), chosen);
  }

  // Installed, the package's files provide the type and the entry: a start writes nothing for
  // the user and leaves mimeapps.list as it was.
  void startWritesNothingWhenTheSystemProvidesTheType() {
    tovask::testing::TempDir xdg;
    const std::string system = xdg / "usr share";
    tovask::testing::WriteFile(system + "/mime/packages/tovask.xml", "<mime-info/>\n");
    tovask::testing::WriteFile(system + "/applications/tovask.desktop", "[Desktop Entry]\n");
    const std::string chosen = "[Default Applications]\ntext/plain=b.desktop\n";
    tovask::testing::WriteFile(xdg / "config/mimeapps.list", chosen);
    const auto before = tovask::platform::StampFile(xdg / "config/mimeapps.list");

    QCOMPARE(StartTovask(xdg, system).exitCode, 0);
    QVERIFY(!QFileInfo::exists(QString::fromStdString(xdg / "data")));
    QCOMPARE(tovask::testing::ReadFile(xdg / "config/mimeapps.list"), chosen);
    QVERIFY(tovask::platform::StampFile(xdg / "config/mimeapps.list") == before);
  }

 private:
  // tovask --screenshot with its XDG folders, its temporary folder and its system data
  // folders below xdg.
  static tovask::testing::ProcessResult StartTovask(const tovask::testing::TempDir& xdg,
                                                    const std::string& systemData) {
    tovask::testing::ProcessOptions options;
    options.env["QT_QPA_PLATFORM"] = "offscreen";
    options.env["XDG_DATA_HOME"] = xdg / "data";
    options.env["XDG_CONFIG_HOME"] = xdg / "config";
    options.env["XDG_DATA_DIRS"] = systemData;
    options.env["TMPDIR"] = xdg / "tmp";
    (void)tovask::platform::EnsureFolderPath(xdg / "tmp");
    return tovask::testing::RunProcess(TOVASK_EXECUTABLE, {"--screenshot", xdg / "shot.png"},
                                       options);
  }
};

QTEST_MAIN(DesktopIntegrationTest)
#include "desktop_integration_test.moc"
