// The main window with an archive of another format (a zip made by Debian's zip): listed
// read-only, with every change command off and saying why, extracted through the windows
// (all, selected, an opened entry; bytes compared), given on the command line, and converted to
// a Tvk archive that then opens.
#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QUrl>
#include <QtTest>
#include <memory>

#include "support/archive_builder.h"
#include "support/modal_steps.h"
#include "support/run_process.h"
#include "support/scripted_dialogs.h"
#include "support/window_test_folder.h"
#include "ui/entry_list_model.h"
#include "ui/main_window.h"
#include "ui/progress_window.h"

using tovask::ui::MainWindow;
using tovask::ui::ProgressWindow;
using tovask::ui::testing::DialogKind;
using tovask::ui::testing::Files;
using tovask::ui::testing::ScriptedDialogs;
using tovask::ui::testing::WindowTestFolder;
using Names = std::vector<std::string>;

namespace {

const Files kZipped = {{"a.txt", "alpha"},
                       {"docs/b.txt", std::string(70000, 'b') + "end"},
                       {"docs/c.bin", std::string("\0\1\2\3", 4)}};

const char* const kChangeActions[] = {"actionAddFolder", "actionAddFiles", "actionDelete",
                                      "actionRename", "actionSetPassword"};
const char* const kReadingActions[] = {"actionExtractAll", "actionExtractSelected", "actionFind",
                                       "actionInformation"};

}  // namespace

class ForeignArchiveWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    folder_ = std::make_unique<WindowTestFolder>();
    dialogs_ = std::make_unique<ScriptedDialogs>();
    tmp_ = folder_->work / "tmp";
    QDir().mkpath(QString::fromStdString(tmp_));
    qputenv("TMPDIR", QByteArray::fromStdString(tmp_));
    window_ = std::make_unique<MainWindow>(folder_->context, *dialogs_);
    window_->SetFileOpener([this](const QUrl& url) {
      opened_ << url;
      return true;
    });
    window_->show();
    opened_.clear();
    progress_.clear();
    // Every progress window is recorded by its caption; one that waits for "完成" gets it.
    connect(window_.get(), &MainWindow::progressWindowOpened, this, [this](ProgressWindow* w) {
      progress_ << w->windowTitle();
      connect(w, &ProgressWindow::runFinished, this, [w](bool closing) {
        if (!closing) QTest::mouseClick(w->findChild<QPushButton*>("actionButton"), Qt::LeftButton);
      });
    });
  }
  void cleanup() {
    window_.reset();
    dialogs_.reset();
    folder_.reset();
    qunsetenv("TMPDIR");
  }

  void zipIsListedReadOnly() {
    const std::string zip = Zip("photos.zip");
    Open(zip);
    QCOMPARE(window_->windowTitle(), QString::fromStdString(zip + " - Tovask"));
    QCOMPARE(ListedNames(), Names({"a.txt", "docs\\b.txt", "docs\\c.bin"}));
    QCOMPARE(window_->model()->index(1, 1).data().toString(), QString("70,003"));
    QCOMPARE(window_->model()->index(1, 6).data().toString(), QString());  // no digest

    const QString notice =
        QString::fromStdString(zip) + " 不是 Tvk 压缩包，只能查看、测试、解压和转换，不能修改。";
    auto* status = window_->findChild<QLabel*>("archiveStatus");
    QCOMPARE(status->text(), "photos.zip 不是 Tvk 压缩包，只能查看、测试、解压和转换，不能修改。");
    for (const char* name : kChangeActions) {
      QVERIFY2(!Action(name)->isEnabled(), name);
      QCOMPARE(Action(name)->toolTip(), notice);
      QCOMPARE(Action(name)->statusTip(), notice);
    }
    for (int position : {4, 6}) {
      QVERIFY(!window_->toolbarPosition(position)->isEnabled());
      QCOMPARE(window_->toolbarPosition(position)->toolTip(), notice);
    }
    for (const char* name : kReadingActions) QVERIFY2(Action(name)->isEnabled(), name);
    for (int position : {2, 5, 8, 9}) QVERIFY(window_->toolbarPosition(position)->isEnabled());
    QVERIFY(Action("actionConvert")->isEnabled());
    // The information window leaves the stored total blank: the zip does not tell it.
    QString storedTotal;
    tovask::ui::testing::WhenModal([&storedTotal](QWidget* window) {
      storedTotal = window->findChild<QLabel*>("line5")->text();
      qobject_cast<QDialog*>(window)->accept();
    });
    Action("actionInformation")->trigger();
    QCOMPARE(storedTotal.trimmed(), QString("压缩总大小："));
    tovask::ui::testing::SaveShot(window_.get(), QStringLiteral("main_window_zip"));

    // Run anyway (a shortcut, a stale menu), the change commands ask nothing and change nothing.
    const std::string before = tovask::testing::Sha256OfFile(zip);
    SelectRows({0, 1});
    window_->AddFiles();
    window_->AddFolder();
    window_->DeleteSelected();
    window_->SetPassword();
    window_->AddDroppedPaths({QString::fromStdString(folder_->work / "src-photos.zip/a.txt")});
    window_->list()->setCurrentIndex(window_->model()->index(0, 0));
    window_->RenameCurrent();
    QVERIFY(dialogs_->calls().empty());
    QVERIFY(progress_.isEmpty());
    QVERIFY(!(window_->model()->index(0, 0).flags() & Qt::ItemIsEditable));
    // No editor opened.
    for (QWidget* editor : window_->list()->viewport()->findChildren<QWidget*>()) {
      QVERIFY(!editor->isVisible());
    }
    QCOMPARE(tovask::testing::Sha256OfFile(zip), before);

    // A drag of files onto the list is refused.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder_->work / "src-photos.zip"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_->list()->viewport(), &enter);
    QVERIFY(!enter.isAccepted());

    // A Tvk archive opened after it can be changed again, and says nothing about formats.
    Open(folder_->Archive("own.tvk", {{"x.txt", "x"}}));
    QCOMPARE(status->text(), "RID1.05版压缩包，共1个文件，合计1字节。");
    for (const char* name : kChangeActions) {
      QVERIFY2(Action(name)->isEnabled(), name);
      QCOMPARE(Action(name)->toolTip(), QString(Action(name)->text()).remove('&'));
    }
    QVERIFY(!Action("actionConvert")->isEnabled());
  }

  // Extract all, extract selected and an opened entry give the zip's bytes.
  void zipIsExtractedThroughTheWindows() {
    Open(Zip("photos.zip"));
    dialogs_->Queue(QString::fromStdString(folder_->work / "all"));
    Action("actionExtractAll")->trigger();
    QCOMPARE(progress_, QStringList({"释放文件"}));
    for (const auto& [name, content] : kZipped) {
      QCOMPARE(tovask::testing::ReadFile(folder_->work / ("all/" + name)), content);
    }

    SelectRows({2});
    dialogs_->Queue(QString::fromStdString(folder_->work / "some"));
    window_->toolbarPosition(5)->trigger();
    QCOMPARE(progress_.size(), 2);
    QCOMPARE(tovask::testing::ReadFile(folder_->work / "some/docs/c.bin"), kZipped[2].second);
    QVERIFY(!QFile::exists(QString::fromStdString(folder_->work / "some/a.txt")));
    QVERIFY(!QFile::exists(QString::fromStdString(folder_->work / "some/docs/b.txt")));

    window_->OpenEntry(1);
    QCOMPARE(opened_.size(), 1);
    QCOMPARE(tovask::testing::ReadFile(opened_[0].toLocalFile().toStdString()), kZipped[1].second);
    // Nothing failed on the way.
    for (const auto& call : dialogs_->calls())
      QVERIFY2(call.kind != DialogKind::Message, qPrintable(call.text));
  }

  // An encrypted zip entry asks for its password in the progress window, as a Tvk entry does.
  void encryptedZipEntryAsksItsPassword() {
    Open(Zip("secret.zip", {"-P", "right"}));
    QCOMPARE(window_->model()->index(0, 4).data().toString(), QString("Y"));
    dialogs_->Queue(std::optional<QString>("right"));
    window_->OpenEntry(0);
    QCOMPARE(dialogs_->calls().size(), std::size_t(1));
    QCOMPARE(dialogs_->calls()[0].kind, DialogKind::Input);
    QVERIFY(dialogs_->calls()[0].masked);
    QCOMPARE(opened_.size(), 1);
    QCOMPARE(tovask::testing::ReadFile(opened_[0].toLocalFile().toStdString()), kZipped[0].second);

    // Converted with it: the new archive holds the plain entries.
    const std::string tvk = folder_->work / "secret.tvk";
    dialogs_->Queue(QString::fromStdString(tvk));
    dialogs_->Queue(std::optional<QString>("right"));
    Action("actionConvert")->trigger();
    QCOMPARE(folder_->context.currentArchivePath, tvk);
    QCOMPARE(window_->model()->rowCount(), 3);
    QCOMPARE(window_->model()->index(0, 4).data().toString(), QString());
  }

  // Convert proposes the name beside the zip, refuses the zip itself, makes the Tvk archive in
  // the progress window and lists it, changeable.
  void convertMakesATvkArchiveThatOpens() {
    const std::string zip = Zip("photos.zip");
    const std::string tvk = folder_->work / "photos.tvk";
    Open(zip);
    dialogs_->Queue(QString::fromStdString(zip));
    Action("actionConvert")->trigger();
    QCOMPARE(dialogs_->calls().size(), std::size_t(2));
    const auto& asked = dialogs_->calls()[0];
    QCOMPARE(asked.kind, DialogKind::SaveFile);
    QCOMPARE(asked.title, QString("请选择转换后的 Tvk 压缩包文件名："));
    QCOMPARE(asked.initial, QString::fromStdString(tvk));
    QCOMPARE(asked.filter, QString("Tvk压缩包(*.tvk)|*.tvk"));
    QCOMPARE(dialogs_->calls()[1].text,
             QString::fromStdString("132:转换后的压缩包不能替换原来的压缩包 " + zip + "。"));
    QVERIFY(progress_.isEmpty());

    dialogs_->Queue(QString::fromStdString(tvk));
    Action("actionConvert")->trigger();
    QCOMPARE(progress_, QStringList({"转换为 Tvk 压缩包"}));
    QCOMPARE(folder_->context.currentArchivePath, tvk);
    QCOMPARE(window_->windowTitle(), QString::fromStdString(tvk + " - Tovask"));
    QCOMPARE(folder_->Names(tvk), Names({"a.txt", "docs\\b.txt", "docs\\c.bin"}));
    QCOMPARE(ListedNames(), folder_->Names(tvk));
    for (int row = 0; row < 3; ++row) {
      const QByteArray content = QByteArray::fromStdString(kZipped[std::size_t(row)].second);
      QCOMPARE(
          window_->model()->index(row, 6).data().toString(),
          QString(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex().toUpper()));
    }
    QVERIFY(window_->findChild<QLabel*>("archiveStatus")->text().startsWith("RID1.05版"));
    for (const char* name : kChangeActions) QVERIFY2(Action(name)->isEnabled(), name);
    QVERIFY(!Action("actionConvert")->isEnabled());
  }

  // The program lists a zip given as its first argument (with a picture of its window taken).
  void zipFromTheCommandLine() {
    const std::string zip = Zip("given.zip");
    const std::string shot = folder_->work / "shot.png";
    tovask::testing::ProcessOptions options;
    options.env["QT_QPA_PLATFORM"] = "offscreen";
    const tovask::testing::ProcessResult run =
        tovask::testing::RunProcess(TOVASK_EXECUTABLE, {"--screenshot", shot, zip}, options);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(!QString::fromStdString(run.err).contains("错误"), run.err.c_str());
    QVERIFY(!QImage(QString::fromStdString(shot)).isNull());
  }

 private:
  // A zip of kZipped made by Debian's zip (with options) in its own folder, names relative to it.
  std::string Zip(const std::string& name, std::vector<std::string> options = {}) {
    const std::string sources = folder_->Folder("src-" + name, kZipped);
    const std::string path = folder_->work / name;
    tovask::testing::ProcessOptions run;
    run.workingDirectory = sources;
    options.insert(options.end(), {"-q", "-r", path, "a.txt", "docs"});
    const tovask::testing::ProcessResult made =
        tovask::testing::RunProcess("/usr/bin/zip", options, run);
    if (made.exitCode != 0) qFatal("zip failed: %s", made.err.c_str());
    return path;
  }
  void Open(const std::string& archive) {
    dialogs_->Queue(QString::fromStdString(archive));
    window_->OpenArchive();
    dialogs_->ClearCalls();
  }
  QAction* Action(const char* name) { return window_->findChild<QAction*>(name); }
  Names ListedNames() {
    Names names;
    for (int row = 0; row < window_->model()->rowCount(); ++row) {
      names.push_back(window_->model()->EntryAt(row)->path);
    }
    return names;
  }
  void SelectRows(const std::vector<int>& rows) {
    QItemSelection selection;
    for (int row : rows)
      selection.select(window_->model()->index(row, 0), window_->model()->index(row, 6));
    window_->list()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  }

  std::unique_ptr<WindowTestFolder> folder_;
  std::unique_ptr<ScriptedDialogs> dialogs_;
  std::unique_ptr<MainWindow> window_;
  QStringList progress_;
  std::string tmp_;
  QList<QUrl> opened_;
};

QTEST_MAIN(ForeignArchiveWindowTest)
#include "foreign_archive_window_test.moc"
