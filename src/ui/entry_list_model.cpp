/*
 * Serves an optional archive listing to table views. order_ is an optional row-to-entry
 * permutation, and EntryAt applies it for every row-based access. Reload swaps the listing inside
 * one model reset and reapplies the kept sort. sort rebuilds the permutation inside a layout
 * change and moves persistent indexes to their entries' new rows. setData stores nothing; a name
 * changes only through SetEntryName.
 */
#include "ui/entry_list_model.h"

#include "app/main_window_commands.h"

namespace tovask::ui {
namespace {

// Code 2 centres the column horizontally and any other value puts it left; both are centred
// vertically.
Qt::Alignment ColumnAlignment(int alignment) {
  return (alignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
}

}  // namespace

EntryListModel::EntryListModel(const AppContext& context, QObject* parent)
    : QAbstractTableModel(parent), context_(context), columns_(ListColumns(context)) {}

void EntryListModel::Reload(const std::function<void(std::optional<ArchiveListing>&)>& reload) {
  beginResetModel();
  reload(listing_);
  columns_ = ListColumns(context_);
  // The old permutation is dropped because the reloaded listing may hold other entries. The stored
  // sort column and direction are then applied again; without a listing the rows stay in index
  // order.
  order_.clear();
  if (listing_ && sortColumn_ >= 0) {
    order_ = SortedRowOrder(listing_->entries, sortColumn_, sortOrder_ == Qt::DescendingOrder);
  }
  endResetModel();
}

void EntryListModel::sort(int column, Qt::SortOrder order) {
  // Any invalid column becomes -1, so sort(-1) and sort(99) both mean index order and compare
  // equal below.
  if (column < 0 || column >= kListColumnCount) column = -1;
  if (column == sortColumn_ && order == sortOrder_) return;
  sortColumn_ = column;
  sortOrder_ = order;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // The old permutation is kept to learn which entry each persistent index showed before the new
  // order.
  const std::vector<int> before = std::move(order_);
  order_.clear();
  if (listing_ && column >= 0) {
    order_ = SortedRowOrder(listing_->entries, column, order == Qt::DescendingOrder);
  }
  // The persistent indexes (the selection, the current row, an open editor) move with their
  // entries: old row -> entry -> new row.
  const std::size_t count = listing_ ? listing_->entries.size() : 0;
  // This is the inverse of the new order: rowOfEntry[entry] is that entry's new row. With order_
  // {2, 0, 1}, entry 2 is on row 0, so rowOfEntry is {1, 2, 0}.
  std::vector<int> rowOfEntry(count);
  for (std::size_t row = 0; row < count; ++row) {
    rowOfEntry[order_.empty() ? row : static_cast<std::size_t>(order_[row])] =
        static_cast<int>(row);
  }
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& index : from) {
    const auto oldRow = static_cast<std::size_t>(index.row());
    // Old row to entry: with before {2, 0, 1}, an index on row 0 showed entry 2 and moves to
    // rowOfEntry[2].
    const std::size_t entry = before.empty() ? oldRow : static_cast<std::size_t>(before[oldRow]);
    to << this->index(rowOfEntry[entry], index.column());
  }
  changePersistentIndexList(from, to);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

const ArchiveEntry* EntryListModel::EntryAt(int row) const {
  if (!listing_ || row < 0 || static_cast<std::size_t>(row) >= listing_->entries.size()) {
    return nullptr;
  }
  const auto at = static_cast<std::size_t>(row);
  return &listing_->entries[order_.empty() ? at : static_cast<std::size_t>(order_[at])];
}

void EntryListModel::SetEntryName(int row, const std::string& name) {
  const ArchiveEntry* entry = EntryAt(row);
  if (entry == nullptr) return;
  // EntryAt gives a const pointer, so its offset from the vector's start finds the same element
  // for writing.
  listing_->entries[static_cast<std::size_t>(entry - listing_->entries.data())].path = name;
  const QModelIndex cell = index(row, ColumnPath);
  // Only the name cell is announced; the row keeps its place in the current order.
  emit dataChanged(cell, cell);
}

int EntryListModel::rowCount(const QModelIndex& parent) const {
  // A flat table: no row has children, and without a listing there are no rows.
  if (parent.isValid() || !listing_) return 0;
  return static_cast<int>(listing_->entries.size());
}

int EntryListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kListColumnCount;
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
  const ArchiveEntry* entry = EntryAt(index.row());
  if (entry == nullptr || index.column() < 0 || index.column() >= kListColumnCount) return {};
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(ListCellText(*entry, column));
    case Qt::EditRole:
      // The editor starts from the entry's name itself, not from its escaped cell text.
      if (column == ColumnPath) return QString::fromStdString(entry->path);
      return QString::fromStdString(ListCellText(*entry, column));
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(
          ColumnAlignment(columns_[static_cast<std::size_t>(column)].alignment));
    // Sizes and times are returned as values rather than display text, so they compare by value
    // and not as text.
    case kSortRole:
      switch (column) {
        case ColumnOriginalSize:
          return static_cast<qlonglong>(entry->originalSize);
        case ColumnStoredSize:
          return static_cast<qlonglong>(entry->storedSize);
        case ColumnTime:
          return entry->time;
        default:
          return QString::fromStdString(ListCellText(*entry, column));
      }
    default:
      return {};
  }
}

QVariant EntryListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kListColumnCount) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  const ListColumn& column = columns_[static_cast<std::size_t>(section)];
  if (role == Qt::DisplayRole) return QString::fromStdString(column.title);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(ColumnAlignment(column.alignment));
  // A first click on a title sorts ascending, whatever the direction of the previous column.
  if (role == Qt::InitialSortOrderRole) return static_cast<int>(Qt::AscendingOrder);
  return {};
}

Qt::ItemFlags EntryListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  // Rows can be dragged out (the list extracts them first); the first column is renamed in place.
  if (index.isValid()) flags |= Qt::ItemIsDragEnabled;
  // An archive of another format is never changed, so its names are not edited.
  if (index.isValid() && index.column() == ColumnPath && !(listing_ && listing_->readOnlyFormat)) {
    flags |= Qt::ItemIsEditable;
  }
  return flags;
}

bool EntryListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Going through flags refuses columns other than the name, and listings in a read-only format.
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable) ||
      EntryAt(index.row()) == nullptr) {
    return false;
  }
  // Returning false leaves the cell's text unchanged; the main window calls SetEntryName once the
  // rename has succeeded.
  emit renameRequested(index.row(), value.toString());
  return false;
}

}  // namespace tovask::ui
