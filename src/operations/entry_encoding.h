// EntryEncoder: turns one entry's content into the stored block of a new archive row, the one
// way every operation that stores new content does it: digest, compression when strictly
// shorter, and, with a password, encryption with a cipher method drawn per entry.
//
// Threads: an encoder is made once per run on the calling thread (it derives the password's
// key there, once) and is then shared read-only by the workers; Encode touches only the
// caller's EncoderState and thread-safe services, so any number of workers may call it at
// once, each with a state of its own. The encoder holds the AppContext by reference: it must
// not outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archive/archive_index.h"
#include "archive/block_spill.h"
#include "core/app_context.h"
#include "core/data_ops.h"
#include "core/status.h"
#include "platform/bytes.h"

namespace tovask {

// The size and offset fields hold at most 2^31 - 1: content this large cannot be stored.
inline constexpr std::uint64_t kFirstTooLargeSize = std::uint64_t{1} << 31;

// The level that means "chosen by each entry's size" (LevelForSize): the default of the
// operations that store new content. Any other level applies to every entry.
inline constexpr int kLevelBySize = 0;

// The level an entry of size bytes gets by default: DataOps::kDefaultLevel, except from 256 KiB
// below 8 MiB, where level 5 saves about a tenth of the stored bytes for a small part of a
// run's time (small files gain little from a higher level, and a larger file read in pieces is
// the run's time itself).
[[nodiscard]] int LevelForSize(std::uint64_t size);

// The buffers one worker keeps between entries: its compression context and, for callers
// that read into it, its read buffer.
struct EncoderState {
  Compressor compressor;
  Bytes readBuffer;
};

// Content too large to hold in memory, read in pieces: hands the content from its start to
// take, piece by piece, and answers {} when all of it came, or the caller's own message (a read
// failure, a changed length, an interrupt). When take answers false the reader stops there and
// answers {}. It may be called twice for one entry (a second pass stores the content as it is
// when compression did not make it strictly shorter).
using ContentReader = std::function<Status(const std::function<bool(ByteView piece)>& take)>;

class EntryEncoder {
 public:
  // level: kLevelBySize, or 1..19 (other values taken as the nearest end). password: "" = no
  // encryption; a key that cannot be derived fails every Encode (111).
  EntryEncoder(AppContext& context, const std::string& password, int level);

  // Encodes bytes [0, length) of content (length < kFirstTooLargeSize) into entry: md5Text,
  // originalSize, block, storedSize, and the Compressed, Encrypted and SecondCipher flags
  // added to those the caller set (its time, name and attribute flags are left alone).
  // reusable: content is a buffer the caller keeps for later entries (it is copied from, and
  // left in place when small); otherwise it may be moved into the block, and is left empty.
  // what names the entry in a failure's message (111).
  [[nodiscard]] Status Encode(Bytes& content, std::size_t length, bool reusable,
                              EncoderState& state, IndexEntry& entry,
                              const std::string& what) const;

  // Encode for content of length bytes (0 < length < kFirstTooLargeSize) read by read, with
  // the same fields set and the same choices made, but memory bounded by zstd's jobs: the block
  // is written straight into spill (BlockSpill::BeginPieces) and entry.block names its place.
  // Compression uses CompressStream with `workers` of zstd's threads (the frame is the same
  // for any count of 1 or more; callers choose this path by the content's size alone). The
  // reader's own messages are answered as they are; a spill that cannot be written answers as
  // BlockSpill does; a failed encryption 111 (naming what). Runs on the caller's thread.
  [[nodiscard]] Status EncodeInPieces(const ContentReader& read, std::uint64_t length,
                                      unsigned workers, BlockSpill& spill, IndexEntry& entry,
                                      const std::string& what) const;

 private:
  // The level content of size bytes is compressed with.
  [[nodiscard]] int LevelFor(std::uint64_t size) const;

  const AppContext& context_;
  const bool encrypt_;
  const int level_;
  std::shared_ptr<const DataOps::SealingKey> sealingKey_;
};

}  // namespace tovask
