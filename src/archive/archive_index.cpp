#include "archive/archive_index.h"

#include <utility>

namespace tovask {

IndexEntry& ArchiveIndex::Add(ArchiveEntry record, ByteSource block) {
  IndexEntry& row = entries.emplace_back();
  static_cast<ArchiveEntry&>(row) = std::move(record);
  row.storedSize = static_cast<std::int32_t>(block.size());
  row.block = std::move(block);
  return row;
}

void ArchiveIndex::Clear() {
  // Swapping with an empty vector releases the memory, not only the rows: an operation that
  // held every stored block must give that memory back when it ends.
  std::vector<IndexEntry>().swap(entries);
  dataArea.reset();
  dataAreaStart = 0;
}

}  // namespace tovask
