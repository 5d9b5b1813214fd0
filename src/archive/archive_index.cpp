#include "archive/archive_index.h"

#include <utility>

namespace tovask {

bool ByteSource::ReadInto(Bytes& out) const {
  if (file == nullptr) {
    out = bytes;
    return true;
  }
  out.resize(static_cast<std::size_t>(length));
  const auto got = file->ReadAt(static_cast<std::uint64_t>(offset), out.data(), out.size());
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
  dataAreaStart = 0;
}

}  // namespace tovask
