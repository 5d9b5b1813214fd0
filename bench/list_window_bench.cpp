// The main window over a large archive: the time from the start of opening an archive of
// 100,000 entries (load the index, reset the list model) to the list painted, split into the
// engine's load (ListAnyArchive alone, timed in rounds of its own), the reload call (load, list
// model reset, column layout) and the first paint; the same open with the list sorted by name
// (the sort column is kept by a reload); a window built with the archive as the program's start
// builds it; and a find over the list (select the matches, paint). Not part of the test run;
// see README.md. Built with the release preset and -DTOVASK_BENCH=ON.
//
//   list_window_bench [ENTRIES] [ROUNDS] [ARCHIVE]   (QT_QPA_PLATFORM=offscreen, or xvfb-run)
//
// With ARCHIVE (any format the program opens, e.g. a zip of ENTRIES entries) that archive is
// opened instead of a .tvk written for the run.
#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "archive/format.h"
#include "archive/writer.h"
#include "core/app_context.h"
#include "core/messages.h"
#include "core/startup.h"
#include "foreign/any_archive.h"
#include "platform/times.h"
#include "ui/dialogs.h"
#include "ui/entry_list_model.h"
#include "ui/main_window.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Returns once the widget has been painted after the call (the paint event handled).
class PaintWait final : public QObject {
 public:
  explicit PaintWait(QWidget& widget) : widget_(widget) { widget_.installEventFilter(this); }
  void Wait() {
    painted_ = false;
    widget_.update();
    while (!painted_) loop_.exec();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &widget_ && event->type() == QEvent::Paint) {
      // Ends the wait after this paint has been handled.
      QMetaObject::invokeMethod(
          this,
          [this] {
            painted_ = true;
            loop_.quit();
          },
          Qt::QueuedConnection);
    }
    return false;
  }

 private:
  QWidget& widget_;
  QEventLoop loop_;
  bool painted_ = false;
};

// The find box answers with findText; nothing else is asked here.
class FindAnswer final : public tovask::ui::Dialogs {
 public:
  QString findText;
  bool Message(QWidget*, const QString&, const QString&, tovask::ui::BoxFlags) override {
    return false;
  }
  std::optional<QString> InputText(QWidget*, const QString&, const QString&, const QString&,
                                   bool) override {
    return findText;
  }
  QString OpenFile(QWidget*, const QString&, const QString&) override { return {}; }
  QStringList OpenFiles(QWidget*, const QString&, const QString&) override { return {}; }
  QString SaveFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QString ChooseFolder(QWidget*, const QString&) override { return {}; }
  void Beep() override {}
  void About(QWidget*, const QString&, const QString&) override {}
};

