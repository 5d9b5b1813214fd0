// The new-archive window against scripted dialogs: the checks of "压缩", the name suggestion,
// the rows added by the buttons and by drops, deleting rows, and the request it hands over.
#include "ui/new_archive_window.h"

#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include "support/modal_steps.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

using tovask::PendingOperation;
using tovask::SourceKind;
using tovask::ui::NewArchiveWindow;
using tovask::ui::testing::DialogKind;
using tovask::ui::testing::SaveShot;
using tovask::ui::testing::ScriptedDialogs;
using tovask::ui::testing::WhenModal;

namespace {

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

// The list as (path, kind) rows.
QList<QPair<QString, int>> Rows(QWidget* window) {
  // Reads every top-level row of the sourceList tree in display order, pairing the column-0 text
  // with the kind stored under Qt::UserRole on column 0, so the result compares directly against
  // lists built from kFile and kFolder.
  auto* list = window->findChild<QTreeWidget*>(QStringLiteral("sourceList"));
  QList<QPair<QString, int>> rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list->topLevelItem(i);
    rows.append({item->text(0), item->data(0, Qt::UserRole).toInt()});
  }
  return rows;
}

// The name must match the objectName of a QPushButton in the window. The click is synchronous, so
// whatever the button triggers has finished when this returns.
void Click(QWidget* window, const char* button) {
  window->findChild<QPushButton*>(QLatin1String(button))->click();
}

QString Target(QWidget* window) {
  return window->findChild<QLineEdit*>(QStringLiteral("targetBox"))->text();
}

// Simulates a real drag onto the list's viewport: the enter event comes first, as a drag would
// deliver it, and then the drop. Both events share one stack-held QMimeData, which outlives the
// two synchronous sendEvent calls.
void Drop(QWidget* window, const QList<QUrl>& urls) {
  auto* list = window->findChild<QTreeWidget*>(QStringLiteral("sourceList"));
  QMimeData data;
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &drop);
}

// These are the kinds as the ints that Rows reads back from Qt::UserRole.
constexpr int kFile = static_cast<int>(SourceKind::File);
constexpr int kFolder = static_cast<int>(SourceKind::Folder);

}  // namespace

class NewArchiveWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Checks fixed properties: the title, a read-only target box, password echo mode, and a
  // non-empty accessible name on each named control.
  void controls() {
    ScriptedDialogs dialogs;
    NewArchiveWindow window(dialogs, nullptr);
    QCOMPARE(window.windowTitle(), QStringLiteral("新建压缩包"));
    QVERIFY(window.findChild<QLineEdit*>(QStringLiteral("targetBox"))->isReadOnly());
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("passwordBox"))->echoMode(),
             QLineEdit::Password);
    for (const char* name : {"addFolderButton", "addFilesButton", "deleteButton", "browseButton",
                             "compressButton", "targetBox", "passwordBox", "sourceList"}) {
      QVERIFY2(!window.findChild<QWidget*>(QLatin1String(name))->accessibleName().isEmpty(), name);
    }
  }

  // Each check shows its message (information icon, no title of its own) and leaves the
  // window open as it was.
  void compressChecks() {
    ScriptedDialogs dialogs;
    NewArchiveWindow window(dialogs, nullptr);
    window.show();
    // The first click finds an empty list and gives the first message. One file is then dropped,
    // and drops suggest no name, so the second click finds the target empty and gives the second
    // message.
    Click(&window, "compressButton");
    Drop(&window, {QUrl::fromLocalFile(QStringLiteral("/data/a.txt"))});  // no suggestion
    Click(&window, "compressButton");

    // There are exactly two dialog calls, so neither failed check opens anything beyond its
    // message.
    QCOMPARE(dialogs.calls().size(), 2u);
    const QString expected[] = {QStringLiteral("请先添加要压缩的文件夹或文件。"),
                                QStringLiteral("请设置要压缩到的压缩文件名。")};
    for (std::size_t i = 0; i < 2; ++i) {
      const auto& call = dialogs.calls()[i];
      QCOMPARE(call.kind, DialogKind::Message);
      QCOMPARE(call.text, expected[i]);
      QCOMPARE(call.title, QString());
      QCOMPARE(call.flags, 64);
    }
    QVERIFY(window.isVisible());
    // No request exists because both checks stopped the hand-over. The dropped row stays in the
    // list.
    QVERIFY(!window.request());
    QCOMPARE(Rows(&window).size(), 1);
  }

  void suggestionAfterAddsAndCancels() {
    ScriptedDialogs dialogs;
    NewArchiveWindow window(dialogs, nullptr);
    window.show();
    auto* list = window.findChild<QTreeWidget*>(QStringLiteral("sourceList"));

    // Both paths come back from a single open-files dialog. With no current row, the name comes
    // from row 0: "/d/docs/report.txt" keeps its directory and takes ".tvk" in place of ".txt".
    dialogs.Queue(QStringList{QStringLiteral("/d/docs/report.txt"), QStringLiteral("/d/b.doc")});
    Click(&window, "addFilesButton");
    QCOMPARE(Target(&window), QStringLiteral("/d/docs/report.tvk"));  // no row current: row 0

    dialogs.Queue(QStringLiteral("/x/chosen.tvk"));
    Click(&window, "browseButton");
    QCOMPARE(Target(&window), QStringLiteral("/x/chosen.tvk"));
    // Nothing is queued, so the scripted save dialog returns as cancelled and the target keeps its
    // browsed value.
    Click(&window, "browseButton");  // cancelled: unchanged
    QCOMPARE(Target(&window), QStringLiteral("/x/chosen.tvk"));

    list->setCurrentItem(list->topLevelItem(1));
    // The add is cancelled, yet the suggestion is still refreshed from current row 1. So
    // "/d/b.doc" gives "/d/b.tvk", overwriting the browsed name.
    Click(&window, "addFilesButton");  // cancelled, still suggests from the current row
    QCOMPARE(Target(&window), QStringLiteral("/d/b.tvk"));

    list->setCurrentItem(list->topLevelItem(0));
    dialogs.Queue(QStringLiteral("/d/photos"));
    // "/d/photos" is appended as row 2. The current row is 0, so the suggestion goes back to
    // report.tvk.
    Click(&window, "addFolderButton");
    QCOMPARE(Target(&window), QStringLiteral("/d/docs/report.tvk"));

    // A double-click on a row suggests from that row.
    const QRect row2 = list->visualItemRect(list->topLevelItem(2));
    // The single click makes row 2 current before the double-click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row2.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row2.center());
    // A folder path has no extension to replace, so ".tvk" is appended: "/d/photos" becomes
    // "/d/photos.tvk".
    QCOMPARE(Target(&window), QStringLiteral("/d/photos.tvk"));

    const auto& calls = dialogs.calls();
    // The five calls are open files, save, cancelled save, cancelled open files and folder. The
    // double-click opens no dialog.
    QCOMPARE(calls.size(), 5u);
    QCOMPARE(calls[0].kind, DialogKind::OpenFiles);
    QCOMPARE(calls[0].title, QStringLiteral("请选择要压缩的文件"));
    QCOMPARE(calls[0].filter, QStringLiteral("所有文件(*)|*"));
    QCOMPARE(calls[1].kind, DialogKind::SaveFile);
    QCOMPARE(calls[1].title, QStringLiteral("请选择要压缩到的压缩包文件名："));
    QCOMPARE(calls[1].filter, QStringLiteral("Tvk压缩包(*.tvk)|*.tvk"));
    QCOMPARE(calls[4].kind, DialogKind::Folder);
    QCOMPARE(calls[4].title, QStringLiteral("选择要压缩的文件夹："));
  }

  void addedRows() {
    ScriptedDialogs dialogs;
    NewArchiveWindow window(dialogs, nullptr);
    // Inside one pick the repeated "/d/a" is kept once. In the next pick "/d/b", already listed,
    // is not added again. Folders behave differently: the same folder picked twice yields two
    // rows.
    dialogs.Queue(QStringList{"/d/a", "/d/a", "/d/b"});
    Click(&window, "addFilesButton");
    dialogs.Queue(QStringList{"/d/b", "/d/c"});
    Click(&window, "addFilesButton");
    dialogs.Queue(QStringLiteral("/d/f"));
    Click(&window, "addFolderButton");
    dialogs.Queue(QStringLiteral("/d/f"));
    Click(&window, "addFolderButton");
    Click(&window, "addFolderButton");  // cancelled: no row
    const QList<QPair<QString, int>> expected = {
        {"/d/a", kFile}, {"/d/b", kFile}, {"/d/c", kFile}, {"/d/f", kFolder}, {"/d/f", kFolder}};
    QCOMPARE(Rows(&window), expected);
  }

  void deleteSelectedRows() {
    ScriptedDialogs dialogs;
    NewArchiveWindow window(dialogs, nullptr);
    dialogs.Queue(QStringList{"/r0", "/r1", "/r2", "/r3", "/r4"});
    Click(&window, "addFilesButton");
    dialogs.Queue(QStringLiteral("/chosen.tvk"));
    Click(&window, "browseButton");
    auto* list = window.findChild<QTreeWidget*>(QStringLiteral("sourceList"));
    // Rows 3 and 1 are selected in that order. One delete removes both, leaving r0, r2 and r4 in
    // their original order.
    list->topLevelItem(3)->setSelected(true);
    list->topLevelItem(1)->setSelected(true);
    Click(&window, "deleteButton");
    const QList<QPair<QString, int>> expected = {{"/r0", kFile}, {"/r2", kFile}, {"/r4", kFile}};
    QCOMPARE(Rows(&window), expected);
    // Deleting rows leaves the browsed target untouched.
    QCOMPARE(Target(&window), QStringLiteral("/chosen.tvk"));

    // What is handed over follows the list after the deletion.
    Click(&window, "compressButton");
    // The window is never shown here, yet the compress click still fills request() once both
    // checks pass.
    QVERIFY(window.request());
    QCOMPARE(window.request()->items, (std::vector<std::string>{"/r0", "/r2", "/r4"}));
  }

  // Dropped paths become rows in order, folders with the folder icon, duplicates kept, and no
  // name is suggested; what is not a local file is no source.
  void drops() {
    // Real files are created because a drop looks at the file system to tell folders from files. A
    // path that does not exist still becomes a File row.
    tovask::testing::TempDir temp;
    tovask::testing::WriteFile(temp / "a.txt", "a");
    tovask::testing::WriteFile(temp / "folder/b.txt", "b");
    ScriptedDialogs dialogs;
    NewArchiveWindow window(dialogs, nullptr);
    // One file is added first so that a suggestion fills the target. Clearing it afterwards means
    // an empty target at the end shows the drops suggested nothing.
    dialogs.Queue(QStringList{ToQt(temp / "a.txt")});
    Click(&window, "addFilesButton");
    window.findChild<QLineEdit*>(QStringLiteral("targetBox"))->clear();

    Drop(&window,
         {QUrl::fromLocalFile(ToQt(temp / "folder")), QUrl::fromLocalFile(ToQt(temp / "a.txt")),
          QUrl(QStringLiteral("https://example.org/x.txt")),
          QUrl::fromLocalFile(ToQt(temp / "missing"))});
    // The https URL is not a local file and is skipped. The other three are appended after row 0
    // in dropped order, with the repeated a.txt kept.
    const QList<QPair<QString, int>> expected = {{ToQt(temp / "a.txt"), kFile},
                                                 {ToQt(temp / "folder"), kFolder},
                                                 {ToQt(temp / "a.txt"), kFile},
                                                 {ToQt(temp / "missing"), kFile}};
    QCOMPARE(Rows(&window), expected);
    QCOMPARE(Target(&window), QString());
    // Saves a screenshot of the window with its dropped rows.
    SaveShot(&window, QStringLiteral("new_archive_window"));
  }

  // "压缩" hands over the request after the window is gone; closing it hands over nothing.
  void handOver() {
    // AskNewArchive runs the window modally. The WhenModal callback runs once the window is up and
    // drives it from inside the modal loop.
    tovask::AppContext context;
    ScriptedDialogs dialogs;
    QPointer<QWidget> shown;
    WhenModal([&](QWidget* window) {
      shown = window;
      dialogs.Queue(QStringList{"/d/one.txt", "/d/two"});
      Click(window, "addFilesButton");
      // The password contains a space and symbols and must be handed over exactly as typed.
      QTest::keyClicks(window->findChild<QLineEdit*>(QStringLiteral("passwordBox")), "p w*1");
      SaveShot(window, QStringLiteral("new_archive_window_filled"));
      Click(window, "compressButton");
    });
    const std::optional<PendingOperation> request =
        tovask::ui::AskNewArchive(context, dialogs, nullptr);
    // The QPointer has gone null, so the window was destroyed before AskNewArchive returned.
    QVERIFY(shown.isNull());
    QVERIFY(request);
    QCOMPARE(request->kind, std::string("压缩文件"));
    QCOMPARE(request->items, (std::vector<std::string>{"/d/one.txt", "/d/two"}));
    // The archive path is the name suggested from the first row, "/d/one.txt" becoming
    // "/d/one.tvk".
    QCOMPARE(request->archivePath, std::string("/d/one.tvk"));
    QCOMPARE(request->password, std::string("p w*1"));
    QVERIFY(!request->closeWhenDone);

    WhenModal([&](QWidget* window) {
      shown = window;
      dialogs.Queue(QStringList{"/d/one.txt"});
      Click(window, "addFilesButton");
      // The window is closed instead of pressing compress. Even with a row added, that yields no
      // request.
      window->close();
    });
    QVERIFY(!tovask::ui::AskNewArchive(context, dialogs, nullptr));
    QVERIFY(shown.isNull());
  }
};

QTEST_MAIN(NewArchiveWindowTest)
#include "new_archive_window_test.moc"
