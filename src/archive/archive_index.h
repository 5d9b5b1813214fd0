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
#include <variant>
#include <vector>

#include "archive/format.h"
#include "platform/bytes.h"
#include "platform/file_handle.h"

namespace tovask {

// Where bytes of an open file lie: `length` bytes at `offset` of `file`.
struct BytePlace {
  const platform::File* file = nullptr;
  std::int64_t offset = 0;
  std::int64_t length = 0;
};

// Bytes bound for a new archive: held in memory, or a place in an open file. One of the two,
// so that a row carries 32 bytes for its block whichever it is (an index can hold millions).
class ByteSource {
 public:
  ByteSource() = default;  // held, empty
  [[nodiscard]] static ByteSource Held(Bytes bytes) { return ByteSource(std::move(bytes)); }
  [[nodiscard]] static ByteSource Placed(const platform::File& file, std::int64_t offset,
                                         std::int64_t length) {
    return ByteSource(BytePlace{&file, offset, length});
  }

  [[nodiscard]] bool inFile() const { return std::holds_alternative<BytePlace>(where_); }
  [[nodiscard]] std::int64_t size() const {
    const auto* place = std::get_if<BytePlace>(&where_);
    return place != nullptr ? place->length : static_cast<std::int64_t>(bytes().size());
  }
  // The held bytes; only when !inFile() (else std::bad_variant_access).
  [[nodiscard]] Bytes& bytes() { return std::get<Bytes>(where_); }
  [[nodiscard]] const Bytes& bytes() const { return std::get<Bytes>(where_); }
  // The place; only when inFile() (else std::bad_variant_access).
  [[nodiscard]] const BytePlace& place() const { return std::get<BytePlace>(where_); }
  // The bytes into out, read from the file when they lie there; false when that read fails or
  // comes short. Safe from any thread (File::ReadAt).
  [[nodiscard]] bool ReadInto(Bytes& out) const;

 private:
  explicit ByteSource(Bytes bytes) : where_(std::move(bytes)) {}
  explicit ByteSource(BytePlace place) : where_(place) {}

  std::variant<Bytes, BytePlace> where_;
};

// One entry: the fields of its record, and its stored block where the index carries blocks
// (a load with blocks, and the entries a change adds or re-encodes). A row without a block
// has an empty one; its record's storedSize and dataOffset still say where it lies.
struct IndexEntry : ArchiveEntry {
  ByteSource block;
  // Where the row's index block (length field and frame) lies in ArchiveIndex::loadedRecords,
  // for a row loaded through a change's hold; length 0 for every other row. The writer copies
  // that block instead of compressing the record again when the record it would write is
  // exactly the one the frame holds (it checks), so a row whose fields an edit changes, or
  // whose data offset moves, is simply encoded anew.
  std::int64_t recordAt = 0;
  std::uint32_t recordLength = 0;
};

enum class LoadMode {
  IndexOnly,  // the records only (rows with empty blocks; ArchiveRecords holds them leaner)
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
  // Set by a load through a change's hold (LoadOptions::lock): the loaded archive's index
  // blocks, where the rows' recordAt points (offsets from this place's start).
  std::optional<BytePlace> loadedRecords;

  [[nodiscard]] std::size_t size() const { return entries.size(); }
  // Appends a row of the record's fields with block as its stored block; the record's
  // storedSize becomes the block's size (its dataOffset is the writer's to lay out).
  IndexEntry& Add(ArchiveEntry record, ByteSource block);
  // Empties the rows, the data area and the loaded records' place (memory released) and sets
  // dataAreaStart to 0.
  void Clear();
};

// An archive's records without their blocks: what a listing, a test and an extraction hold
// (they read each block from the archive when they reach it). A row here is a block source
// smaller than an index's, which counts in an archive of a million entries.
struct ArchiveRecords {
  std::vector<ArchiveEntry> entries;
  // File position of the data area: a record's block starts dataOffset bytes after it.
  std::int64_t dataAreaStart = 0;

  [[nodiscard]] std::size_t size() const { return entries.size(); }
  // Empties the rows (memory released) and sets dataAreaStart to 0.
  void Clear();
};

}  // namespace tovask