// An archive of count small entries in 100 folders, written through the engine.
void WriteArchive(tovask::AppContext& context, const std::string& path, int count) {
  tovask::ArchiveIndex index;
  for (int i = 0; i < count; ++i) {
    const std::string content = std::string("entry ").append(std::to_string(i)).append("\n");
    auto encoded = tovask::EncodeDataBlock(context.dataOps, tovask::AsBytes(content), "");
    if (!encoded) throw std::runtime_error("EncodeDataBlock failed");
    tovask::ArchiveEntry entry;
    entry.path = std::string("d")
                     .append(std::to_string(i % 100))
                     .append("\\file")
                     .append(std::to_string(i))
                     .append(".txt");
    entry.originalSize = static_cast<std::int32_t>(content.size());
    entry.time = 45000.5;
    entry.flags = tovask::EntryFlags::Archive | encoded->transformFlags;
    entry.md5Text = encoded->md5Text;
    entry.storedSize = static_cast<std::int32_t>(encoded->block.size());
    index.Add(entry, tovask::ByteSource::Held(std::move(encoded->block)));
  }
  if (const tovask::Status step = tovask::WriteArchive(context, index, path); !step)
    throw std::runtime_error(tovask::LogText(context, step.messages()));
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time of the process in milliseconds: steadier than the wall clock on a loaded machine.
double CpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void PrintFigure(const char* what, const std::vector<double>& values) {
  std::printf("%s: median %.0f ms (min %.0f, max %.0f)\n", what, Median(values),
              *std::min_element(values.begin(), values.end()),
              *std::max_element(values.begin(), values.end()));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const int entries = argc > 1 ? std::stoi(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 5;

  std::string pattern = (fs::temp_directory_path() / "tovask-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path folder = pattern;
  fs::create_directories(folder / "prog");
  tovask::AppContext context;
  tovask::platform::FixLocalTimeZone();  // as the program's own start does
  tovask::StartUp(context, (folder / "prog").string());
  std::string archive = (folder / "big.tvk").string();
  if (argc > 3) {
    archive = fs::absolute(argv[3]).string();
  } else {
    WriteArchive(context, archive, entries);
  }

  FindAnswer dialogs;
  // "7" matches some 40 % of the names, in thousands of separate runs of rows.
  dialogs.findText = QStringLiteral("7");

  // As the program starts with an archive named: the window lists it while it is built.
  std::vector<double> first;
  for (int round = 0; round < std::max(1, rounds / 2); ++round) {
    const Clock::time_point start = Clock::now();
    context.currentArchivePath = archive;
    tovask::ui::MainWindow built(context, dialogs);
    built.show();
    PaintWait builtPainted(*built.list()->viewport());
    builtPainted.Wait();
    first.push_back(Milliseconds(Clock::now() - start));
  }

  context.currentArchivePath.clear();
  tovask::ui::MainWindow window(context, dialogs);
  window.show();
  PaintWait painted(*window.list()->viewport());
  painted.Wait();

  std::vector<double> open, openCpu, reload, paint, sorted, find;
  qsizetype selected = 0;
  for (int round = 0; round < rounds; ++round) {
    const double startCpu = CpuMilliseconds();
    const Clock::time_point start = Clock::now();
    context.currentArchivePath = archive;
    window.Reload();
    const Clock::time_point reloaded = Clock::now();
    painted.Wait();
    const Clock::time_point end = Clock::now();
    open.push_back(Milliseconds(end - start));
    openCpu.push_back(CpuMilliseconds() - startCpu);
    reload.push_back(Milliseconds(reloaded - start));
    paint.push_back(Milliseconds(end - reloaded));
    if (window.model()->rowCount() != entries) {
      (void)std::fprintf(stderr, "listed %d rows, not %d\n", window.model()->rowCount(), entries);
      return 1;
    }

    const Clock::time_point findStart = Clock::now();
    window.Find();
    painted.Wait();
    find.push_back(Milliseconds(Clock::now() - findStart));
    selected = window.list()->selectionModel()->selection().size();
  }

  // The same archive again with the list sorted by name: the reload sorts the new rows.
  window.list()->sortByColumn(0, Qt::DescendingOrder);
  painted.Wait();
  for (int round = 0; round < rounds; ++round) {
    const Clock::time_point start = Clock::now();
    window.Reload();
    painted.Wait();
    sorted.push_back(Milliseconds(Clock::now() - start));
  }

  // The engine's part alone: the listing the reload makes, without the window.
  std::vector<double> load, loadCpu;
  for (int round = 0; round < rounds; ++round) {
    tovask::ArchiveListing listing;
    const double startCpu = CpuMilliseconds();
    const Clock::time_point start = Clock::now();
    if (const tovask::Status listed = tovask::ListAnyArchive(context, archive, listing); !listed) {
      (void)std::fprintf(stderr, "%s\n", tovask::LogText(context, listed.messages()).c_str());
      return 1;
    }
    load.push_back(Milliseconds(Clock::now() - start));
    loadCpu.push_back(CpuMilliseconds() - startCpu);
  }

  std::printf("%d entries, %d rounds (%s)\n", entries, rounds,
              qPrintable(QGuiApplication::platformName()));
  PrintFigure("window built with the archive to painted list", first);
  PrintFigure("open to painted list", open);
  PrintFigure("  of it: reload call (load, model reset, columns)", reload);
  PrintFigure("  of it: first paint", paint);
  PrintFigure("load alone (ListAnyArchive)", load);
  std::printf("rest of the open (open - load, medians): %.0f ms\n", Median(open) - Median(load));
  std::printf("CPU: open %.0f ms, load alone %.0f ms, rest %.0f ms (medians)\n", Median(openCpu),
              Median(loadCpu), Median(openCpu) - Median(loadCpu));
  PrintFigure("open sorted by name to painted list", sorted);
  std::printf("find \"7\" to painted selection: median %.0f ms (%lld runs of rows selected)\n",
              Median(find), static_cast<long long>(selected));
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
