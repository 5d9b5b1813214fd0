/*
 * Builds the dialogs that ask what to do when an extracted file would replace one that already
 * exists. OverwriteWindows::Ask runs one modal OverwriteWindow per prompt. Each answer button
 * writes its OverwriteAnswer into the shared OverwritePrompt and accepts, so the caller reads the
 * choice from the prompt once Ask returns. The rename button opens a RenameWindow, stores the
 * typed name in prompt.newName and lets DecideRename settle the outcome: answered, a name already
 * taken (that file's details are shown and the window stays open), or nothing further. Size and
 * time texts come from the application layer's details functions.
 */
#include "ui/overwrite_windows.h"

#include <QEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/overwrite_texts.h"
#include "platform/files.h"
#include "ui/elided_label.h"
#include "ui/qt_text.h"

namespace tovask::ui {
namespace {

// Starting sizes of the two windows; their layouts may enlarge them as the texts need.
constexpr int kOverwriteWidth = 333;
constexpr int kOverwriteClientHeight = 221;
constexpr int kRenameWidth = 249;
constexpr int kRenameClientHeight = 140;
// Icon edge in pixels: 32 for the overwrite window's two file icons and 16 for the rename
// window's.
constexpr int kIconSize = 32;
constexpr int kSmallIconSize = 16;
constexpr int kIconIndent = 40;  // the icons stand 40 pixels right of the texts above them

// The icon of the file's type: the theme's icon for its MIME type (by name and content), the
// type's generic icon, the platform's icon for the file, and at last the style's file icon.
QIcon FileTypeIcon(const std::string& path, const QStyle& style) {
  const QString file = ToQt(path);
  const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
  // Each fallback runs only while the icon is still null, so the first source that has an icon
  // wins.
  if (icon.isNull()) icon = QFileIconProvider().icon(QFileInfo(file));
  if (icon.isNull()) icon = style.standardIcon(QStyle::SP_FileIcon);
  return icon;
}

QLabel* MakeLabel(const QString& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  // Plain text keeps a file name that contains '<' or '&' from being read as markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLabel* MakeIconBox(int size, const char* name, const QString& accessibleName, QWidget* parent) {
  auto* box = new QLabel(parent);
  box->setObjectName(QLatin1String(name));
  box->setAccessibleName(accessibleName);
  // A fixed square, so an empty or smaller pixmap does not shift the layout.
  box->setFixedSize(size, size);
  box->setAlignment(Qt::AlignCenter);
  return box;
}

QPushButton* MakeButton(const QString& text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  // The accessible name is the caption without its access-key marker.
  button->setAccessibleName(QString(text).remove(QLatin1Char('&')));
  return button;
}

}  // namespace

// All labels are filled at once from prompt_.existingPath. The prompt must outlive the window,
// because the answer is written into it.
OverwriteWindow::OverwriteWindow(OverwritePrompt& prompt, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), prompt_(prompt), dialogs_(dialogs) {
  setObjectName(QStringLiteral("overwriteWindow"));
  setWindowTitle(QStringLiteral("确认文件替换"));

  auto* group = new QGroupBox(this);
  auto* heading = MakeLabel(QStringLiteral("下列文件已存在"), "headingLabel", group);
  // A long name is cut in its middle: the window keeps its width and its buttons.
  fileName_ = new ElidedLabel(QString(), group);
  fileName_->setObjectName(QStringLiteral("fileNameLabel"));
  // Read out as its text, the file's name; what it is goes in the description.
  fileName_->setAccessibleDescription(QStringLiteral("已存在的文件"));
  auto* question = MakeLabel(QStringLiteral("你是否确实要将已存在的文件:"), "questionLabel", group);
  existingIcon_ =
      MakeIconBox(kIconSize, "existingIcon", QStringLiteral("已存在的文件的图标"), group);
  existingSize_ = MakeLabel(QString(), "existingSizeLabel", group);
  existingTime_ = MakeLabel(QString(), "existingTimeLabel", group);
  auto* replace = MakeLabel(QStringLiteral("替换为:"), "replaceLabel", group);
  archivedIcon_ =
      MakeIconBox(kIconSize, "archivedIcon", QStringLiteral("压缩包中的文件的图标"), group);
  archivedSize_ = MakeLabel(QString(), "archivedSizeLabel", group);
  archivedTime_ = MakeLabel(QString(), "archivedTimeLabel", group);

  auto* details = new QGridLayout(group);
  // Column 0 is a fixed indent under the full-width texts, column 1 holds each icon across two
  // rows, and column 2 stretches for the size and time texts.
  details->setColumnMinimumWidth(0, kIconIndent);
  details->setColumnStretch(2, 1);
  details->addWidget(heading, 0, 0, 1, 3);
  details->addWidget(fileName_, 1, 0, 1, 3);
  details->addWidget(question, 2, 0, 1, 3);
  details->addWidget(existingIcon_, 3, 1, 2, 1, Qt::AlignTop);
  details->addWidget(existingSize_, 3, 2);
  details->addWidget(existingTime_, 4, 2);
  details->addWidget(replace, 5, 0, 1, 3);
  details->addWidget(archivedIcon_, 6, 1, 2, 1, Qt::AlignTop);
  details->addWidget(archivedSize_, 6, 2);
  details->addWidget(archivedTime_, 7, 2);

  struct AnswerButton {
    const char* text;
    const char* name;
    OverwriteAnswer answer;  // AnswerNone: the button does something else
  };
  // The table order sets the grid: entry i goes to row i / 4, column i % 4. For example, "重命名" at
  // index 2 lands in row 0, column 2, and "取消" at 6 in row 1, column 2.
  static constexpr AnswerButton kButtons[] = {
      {"是(&Y)", "yesButton", AnswerYes},
      {"全部选是(&A)", "yesToAllButton", AnswerYesToAll},
      {"重命名(&R)", "renameButton", AnswerNone},
      {"全部重命名(&E)", "renameAllButton", AnswerRenameAll},
      {"否(&N)", "noButton", AnswerNo},
      {"全部选否(&L)", "noToAllButton", AnswerNoToAll},
      {"取消(&C)", "cancelButton", AnswerCancel},
      {"帮助(&H)", "helpButton", AnswerNone},
  };
  auto* buttons = new QGridLayout;
  for (int i = 0; i < 8; ++i) {
    const AnswerButton& row = kButtons[i];
    QPushButton* button = MakeButton(QString::fromUtf8(row.text), row.name, this);
    buttons->addWidget(button, i / 4, i % 4);
    // Rename (index 2) and help (index 7) are the only entries without an answer, and the index
    // tells them apart.
    if (row.answer != AnswerNone) {
      // The answer is captured by value, so each button's lambda keeps its own answer.
      const OverwriteAnswer answer = row.answer;
      connect(button, &QPushButton::clicked, this, [this, answer] { Answer(answer); });
    } else if (i == 2) {
      connect(button, &QPushButton::clicked, this, &OverwriteWindow::Rename);
    } else {
      connect(button, &QPushButton::clicked, this, &OverwriteWindow::Help);
    }
  }

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);

