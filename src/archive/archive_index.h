// ArchiveIndex: the in-memory table of one archive, one row per entry in file order. Filled by
// LoadArchiveIndex (reader.h), edited in memory by the operations, written by WriteArchive
// (writer.h).
//
// A row is the entry's record (ArchiveEntry) and, where the index carries it, its stored block:
// bytes held in memory, or a place in an open file. The file of a place belongs to whoever
// filled the index (a change's ArchiveLock, a BlockSpill) and must stay open while the index
// is used; the index never owns or closes it.
//
// Threads: the index belongs to one thread. While no thread changes it, any number of threads
// may read it, and may read places through their files (platform::File::ReadAt is safe from
// any thread).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "archive/format.h"
#include "platform/bytes.h"
#include "platform/file_handle.h"

namespace tovask {

// Bytes bound for a new archive: held in memory, or `length` bytes at `offset` of an open file.
struct ByteSource {
  Bytes bytes;                           // the bytes themselves, when file is null
  const platform::File* file = nullptr;  // else: where they lie
  std::int64_t offset = 0;
  std::int64_t length = 0;

  [[nodiscard]] static ByteSource Held(Bytes bytes) { return {std::move(bytes), nullptr, 0, 0}; }
  [[nodiscard]] static ByteSource Placed(const platform::File& file, std::int64_t offset,
                                         std::int64_t length) {
    return {Bytes{}, &file, offset, length};
  }
  [[nodiscard]] bool inFile() const { return file != nullptr; }
  [[nodiscard]] std::int64_t size() const {
    return file != nullptr ? length : static_cast<std::int64_t>(bytes.size());
  }
  // The bytes into out, read from the file when they lie there; false when that read fails or
  // comes short. Safe from any thread (File::ReadAt).
  [[nodiscard]] bool ReadInto(Bytes& out) const;
};

// One entry: the fields of its record, and its stored block where the index carries blocks
// (a load with blocks, and the entries a change adds or re-encodes). A row without a block
// has an empty one; its record's storedSize and dataOffset still say where it lies.
struct IndexEntry : ArchiveEntry {
  ByteSource block;
};

enum class LoadMode {
  IndexOnly,  // the records only
  // Also each kept entry's block, checked to lie inside the file: a place in the caller's
  // hold (LoadOptions::lock), or read into memory when the load holds the archive itself
  // (its file closes with the load). The writer then rebuilds the data area from the blocks.
  WithBlocks,
  // Also the whole data area, as a place or in memory by the same rule: the writer carries it
  // over byte for byte, with every record's data offset as it is.
  WithDataArea,
};

struct ArchiveIndex {
  std::vector<IndexEntry> entries;
  // Set after a WithDataArea load: the writer keeps this data area and every row's dataOffset
  // (carried-over layout). Unset: the writer lays out the rows' blocks in order.
  std::optional<ByteSource> dataArea;
  // File position of the data area of the archive last loaded or written.
  std::int64_t dataAreaStart = 0;

  [[nodiscard]] std::size_t size() const { return entries.size(); }
  // Appends a row of the record's fields with block as its stored block; the record's
  // storedSize becomes the block's size (its dataOffset is the writer's to lay out).
  IndexEntry& Add(ArchiveEntry record, ByteSource block);
  // Empties the rows and the data area (memory released) and sets dataAreaStart to 0.
  void Clear();
};

}  // namespace tovask
