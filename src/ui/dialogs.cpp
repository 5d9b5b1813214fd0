/*
 * Implements the Dialogs interface with Qt's message, input and file dialogs. A message box passes
 * through ScrollLongText before it is shown, so text too large for the screen moves into a scroll
 * area. QtNameFilter rewrites the windows' "description|pattern" filters into the form QFileDialog
 * reads. The file and folder choosers start at the dialog's own default folder, except SaveFile,
 * which starts at the path given.
 */
#include "ui/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <algorithm>

namespace tovask::ui {
namespace {

// A text taller than half the screen's free area (a long error log) is put in a scroll area of
// that height inside the box, so the box and its buttons stay on the screen; the text, the
// title and the icon are the box's own. QMessageBox keeps its text in the label of this name.
void ScrollLongText(QMessageBox& box) {
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  // If Qt's internal label or grid layout cannot be found, the box is left exactly as Qt built it.
  if (label == nullptr || grid == nullptr) return;
  const QRect area = box.screen()->availableGeometry();
  const QSize needed = label->sizeHint();
  // Text is moved into a scroll area only when it is taller than half the free area or wider than
  // three quarters of it.
  if (needed.height() <= area.height() / 2 && needed.width() <= area.width() * 3 / 4) return;
  const int at = grid->indexOf(label);
  int row = 0;
  int column = 0;
  int rows = 1;
  int columns = 1;
  // The label's cell is read before the label is removed, so the scroll area can take the same
  // row, column and spans.
  grid->getItemPosition(at, &row, &column, &rows, &columns);
  grid->removeWidget(label);
  // The scroll area is parented to the box and is destroyed with it. setWidget makes the label a
  // child of the scroll area.
  auto* scroll = new QScrollArea(&box);
  scroll->setObjectName(QStringLiteral("messageScrollArea"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(label);
  const int scrollBar = box.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
  // The scrollbar's thickness is added so the text is not covered, and each side is capped at half
  // the area. Example: on a 1000×800 area, a 400×1200 label gets a minimum of min(400+bar, 500) by
  // 400.
  scroll->setMinimumSize(std::min(needed.width() + scrollBar, area.width() / 2),
                         std::min(needed.height() + scrollBar, area.height() / 2));
  grid->addWidget(scroll, row, column, rows, columns);
}

}  // namespace

QString QtNameFilter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList descriptions;
  // Even-indexed parts are the descriptions, whose parentheses QFileDialog reads the patterns
  // from; odd parts are dropped. A filter without "|" is a single part and comes back unchanged.
  for (qsizetype i = 0; i < parts.size(); i += 2) descriptions << parts[i];
  return descriptions.join(QStringLiteral(";;"));
}

bool QtDialogs::Message(QWidget* parent, const QString& text, const QString& title,
                        BoxFlags flags) {
  QMessageBox::Icon icon = QMessageBox::Information;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  // A flag value outside the four cases keeps the information icon and OK only.
  switch (flags) {
    case kBoxCritical:
      icon = QMessageBox::Critical;
      break;
    case kBoxWarningOkCancel:
      icon = QMessageBox::Warning;
      buttons |= QMessageBox::Cancel;
      break;
    case kBoxInformation:
      break;
    case kBoxInformationOkCancel:
      buttons |= QMessageBox::Cancel;
      break;
  }
  QMessageBox box(icon, title, text, buttons, parent);
  box.setTextFormat(Qt::PlainText);  // names in a message are text, never markup
  ScrollLongText(box);
  const int answer = box.exec();
  // Closing an OK/Cancel box any other way than OK yields Cancel, so the method returns false.
  return !(buttons & QMessageBox::Cancel) || answer == QMessageBox::Ok;
}

std::optional<QString> QtDialogs::InputText(QWidget* parent, const QString& prompt,
                                            const QString& title, const QString& initial,
                                            bool masked) {
  bool ok = false;
  QString text = QInputDialog::getText(
      parent, title, prompt, masked ? QLineEdit::Password : QLineEdit::Normal, initial, &ok);
  // ok is false when the user cancels. A confirmed empty text is still returned.
  if (!ok) return std::nullopt;
  return text;
}

QString QtDialogs::OpenFile(QWidget* parent, const QString& title, const QString& filter) {
  return QFileDialog::getOpenFileName(parent, title, QString(), QtNameFilter(filter));
}

QStringList QtDialogs::OpenFiles(QWidget* parent, const QString& title, const QString& filter) {
  return QFileDialog::getOpenFileNames(parent, title, QString(), QtNameFilter(filter));
}

QString QtDialogs::SaveFile(QWidget* parent, const QString& title, const QString& filter,
                            const QString& initialPath) {
  return QFileDialog::getSaveFileName(parent, title, initialPath, QtNameFilter(filter));
}

QString QtDialogs::ChooseFolder(QWidget* parent, const QString& title) {
  return QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
}

void QtDialogs::Beep() { QApplication::beep(); }

void QtDialogs::About(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::about(parent, title, text);
}

}  // namespace tovask::ui
