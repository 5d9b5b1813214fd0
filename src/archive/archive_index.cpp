#include "archive/archive_index.h"

#include <utility>

namespace tovask {

bool ByteSource::ReadInto(Bytes& out) const {
  if (!inFile()) {
    out = bytes();
    return true;
  }
  const BytePlace& at = place();
  out.resize(static_cast<std::size_t>(at.length));
  const auto got = at.file->ReadAt(static_cast<std::uint64_t>(at.offset), out.data(), out.size());
  return got && *got == out.size();
}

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
  loadedRecords.reset();
  dataAreaStart = 0;
}

void ArchiveRecords::Clear() {
  std::vector<ArchiveEntry>().swap(entries);
  dataAreaStart = 0;
}

}  // namespace tovask