  ShowFileDetails(prompt_.existingPath);
  resize(kOverwriteWidth, kOverwriteClientHeight);  // the layout widens it as the texts need
}

void OverwriteWindow::ShowFileDetails(const std::string& path) {
  // path supplies the name, size, time and icon of the existing side; the archived side's texts
  // always come from prompt_. The icon found for path is shown for both files.
  const FileDetails existing = ExistingFileDetails(path);
  const FileDetails archived = ArchivedFileDetails(prompt_);
  fileName_->setText(ToQt(existing.fileName));
  existingSize_->setText(ToQt(existing.sizeText));
  existingTime_->setText(ToQt(existing.timeText));
  archivedSize_->setText(ToQt(archived.sizeText));
  archivedTime_->setText(ToQt(archived.timeText));
  icon_ = FileTypeIcon(path, *style());
  // The pixmap is rendered at the window's device pixel ratio so it stays sharp on scaled screens.
  const QPixmap picture = icon_.pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF());
  existingIcon_->setPixmap(picture);
  archivedIcon_->setPixmap(picture);
}

void OverwriteWindow::Answer(OverwriteAnswer answer) {
  // After accept the modal run ends, Ask deletes the window, and the caller reads prompt.answer.
  prompt_.answer = answer;
  accept();
}

void OverwriteWindow::Rename() {
  // Cleared before the rename window opens, so no name from an earlier attempt survives a cancel.
  prompt_.newName.clear();
  RenameWindow rename(fileName_->text(), icon_, dialogs_, this);
  if (rename.exec() != QDialog::Accepted) return;  // newName stays empty
  // toStdString gives the UTF-8 form of the typed name.
  const std::string typed = rename.typedName().toStdString();
  prompt_.newName = typed;
  std::string candidate;
  // DecideRename is given a file-existence test so it can check names on disk; a taken name comes
  // back in candidate with ShowCandidate.
  const RenameStep step = DecideRename(prompt_, typed, &candidate, [](const std::string& path) {
    return platform::PathExists(path);
  });
  switch (step) {
    case RenameStep::NoAnswer:
      // No answer yet: the window stays open for another choice.
      return;
    case RenameStep::ShowCandidate:
      // That name is taken: show the file that holds it and let the user choose again.
      ShowFileDetails(candidate);
      return;
    case RenameStep::Answered:
      accept();
      return;
  }
}

