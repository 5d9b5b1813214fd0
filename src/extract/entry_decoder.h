// Reading, decoding and verifying the data of one entry in pieces, so memory stays bounded
// whatever the entry's size or the sizes its record claims.
//
// The checks and their order are those of extraction.h: the stored block must lie inside the
// archive file and read completely (else ReadFailed); the content's digest must match (else
// DigestMismatch), then its length (else LengthMismatch). Content that cannot be decoded (a
// wrong password, a damaged frame, a frame larger than the entry's original size) counts as
// empty, as DecodeDataBlock gives it, and is checked as such.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "core/data_ops.h"
#include "platform/file_handle.h"

namespace tovask {

enum class EntryCheck { Ok, ReadFailed, DigestMismatch, LengthMismatch, Stopped };

struct EntryDecodeResult {
  EntryCheck check = EntryCheck::ReadFailed;
  // The block could not be decoded, so its content is empty, whatever pieces were handed out
  // (with Ok only for an entry whose original size is 0).
  bool decodedEmpty = false;
};

// The archive file the records were loaded from, for reading blocks from any thread.
struct ArchiveSource {
  const platform::File* file = nullptr;
  std::uint64_t size = 0;  // the file's size
};

// Bytes read from the archive per piece.
inline constexpr std::size_t kDecodePiece = std::size_t{1} << 20;

// What one thread keeps from entry to entry while decoding: the buffer of stored bytes, the
// digest and the decompression state, so that decoding many small entries allocates once. One
// per thread; the functions below leave it ready for the next entry, also after a stop.
struct DecodeScratch {
  Bytes readBuffer;
  DigestStream digest;
  bool digestUsed = false;  // the digest holds pieces of an entry left unfinished
  std::optional<DecompressStream> decompress;
};

// Reads entry i's block in pieces into the scratch's buffer, decodes it and
// hands each piece of content to out. The pieces are final only when the result is Ok and
// not decodedEmpty. keepGoing (may be empty) is asked before each stored piece after the first
// and after each kDecodePiece of content; when it answers false the result is Stopped.
// Touches no state but dataOps' key cache (through BeginDecrypt), so any number of threads may
// decode at once.
[[nodiscard]] EntryDecodeResult DecodeEntryData(DataOps& dataOps, const ArchiveSource& archive,
                                                const ArchiveRecords& records, std::size_t i,
                                                const std::string& password, const PieceSink& out,
                                                const std::function<bool()>& keepGoing,
                                                DecodeScratch& scratch);

// DecodeEntryData for a large entry on two threads: the calling thread reads, decodes and
// hands each piece to out (so the content is still in its cache when out writes it), and a
// helper thread digests the same pieces meanwhile; at most kPipelinePieces pieces of
// kPipelinePiece bytes wait for the digest (small enough to stay in the processor's cache).
// The result, the pieces and the keepGoing questions are those of DecodeEntryData; a stop or
// an exception ends the helper before this returns.
inline constexpr std::size_t kPipelinePieces = 8;
inline constexpr std::size_t kPipelinePiece = std::size_t{128} << 10;
[[nodiscard]] EntryDecodeResult DecodeEntryPipelined(DataOps& dataOps, const ArchiveSource& archive,
                                                     const ArchiveRecords& records, std::size_t i,
                                                     const std::string& password,
                                                     const PieceSink& out,
                                                     const std::function<bool()>& keepGoing,
                                                     DecodeScratch& scratch);

// Entries first..first+count-1, each decoded and checked as DecodeEntryData does it (without
// keepGoing), their neighbouring blocks read together: blocks that follow one another in the
// archive are read with one read of at most kDecodePiece bytes, so a run of small entries costs
// a read or two, not one per entry (a block larger than that is read alone, in pieces).
// out(k, piece) receives entry k's pieces, final as for DecodeEntryData; results[k - first]
// (resized to count) its result. Thread-safe as DecodeEntryData.
void DecodeEntryRun(DataOps& dataOps, const ArchiveSource& archive, const ArchiveRecords& records,
                    std::size_t first, std::size_t count, const std::string& password,
                    const std::function<void(std::size_t, ByteView)>& out,
                    std::vector<EntryDecodeResult>& results, DecodeScratch& scratch);

// The distinct key choices (DataOps::kKeyChoiceSize bytes at the start of their blocks) that
// decrypting the encrypted entries among those wanted would derive a key for, in the order
// first met: how many keys a run needs, and what DataOps::PrimeKeys derives at once before the
// entries are decoded. Reads those bytes only; stops once there are more than stopAbove. A
// block that does not hold them within the archive needs no key (it fails its checks without
// one); nullopt when a read fails.
[[nodiscard]] std::optional<std::vector<DataOps::KeyChoice>> KeyChoicesNeeded(
    const ArchiveSource& archive, const ArchiveRecords& records,
    const std::function<bool(std::size_t)>& wanted, std::size_t stopAbove);

}  // namespace tovask
