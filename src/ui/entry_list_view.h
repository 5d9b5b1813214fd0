// EntryListView: the main window's list of entries. A QTableView that also tells when the user
// wants an entry opened (a double-click with the left button, or Enter/Return on the current
// row while no name is being edited) and when a drag of the selected rows starts; the main
// window does the work.
//
// It behaves as a list of files, not as a table of cells: the keys move by rows (Up, Down,
// PgUp, PgDn; Home and End go to the first and the last row), Left and Right scroll sideways,
// and moving between rows never scrolls sideways; Tab leaves the list; Shift+F10 asks for the
// context menu at the current row (customContextMenuRequested, viewport coordinates).
//
// In-place renaming keeps the view's own triggers (a slow second click on the row that was the
// only one selected, the edit key) and the main window's rename command; a click on one of
// several selected rows selects that row alone, and a double-click is no edit trigger. (The
// base class starts a slow second click's editor only after the double-click interval and
// drops it when a double-click comes first.)
//
// User-interface thread only.
#pragma once

#include <QModelIndex>
#include <QTableView>
#include <functional>

namespace tovask::ui {

class EntryListView final : public QTableView {
  Q_OBJECT

 public:
  explicit EntryListView(QWidget* parent = nullptr);

  // Called when a drag of the selected rows starts (the button is still down); the view
  // itself starts no drag.
  std::function<void()> onDragStart;

  using QTableView::edit;

  // Scrolls sideways to the first column (the names), as before editing a name.
  void ShowNameColumn();
  // Scrolls up and down as the base class does; the sideways position stays.
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

 signals:
  // The user asked to open the entry of row.
  void openRequested(int row);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;

 private:
  bool leftDoubleClick_ = false;      // while the base class handles a double-click
  bool pressedSoleSelected_ = false;  // the last press was on the only selected row
};

}  // namespace tovask::ui