void OverwriteWindow::Help() {
  // Only an information box opens; no answer is written, so the overwrite window stays open.
  dialogs_.Message(this, ToQt(OverwriteHelpText()), ToQt(kOverwriteHelpTitle), kBoxInformation);
}

// Both boxes start with the current name. Only the lower box is editable; it takes the focus with
// its text selected, so typing replaces the name.
RenameWindow::RenameWindow(const QString& name, const QIcon& icon, Dialogs& dialogs,
                           QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), name_(name) {
  setObjectName(QStringLiteral("renameWindow"));
  setWindowTitle(QStringLiteral("重命名"));

  // One pixmap is shown beside both the old and the new name.
  const QPixmap picture = icon.pixmap(QSize(kSmallIconSize, kSmallIconSize), devicePixelRatioF());
  auto* group = new QGroupBox(this);
  auto* fromLabel = MakeLabel(QStringLiteral("重命名文件:"), "renameFromLabel", group);
  auto* currentIcon = MakeIconBox(kSmallIconSize, "currentIcon", QStringLiteral("文件图标"), group);
  currentIcon->setPixmap(picture);
  auto* current = new QLineEdit(name, group);
  current->setObjectName(QStringLiteral("currentNameBox"));
  current->setAccessibleName(QStringLiteral("当前文件名"));
  current->setReadOnly(true);
  fromLabel->setBuddy(current);
  auto* toLabel = MakeLabel(QStringLiteral("为:"), "renameToLabel", group);
  auto* newIcon = MakeIconBox(kSmallIconSize, "newIcon", QStringLiteral("文件图标"), group);
  newIcon->setPixmap(picture);
  newName_ = new QLineEdit(name, group);
  newName_->setObjectName(QStringLiteral("newNameBox"));
  newName_->setAccessibleName(QStringLiteral("新文件名"));
  toLabel->setBuddy(newName_);
  // The filter selects the text again on each later focus.
  newName_->installEventFilter(this);

  auto* names = new QGridLayout(group);
  names->setColumnStretch(1, 1);
  names->addWidget(fromLabel, 0, 0, 1, 2);
  names->addWidget(currentIcon, 1, 0);
  names->addWidget(current, 1, 1);
  names->addWidget(toLabel, 2, 0, 1, 2);
  names->addWidget(newIcon, 3, 0);
  names->addWidget(newName_, 3, 1);

  QPushButton* ok = MakeButton(QStringLiteral("确定(&Y)"), "okButton", this);
  QPushButton* cancel = MakeButton(QStringLiteral("取消(&C)"), "cancelButton", this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &RenameWindow::Confirm);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);

  // Tabbing starts at the new-name box and ends at the read-only current name.
  setTabOrder(newName_, ok);
  setTabOrder(ok, cancel);
  setTabOrder(cancel, current);
  newName_->setFocus();
  newName_->selectAll();
  resize(kRenameWidth, kRenameClientHeight);
}

QString RenameWindow::typedName() const { return newName_->text(); }

bool RenameWindow::eventFilter(QObject* watched, QEvent* event) {
  // Whenever the new-name box gets the focus its whole text is selected; after the event, so
  // that the click that gave the focus does not place the cursor over the selection.
  if (watched == newName_ && event->type() == QEvent::FocusIn) {
    QMetaObject::invokeMethod(newName_, &QLineEdit::selectAll, Qt::QueuedConnection);
  }
  return QDialog::eventFilter(watched, event);
}

void RenameWindow::Confirm() {
  // An unchanged name beeps and keeps the window open, so an accepted window always holds a name
  // different from the one it was given.
  if (newName_->text() == name_) {
    dialogs_.Beep();
    return;
  }
  accept();
}

// Keeps only the dialogs and the parent; each Ask builds a fresh window.
OverwriteWindows::OverwriteWindows(Dialogs& dialogs, QWidget* parent)
    : dialogs_(dialogs), parent_(parent) {}

void OverwriteWindows::Ask(OverwritePrompt& prompt) {
  // The guard becomes null if the parent's destruction deletes the window during exec, and
  // deleting a null pointer does nothing.
  QPointer<OverwriteWindow> window = new OverwriteWindow(prompt, dialogs_, parent_);
  window->exec();
  delete window.data();
}

}  // namespace tovask::ui
