// BlockSpill: holds the new stored blocks of a change (compressed or sealed files) within a
// memory budget until the writer has put them into the new archive.
//
// Blocks stay in memory while together they fit the budget; every later one is appended to an
// anonymous scratch file (platform::File::CreateScratch, made on first need, gone when the
// spill ends, also after a crash) and its place handed out instead, which the writer copies
// from (writer.h). Small blocks reach the file in groups: a place can be read only after
// Flush, which the owner calls once every block is kept, before the places are used. A run
// that fits the budget touches no disk. The spill must outlive every index holding its places.
// One thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "archive/archive_index.h"
#include "core/status.h"
#include "platform/bytes.h"
#include "platform/file_handle.h"

namespace tovask {

class BlockSpill {
 public:
  // folder: where the scratch file goes (best on the archive's volume, so the copy stays
  // inside one file system); budget: the bytes kept in memory (AppContext::blockMemoryBudget).
  BlockSpill(std::string folder, std::uint64_t budget)
      : folder_(std::move(folder)), budget_(budget) {}
  // Places point into the spill's own file: it never moves.
  BlockSpill(const BlockSpill&) = delete;
  BlockSpill& operator=(const BlockSpill&) = delete;

  // Takes block: afterwards kept holds it in memory, or names its bytes in the scratch file.
  // On a failure kept is empty and the status holds the writer's messages: 18 then 20 when the
  // scratch file cannot be made, 20 when it cannot be written.
  [[nodiscard]] Status Keep(Bytes&& block, ByteSource& kept);

  // Writes what is still gathered, so that every place handed out can be read. Failure: 20.
  [[nodiscard]] Status Flush();

  // A block too large to hold in memory, written straight to the scratch file as it is made:
  // BeginPieces, Append for each piece, then EndPieces hands out its place (in kept), or
  // DropPieces forgets what was appended (the next block is written over it). One block at a
  // time; Keep is not called in between. Failures as Keep's: 18 then 20 when the scratch file
  // cannot be made, 20 when it cannot be written (after which EndPieces fails with 20).
  [[nodiscard]] Status BeginPieces();
  [[nodiscard]] bool Append(ByteView piece);
  [[nodiscard]] Status EndPieces(ByteSource& kept);
  void DropPieces();

  // The folder for a spill serving the archive at archivePath: the folder of the file the path
  // finally names when it exists, else the folder for temporary files.
  [[nodiscard]] static std::string FolderFor(const std::string& archivePath);

 private:
  // Small spilled blocks are gathered up to this many bytes before one write.
  static constexpr std::size_t kPendingBytes = std::size_t{1} << 20;

  [[nodiscard]] Status MakeScratch();
  [[nodiscard]] bool WritePending();

  std::string folder_;
  std::uint64_t budget_;
  std::uint64_t held_ = 0;  // bytes of the blocks handed back in memory
  std::optional<platform::File> scratch_;
  std::uint64_t scratchSize_ = 0;  // the blocks placed, those gathered in pending_ included
  Bytes pending_;
  std::uint64_t piecesSize_ = 0;  // bytes appended to the block being written in pieces
  bool broken_ = false;
};

}  // namespace tovask
