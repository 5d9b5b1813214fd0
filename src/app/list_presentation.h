// How the archive listing is shown: the list's columns (titles from the message catalogue,
// pixel widths, alignment), the text of each cell and the summary figures as texts. A cell's
// text is made only when it is asked for (ListCellText), so a list view of 100,000 rows keeps no
// string per cell and sorts sizes and times by their values. The desktop program's list model
// and main window, the information lines (app/archive_information.h) and tvk list use these.
// No Qt types.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/format.h"
#include "archive/listing.h"
#include "core/app_context.h"

namespace tovask {

inline constexpr int kListColumnCount = 7;

// The list's columns in display order.
enum ListColumnId : int {
  ColumnPath = 0,
  ColumnOriginalSize = 1,
  ColumnStoredSize = 2,
  ColumnTime = 3,
  ColumnEncrypted = 4,
  ColumnAttributes = 5,
  ColumnMd5 = 6,
};

// Groups of three digits separated by ",": 0, 999, 1,000, 1,234,567. Negative values keep
// their sign in front of the first group.
[[nodiscard]] std::string FormatWithThousands(std::int64_t n);

struct ListColumn {
  std::string title;
  int width = 0;
  int alignment = 0;  // 0 left, 2 centred
};
// The seven columns; titles are title 51 split at ",". An edited message file with fewer
// parts leaves the remaining titles "", extra parts are not shown.
[[nodiscard]] std::vector<ListColumn> ListColumns(const AppContext& context);

// The display text of one cell: path (control characters escaped, see
// EscapeControlCharacters), sizes with thousands separators ("" for kUnknownStoredSize), time
// ("2004-03-05 07:08:09", "" for a value that is no valid date-time), "Y" when encrypted, the
// letters of the set attribute flags in the order A R H S, MD5 in upper case (escaped too: it is
// the archive's text); "" for a column outside 0..6. The path cell is not the entry's name when the
// name holds a control character: commands on a row take the name from the entry itself
// (ArchiveEntry::path).
[[nodiscard]] std::string ListCellText(const ArchiveEntry& entry, int column);
// The same text appended to out, for a printer that fills one buffer with many rows.
void AppendListCellText(std::string& out, const ArchiveEntry& entry, int column);
// The same text without a copy where the entry holds it as shown (a path of printable ASCII
// with no "<", what almost every name is); otherwise the text is made in scratch. For a pass
// over every row (find, sort) that keeps no string per row. The view lives as long as the entry
// and scratch stay unchanged.
[[nodiscard]] std::string_view ListCellTextView(const ArchiveEntry& entry, int column,
                                                std::string& scratch);

// The five figures as shown: the version as it is, the four numbers with thousands separators.
[[nodiscard]] std::array<std::string, 5> SummaryTexts(const ArchiveSummary& summary);

}  // namespace tovask
