/*
 * Builds the main window's confirmation and status texts and works out the rows that selection,
 * find and sort cover. Selection ranges become distinct ascending rows in RowsOfRanges.
 * FindMatchingRows and SortedRowOrder both read cells through ListCellTextView, so a plain path is
 * compared in place and only other cells are built. FindMatchingRows walks rows in display order,
 * mapping each row to its entry through the order vector that SortedRowOrder returns, or taking
 * row k as entry k when it is empty.
 */
#include "app/main_window_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "app/list_presentation.h"
#include "core/display_text.h"

namespace tovask {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

std::string DeleteConfirmationText(std::size_t count) {
  return std::string("你确定要删除").append(std::to_string(count)).append("个文件？");
}

std::string DropConfirmationText(const std::vector<std::string>& paths) {
  std::string text = "你要添加以下文件吗？";
  text += kLineEnd;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) text += kLineEnd;
    text += EscapeControlCharacters(paths[i]);
  }
  return text;
}

std::string SelectionStatusText(std::size_t count) {
  return std::string("已选择了").append(std::to_string(count)).append("个文件。");
}

std::vector<int> RowsOfRanges(std::vector<RowRange> ranges) {
  // Sorting by first lets one running "next" skip rows already taken: {5,7},{2,6} gives 2..6, then
  // starts at max(5,7)=7, so the rows are 2..7.
  std::sort(ranges.begin(), ranges.end(),
            [](const RowRange& a, const RowRange& b) { return a.first < b.first; });
  std::vector<int> rows;
  int next = 0;  // the first row not taken yet, once rows holds one
  for (const RowRange& range : ranges) {
    // Until a row is taken, nothing can overlap, so the range starts at its own first; a range
    // with last < first pushes nothing and leaves next unchanged.
    int row = rows.empty() ? range.first : std::max(range.first, next);
    for (; row <= range.last; ++row) rows.push_back(row);
    if (!rows.empty()) next = std::max(next, rows.back() + 1);
  }
  return rows;
}

std::vector<RowRange> FindMatchingRows(const std::vector<ArchiveEntry>& entries,
                                       std::string_view text, const std::vector<int>& order) {
  const std::size_t rowCount = order.empty() ? entries.size() : order.size();
  std::vector<RowRange> runs;
  std::string scratch;
  for (std::size_t i = 0; i < rowCount; ++i) {
    const auto entry = order.empty() ? i : static_cast<std::size_t>(order[i]);
    if (ListCellTextView(entries[entry], ColumnPath, scratch).find(text) == std::string::npos) {
      continue;
    }
    const int row = static_cast<int>(i);
    // Consecutive matching rows extend the last run: matches at rows 3, 4 and 6 give {3,4} and
    // {6,6}.
    if (!runs.empty() && runs.back().last == row - 1) {
      runs.back().last = row;
    } else {
      runs.push_back({row, row});
    }
  }
  return runs;
}

std::vector<int> SortedRowOrder(const std::vector<ArchiveEntry>& entries, int column,
                                bool descending) {
  std::vector<int> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  const auto sortBy = [&](const auto& keys) {
    // Equal keys keep the archive order whichever the direction.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      const auto& left = keys[static_cast<std::size_t>(a)];
      const auto& right = keys[static_cast<std::size_t>(b)];
      // Swapping the operands for descending, rather than reversing afterwards, keeps equal keys
      // in archive order under stable_sort.
      return descending ? right < left : left < right;
    });
  };
  switch (column) {
    case ColumnOriginalSize:
    case ColumnStoredSize: {
      std::vector<std::int64_t> sizes;
      sizes.reserve(entries.size());
      for (const ArchiveEntry& entry : entries) {
        sizes.push_back(column == ColumnOriginalSize ? entry.originalSize : entry.storedSize);
      }
      sortBy(sizes);
      break;
    }
    case ColumnTime: {
      // A time that is no number (a damaged record) sorts before every other: a NaN compared
      // with "<" would break the sort's ordering.
      std::vector<std::pair<bool, double>> times;
      times.reserve(entries.size());
      for (const ArchiveEntry& entry : entries) {
        const bool number = !std::isnan(entry.time);
        // Every NaN becomes (false, 0.0), so all of them compare equal, keep their archive order
        // and come before every (true, value).
        times.emplace_back(number, number ? entry.time : 0.0);
      }
      sortBy(times);
      break;
    }
    case ColumnPath:
    case ColumnEncrypted:
    case ColumnAttributes:
    case ColumnMd5: {
      // Each cell's text is taken once, not once per comparison, and made only where the
      // entry does not hold it as shown (a deque keeps the made ones in place).
      std::deque<std::string> made;
      std::vector<std::string_view> texts;
      texts.reserve(entries.size());
      std::string scratch;
      for (const ArchiveEntry& entry : entries) {
        const std::string_view text = ListCellTextView(entry, column, scratch);
        // A view that points into scratch was built, not held by the entry; it is moved into the
        // deque, whose elements stay put as it grows, so the stored view stays valid while scratch
        // is reused.
        texts.push_back(text.data() == scratch.data() ? made.emplace_back(std::move(scratch))
                                                      : text);
      }
      sortBy(texts);
      break;
    }
    default:
      break;
  }
  return order;
}

}  // namespace tovask
