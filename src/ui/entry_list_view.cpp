/*
 * Makes QTableView behave as a row-based file list. keyPressEvent and the doubleClicked connection
 * report open requests, and moveCursor and scrollTo keep navigation vertical. mousePressEvent
 * records whether the pressed row was the sole selection, so that edit can refuse a slow-click
 * rename otherwise. startDrag hands drags to onDragStart.
 */
#include "ui/entry_list_view.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

namespace tovask::ui {

EntryListView::EntryListView(QWidget* parent) : QTableView(parent) {
  // Emitted by the base class for a double-click on the row it was pressed on.
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    // leftDoubleClick_ is true only inside mouseDoubleClickEvent, so a double-click with another
    // button opens nothing.
    if (leftDoubleClick_ && index.isValid()) emit openRequested(index.row());
  });
}

void EntryListView::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // The keypad flag is dropped so that keypad Enter counts as plain Enter.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  // While a name is edited, Enter commits it (an Enter the editor passes on ends here too).
  if (enter && modifiers == Qt::NoModifier && state() != EditingState) {
    if (currentIndex().isValid()) emit openRequested(currentIndex().row());
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier) {
    const QRect row = visualRect(currentIndex());
    // The point is a quarter of the width in, at the current row's bottom; with no visible current
    // row, it is the top-left corner.
    emit customContextMenuRequested(row.isValid() ? QPoint(viewport()->width() / 4, row.bottom())
                                                  : QPoint(0, 0));
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

QModelIndex EntryListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
  const QModelIndex current = currentIndex();
  const int rows = model() != nullptr ? model()->rowCount() : 0;
  const int column = current.isValid() ? current.column() : 0;
  switch (cursorAction) {
    case MoveHome:
      // Home and End keep the current column; on an empty list the cursor stays.
      return rows > 0 ? model()->index(0, column) : current;
    case MoveEnd:
      return rows > 0 ? model()->index(rows - 1, column) : current;
    case MoveLeft:
    case MoveRight: {
      QScrollBar* sideways = horizontalScrollBar();
      // Left and Right only scroll, four single steps at a time, and the current index stays.
      const int step = sideways->singleStep() * 4;
      sideways->setValue(sideways->value() + (cursorAction == MoveLeft ? -step : step));
      return current;
    }
    default:
      return QTableView::moveCursor(cursorAction, modifiers);
  }
}

void EntryListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  // The sideways position is saved and restored around the base class, so bringing a row into view
  // never moves sideways.
  const int sideways = horizontalScrollBar()->value();
  QTableView::scrollTo(index, hint);
  horizontalScrollBar()->setValue(sideways);
}

void EntryListView::ShowNameColumn() { horizontalScrollBar()->setValue(0); }

void EntryListView::mousePressEvent(QMouseEvent* event) {
  // Whether a slow second click may rename: the row pressed must be the only one selected.
  const QModelIndex pressed = indexAt(event->position().toPoint());
  pressedSoleSelected_ = false;
  if (pressed.isValid() && selectionModel() != nullptr) {
    const QItemSelection selection = selectionModel()->selection();
    // This is true only when every selected range spans exactly the pressed row, and it is read
    // before the base class changes the selection. A selection of rows 3 to 5 fails for a press on
    // row 4.
    pressedSoleSelected_ = !selection.isEmpty();
    for (const QItemSelectionRange& range : selection) {
      if (range.top() != pressed.row() || range.bottom() != pressed.row()) {
        pressedSoleSelected_ = false;
        break;
      }
    }
  }
  QTableView::mousePressEvent(event);
}

bool EntryListView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // Other triggers, such as the edit key, are not affected.
  if (trigger == SelectedClicked && !pressedSoleSelected_) return false;
  return QTableView::edit(index, trigger, event);
}

void EntryListView::mouseDoubleClickEvent(QMouseEvent* event) {
  leftDoubleClick_ = event->button() == Qt::LeftButton;
  QTableView::mouseDoubleClickEvent(event);
  leftDoubleClick_ = false;
}

void EntryListView::startDrag(Qt::DropActions) {
  if (onDragStart) onDragStart();
}

}  // namespace tovask::ui
