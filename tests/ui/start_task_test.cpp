// The file managers' commands: parsed from the command line, run in one progress window
// without the main window, failures in the "错误" box. (tests/menus starts the program itself
// with them.)
#include <QtTest>
#include <algorithm>

#include "support/scripted_dialogs.h"
#include "support/window_test_folder.h"
#include "ui/progress_window.h"
#include "ui/start_task.h"

using tovask::ui::ProgressWindow;
using tovask::ui::RunStartTask;
using tovask::ui::StartTask;
using tovask::ui::StartTaskKind;
using tovask::ui::testing::DialogKind;
using tovask::ui::testing::ScriptedDialogs;
using tovask::ui::testing::WindowTestFolder;
using Names = std::vector<std::string>;

class StartTaskTest : public QObject {
  Q_OBJECT

 private slots:
  // Each case pairs arguments with the expected task kind (nullopt means no task), the paths
  // resolved against the base "/w", and whether usage text must be produced. Relative paths are
  // joined to "/w", absolute ones kept, "../x.tvk" normalised to "/x.tvk", and the trailing slash
  // of "docs/" kept. Once the option is read, a later "--compress" counts as a path. A lone file
  // or no arguments yields neither a task nor usage, while an option without paths, two options or
  // an unknown option yields usage.
  void parsesOneTaskOrTellsTheUsage() {
    const struct {
      QStringList arguments;
      std::optional<StartTaskKind> kind;
      Names paths;
      bool usage;
    } cases[] = {
        {{"tovask", "--extract-here", "a.zip", "/t/b.tvk"},
         StartTaskKind::ExtractHere,
         {"/w/a.zip", "/t/b.tvk"},
         false},
        {{"tovask", "--extract-to-folder", "../x.tvk"},
         StartTaskKind::ExtractToNamedFolder,
         {"/x.tvk"},
         false},
        {{"tovask", "--compress", "docs/", "--compress"},
         StartTaskKind::Compress,
         {"/w/docs/", "/w/--compress"},
         false},
        {{"tovask", "x.tvk"}, std::nullopt, {}, false},
        {{"tovask"}, std::nullopt, {}, false},
        {{"tovask", "--compress"}, std::nullopt, {}, true},
        {{"tovask", "--compress", "--extract-here", "a"}, std::nullopt, {}, true},
        {{"tovask", "--extract-here", "--bogus", "a"}, std::nullopt, {}, true},
    };
    for (const auto& c : cases) {
      QString usage;
      const std::optional<StartTask> task = tovask::ui::ParseStartTask(c.arguments, "/w", &usage);
      const QString what = c.arguments.join(' ');
      // Presence of a task and presence of usage text are checked separately, because the
      // plain-file and empty cases have neither.
      QVERIFY2(task.has_value() == c.kind.has_value(), qPrintable(what));
      QVERIFY2(usage.isEmpty() != c.usage, qPrintable(what));
      if (task) {
        QVERIFY2(task->kind == *c.kind, qPrintable(what));
        QVERIFY2(task->paths == c.paths, qPrintable(what));
      }
    }
  }

  // Several archives share one window whose progress rises once to 100; an archive that cannot
  // be read is told in one error box, the others are still extracted, and the status is 1.
  void severalArchivesOneWindowAndTheErrorBox() {
    WindowTestFolder folder;
    const std::string loose = folder.Archive("loose.tvk", {{"a.txt", "alpha"}});
    const std::string shared = folder.Archive("shared.tvk", {{"docs/b.txt", "beta"}});
    const std::string broken = folder.work / "broken.tvk";
    tovask::testing::WriteFile(broken, "no archive");
    ScriptedDialogs dialogs;
    int windows = 0;
    QString caption;
    std::vector<int> percents;
    // Runs once for each progress window the task opens, counting windows, keeping the last
    // caption and collecting every reported percent.
    const auto opened = [&](ProgressWindow& window) {
      ++windows;
      caption = window.windowTitle();
      connect(&window, &ProgressWindow::reported,
              [&percents](int percent, const QString&) { percents.push_back(percent); });
    };

    // Both archives are readable, so status 0 and one window are expected. The asserts below show
    // loose.tvk landing in a "loose" folder, while shared.tvk, whose only top entry is "docs",
    // extracts its folder straight into the work folder.
    const int status = RunStartTask(folder.context, dialogs,
                                    {StartTaskKind::ExtractHere, {loose, shared}}, opened);
    QCOMPARE(status, 0);
    QCOMPARE(windows, 1);
    QCOMPARE(caption, QString("解压到此处"));
    QVERIFY(dialogs.calls().empty());
    QCOMPARE(tovask::testing::ReadFile(folder.work / "loose/a.txt"), std::string("alpha"));
    QCOMPARE(tovask::testing::ReadFile(folder.work / "docs/b.txt"), std::string("beta"));
    // Percents that never fall and end at 100 show a single rise across both archives, not one
    // rise per archive.
    QVERIFY(std::is_sorted(percents.begin(), percents.end()));
    QCOMPARE(percents.back(), 100);

    // The broken archive comes first, so the next lines prove a failure neither stops shared.tvk
    // nor opens a second box.
    const int failed = RunStartTask(folder.context, dialogs,
                                    {StartTaskKind::ExtractToNamedFolder, {broken, shared}});
    QCOMPARE(failed, 1);
    // The same dialogs object served the first run, which recorded no calls, so this count holds
    // only the second run's box.
    QCOMPARE(dialogs.calls().size(), std::size_t{1});
    QCOMPARE(dialogs.calls()[0].kind, DialogKind::Message);
    QCOMPARE(dialogs.calls()[0].title, QString("错误"));
    QCOMPARE(dialogs.calls()[0].flags, int{tovask::ui::kBoxCritical});
    // The box names the unreadable archive by its full path.
    QVERIFY(dialogs.calls()[0].text.contains(QString::fromStdString(broken)));
    // Extracting to a named folder nests even a single-top-folder archive under "shared".
    QCOMPARE(tovask::testing::ReadFile(folder.work / "shared/docs/b.txt"), std::string("beta"));
  }

  // "压缩为 NAME.tvk": beside the files, named after their folder, numbered when taken; the
  // entries are named as the create path names them.
  void compressMakesANumberedArchiveBeside() {
    WindowTestFolder folder;
    const std::string photos = folder.Folder("photos", {{"a.txt", "alpha"}, {"b.txt", "beta"}});
    // A plain file already named photos.tvk forces the numbered name photos(1).tvk, and its
    // "taken" contents must survive.
    tovask::testing::WriteFile(photos + "/photos.tvk", "taken");
    ScriptedDialogs dialogs;
    const int status = RunStartTask(
        folder.context, dialogs, {StartTaskKind::Compress, {photos + "/a.txt", photos + "/b.txt"}});
    QCOMPARE(status, 0);
    QVERIFY(dialogs.calls().empty());
    QCOMPARE(folder.Names(photos + "/photos(1).tvk"), (Names{"a.txt", "b.txt"}));
    QCOMPARE(tovask::testing::ReadFile(photos + "/photos.tvk"), std::string("taken"));
  }
};

QTEST_MAIN(StartTaskTest)
#include "start_task_test.moc"
