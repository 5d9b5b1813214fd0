/*
 * Gathers the sources, the target name and the password of a new archive in a modal dialog and
 * turns them into a compress request. The rows_ vector is the data and the tree widget only shows
 * it. Each way of adding (folder, files, drop) records rows_.size(), calls the application layer's
 * row helper, and lets ShowRowsFrom append items for whatever that helper appended, so list and
 * rows stay in step row for row. Deletion removes the same indexes from both. Suggest fills the
 * target box from the rows; Compress checks the input, stores request_ and accepts; AskNewArchive
 * runs the window and copies the request out.
 */
#include "ui/new_archive_window.h"

#include <QApplication>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "core/display_text.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "ui/qt_text.h"

namespace tovask::ui {
namespace {

// Width of the one column in pixels; the list's minimum width below is built from it.
constexpr int kFileColumnWidth = 450;
const char* const kFolderBrowserTitle = "选择要压缩的文件夹：";
const char* const kAddFilesTitle = "请选择要压缩的文件";
const char* const kAllFilesFilter = "所有文件(*)|*";  // "*.*" would hide names without a dot
// Each filter pairs its label with its pattern, separated by '|', as the Dialogs calls take them.
const char* const kSaveTitle = "请选择要压缩到的压缩包文件名：";
const char* const kArchiveFilter = "Tvk压缩包(*.tvk)|*.tvk";

// The local paths of a drop, absolute and normal as the engine takes them; anything that is
// not a local file (a web address, plain text) is no source.
std::vector<std::string> DroppedPaths(const QMimeData& data) {
  std::vector<std::string> paths;
  // Relative dropped paths are resolved against the process's current directory.
  const std::string base = platform::CurrentDirectory();
  for (const QUrl& url : data.urls()) {
    const QString local = url.toLocalFile();
    // toLocalFile gives an empty string for a URL that is not a local file, so such an entry is
    // skipped.
    if (local.isEmpty()) continue;
    std::string path = platform::AbsoluteNormalPath(ToStd(local), base);
    // A path that AbsoluteNormalPath turns into an empty string is left out rather than passed on
    // as a source.
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

QPushButton* MakeButton(const QString& text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  // The object name lets the control be found by name, matching the names the header lists.
  button->setObjectName(QLatin1String(name));
  button->setAccessibleName(text);
  return button;
}

}  // namespace

// Starts with no rows and an empty target box; nothing is checked until "压缩" is pressed.
NewArchiveWindow::NewArchiveWindow(Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs) {
  setObjectName(QStringLiteral("newArchiveWindow"));
  setWindowTitle(QStringLiteral("新建压缩包"));

  auto* tip = new QLabel(QStringLiteral("提示：可以拖动文件到列表中。"), this);
  tip->setObjectName(QStringLiteral("tipLabel"));

  sourceList_ = new QTreeWidget(this);
  sourceList_->setObjectName(QStringLiteral("sourceList"));
  sourceList_->setAccessibleName(QStringLiteral("要压缩的文件和文件夹"));
  sourceList_->setColumnCount(1);
  sourceList_->setHeaderLabels({QStringLiteral("文件")});
  // With no stretching, the column keeps its 450 pixels whatever width the list has.
  sourceList_->header()->setStretchLastSection(false);
  sourceList_->setColumnWidth(0, kFileColumnWidth);
  // The list is flat: one top-level item per row, with no expand decorations.
  sourceList_->setRootIsDecorated(false);
  sourceList_->setUniformRowHeights(true);
  sourceList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  sourceList_->setAcceptDrops(true);
  // Drops and double-clicks arrive at the viewport; the window handles them itself.
  sourceList_->viewport()->installEventFilter(this);
  // The minimum width fits the whole column, both frame edges and a vertical scroll bar; e.g. a
  // 1-pixel frame and a 16-pixel bar give 450 + 2 + 16 = 468.
  sourceList_->setMinimumWidth(kFileColumnWidth + 2 * sourceList_->frameWidth() +
                               style()->pixelMetric(QStyle::PM_ScrollBarExtent));

  auto* addFolder = MakeButton(QStringLiteral("添加文件夹"), "addFolderButton", this);
  auto* addFiles = MakeButton(QStringLiteral("添加文件"), "addFilesButton", this);
  auto* remove = MakeButton(QStringLiteral("删除"), "deleteButton", this);
  connect(addFolder, &QPushButton::clicked, this, &NewArchiveWindow::AddFolder);
  connect(addFiles, &QPushButton::clicked, this, &NewArchiveWindow::AddFiles);
  connect(remove, &QPushButton::clicked, this, &NewArchiveWindow::DeleteSelectedRows);

  auto* targetLabel = new QLabel(QStringLiteral("文件压缩到："), this);
  targetLabel->setObjectName(QStringLiteral("targetLabel"));
  targetBox_ = new QLineEdit(this);
  targetBox_->setObjectName(QStringLiteral("targetBox"));
  targetBox_->setAccessibleName(QStringLiteral("文件压缩到"));
  // The target is only ever set by Suggest or Browse, never typed.
  targetBox_->setReadOnly(true);
  targetLabel->setBuddy(targetBox_);
  auto* browse = MakeButton(QStringLiteral("…"), "browseButton", this);
  // Replaces the caption "…" that MakeButton used as the accessible name.
  browse->setAccessibleName(QStringLiteral("浏览"));
  connect(browse, &QPushButton::clicked, this, &NewArchiveWindow::Browse);

  auto* passwordLabel = new QLabel(QStringLiteral("密码："), this);
  passwordLabel->setObjectName(QStringLiteral("passwordLabel"));
  passwordBox_ = new QLineEdit(this);
  passwordBox_->setObjectName(QStringLiteral("passwordBox"));
  passwordBox_->setAccessibleName(QStringLiteral("密码"));
  passwordBox_->setEchoMode(QLineEdit::Password);
  // Every typed character shows as "*", whatever the style's own mask character is.
  passwordBox_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
  passwordLabel->setBuddy(passwordBox_);
  auto* compress = MakeButton(QStringLiteral("压缩"), "compressButton", this);
  // Enter in the password box (or anywhere but another button) means "压缩", as the window's
  // one action; its checks still run first.
  compress->setDefault(true);
  connect(compress, &QPushButton::clicked, this, &NewArchiveWindow::Compress);

  auto* listButtons = new QHBoxLayout;
  listButtons->addWidget(addFolder);
  listButtons->addWidget(addFiles);
  listButtons->addWidget(remove);
  listButtons->addStretch(1);

  auto* inputs = new QGridLayout;
  inputs->addWidget(targetLabel, 0, 0);
  inputs->addWidget(targetBox_, 0, 1);
  inputs->addWidget(browse, 0, 2);
  inputs->addWidget(passwordLabel, 1, 0);
  inputs->addWidget(passwordBox_, 1, 1);
  inputs->addWidget(compress, 1, 2);
  // Only column 1 stretches, so the two boxes take the extra width while labels and buttons keep
  // their size.
  inputs->setColumnStretch(1, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tip);
  layout->addWidget(sourceList_, 1);
  layout->addLayout(listButtons);
  layout->addLayout(inputs);

  // The tab order follows the controls from top to bottom and left to right.
  setTabOrder(sourceList_, addFolder);
  setTabOrder(addFolder, addFiles);
  setTabOrder(addFiles, remove);
  setTabOrder(remove, targetBox_);
  setTabOrder(targetBox_, browse);
  setTabOrder(browse, passwordBox_);
  setTabOrder(passwordBox_, compress);
}

bool NewArchiveWindow::eventFilter(QObject* watched, QEvent* event) {
  // Only the list's viewport is handled here; every other object goes to QDialog as usual.
  if (watched != sourceList_->viewport()) return QDialog::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // Any drag carrying URLs is accepted while it moves; whether they are local files is only
      // checked at the drop.
      if (drag->mimeData()->hasUrls()) {
        drag->acceptProposedAction();
      } else {
        drag->ignore();
      }
      // Returning true keeps the tree widget's own drag handling from running.
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const std::vector<std::string> paths = DroppedPaths(*drop->mimeData());
      // A drop with no usable local path is refused rather than accepted with nothing added.
      if (paths.empty()) {
        drop->ignore();
      } else {
        drop->acceptProposedAction();
        AddDropped(paths);
      }
      return true;
    }
    case QEvent::MouseButtonDblClick:
      // The press before it has made its row current; the view still gets the click.
      Suggest();
      return false;
    default:
      return QDialog::eventFilter(watched, event);
  }
}

void NewArchiveWindow::ShowRowsFrom(std::size_t from) {
  const QFileIconProvider icons;
  for (std::size_t i = from; i < rows_.size(); ++i) {
    // Control characters are escaped only in the shown text; rows_ keeps the path as it was.
    auto* item = new QTreeWidgetItem(sourceList_, {ToQt(EscapeControlCharacters(rows_[i].path))});
    const bool folder = rows_[i].kind == SourceKind::Folder;
    item->setIcon(0, icons.icon(folder ? QFileIconProvider::Folder : QFileIconProvider::File));
    // The kind is stored as an int under Qt::UserRole, so each item tells a folder from a file.
    item->setData(0, Qt::UserRole, static_cast<int>(rows_[i].kind));
  }
}

void NewArchiveWindow::AddFolder() {
  const QString folder = dialogs_.ChooseFolder(this, QString::fromUtf8(kFolderBrowserTitle));
  // before marks where the new rows start; e.g. with 3 rows and one appended, ShowRowsFrom(3) adds
  // one item. AddFolderRow may append nothing, and then no item is added.
  const std::size_t before = rows_.size();
  AddFolderRow(rows_, ToStd(folder));
  ShowRowsFrom(before);
  Suggest();
}

void NewArchiveWindow::AddFiles() {
  const QStringList chosen = dialogs_.OpenFiles(this, QString::fromUtf8(kAddFilesTitle),
                                                QString::fromUtf8(kAllFilesFilter));
  std::vector<std::string> files;
  files.reserve(static_cast<std::size_t>(chosen.size()));
  // Each chosen path is converted to the std::string form the row helper takes.
  for (const QString& file : chosen) files.push_back(ToStd(file));
  const std::size_t before = rows_.size();
  AddFileRows(rows_, files);
  ShowRowsFrom(before);
  Suggest();
}

// Unlike the two buttons, a drop does not call Suggest, so the target box keeps its text.
void NewArchiveWindow::AddDropped(const std::vector<std::string>& paths) {
  const std::size_t before = rows_.size();
  AddDroppedRows(rows_, paths);
  ShowRowsFrom(before);
}

void NewArchiveWindow::DeleteSelectedRows() {
  std::vector<int> selected;
  // The rows come in selection order, which need not be ascending.
  for (const QModelIndex& index : sourceList_->selectionModel()->selectedRows()) {
    selected.push_back(index.row());
  }
  DeleteRows(rows_, selected);
  // The same rows leave the list, the highest number first so the lower ones stay in place.
  std::sort(selected.rbegin(), selected.rend());
  // E.g. with rows 1 and 3 of 5 selected, taking 3 and then 1 removes the right items; taking 1
  // first would shift the old row 3 to 2.
  for (const int row : selected) delete sourceList_->takeTopLevelItem(row);
}

void NewArchiveWindow::Suggest() {
  const int current =
      sourceList_->currentIndex().isValid() ? sourceList_->currentIndex().row() : -1;
  // When SuggestArchiveName gives nothing, the box keeps its earlier text, including a name chosen
  // with Browse.
  if (const std::optional<std::string> name = SuggestArchiveName(rows_, current)) {
    targetBox_->setText(ToQt(*name));
  }
}

void NewArchiveWindow::Browse() {
  const QString target =
      dialogs_.SaveFile(this, QString::fromUtf8(kSaveTitle), QString::fromUtf8(kArchiveFilter), {});
  // An empty result from the save dialog leaves the target unchanged.
  if (!target.isEmpty()) targetBox_->setText(target);
}

void NewArchiveWindow::Compress() {
  const std::string target = ToStd(targetBox_->text());
  const std::string_view problem = NewArchiveInputProblem(rows_, target);
  // A non-empty problem text is shown and the window stays open for the user to correct the input;
  // an empty one means the checks passed.
  if (!problem.empty()) {
    dialogs_.Message(this, ToQt(problem), QString(), kBoxInformation);
    return;
  }
  PendingOperation request;
  request.kind = std::string(kKindCompress);
  request.items = SourcePaths(rows_);
  request.archivePath = target;
  // The password is taken as typed; an empty box gives an empty string.
  request.password = ToStd(passwordBox_->text());
  // request_ is only set once the checks have passed, and accept() then ends exec in
  // AskNewArchive.
  request_ = std::move(request);
  accept();
}

std::optional<PendingOperation> AskNewArchive(AppContext& /*context*/, Dialogs& dialogs,
                                              QWidget* parent) {
  // The parent may go while the window is open (the program is ending); the guard tells.
  QPointer<NewArchiveWindow> window = new NewArchiveWindow(dialogs, parent);
  window->exec();
  std::optional<PendingOperation> request;
  // If the parent's destruction took the window with it, the guard is null here, so there is no
  // second delete and nullopt is returned.
  if (window) {
    // The request is copied out before the delete, since request() returns a reference into the
    // window.
    if (window->result() == QDialog::Accepted) request = window->request();
    delete window.data();
  }
  // The window disappears from the screen before the work starts.
  QCoreApplication::processEvents();
  return request;
}

}  // namespace tovask::ui
