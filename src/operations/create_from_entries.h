// CreateFromEntries: builds a NEW archive from a stream of entries (EntrySource), such as the
// entries of an archive of another format read one after the other.
//
// The source is asked on the calling thread only, strictly in order (a compressed stream can be
// read no other way): for the next entry, then for its content, read whole into a buffer. Each
// entry's content is encoded as CompressAndAdd encodes a file (EntryEncoder, entry_encoding.h)
// on worker threads (OrderedWork in submit mode), and the results are taken in source order:
// the archive is the one a run on one thread would write (apart from the random cipher choices
// and nonces).
//
// Memory stays within the bound of creating an archive (at most about twice the largest entry
// plus the block budget): contents read ahead and not yet encoded hold at most a fixed window
// together (a larger one is read only when nothing else is in flight, and an entry whose size
// the source does not tell before reading is read only then too), and encoded blocks beyond
// the context's budget wait in a scratch file (block_spill.h).
//
// What an entry of the stream cannot become is told and passed over, never stored wrongly: an
// entry of 2 GiB or more and a name an entry cannot hold (IsSafeEntryName, and no "?") are
// named in 119; the source's own notices for entries it passes over (a link: 118) are recorded
// as it gives them. Of entries with the same name (compared exactly: names that differ in
// letter case only are two entries, as a create stores two such files), the later one is
// stored, at the place of the first, and the earlier one is named in 119: a later entry of a
// stream is the newer version (an appended archive member). When
// anything was passed over, 120 tells how many, after every other message. The archive is
// written when at least one entry is stored (21 and nothing written otherwise). An entry named
// in 119 makes the outcome Failed (the report says whether the archive was written); the
// source's own notices do not: a run that passed over only those is Done and carries them.
//
// Progress (with a sink): 1 (title 11); one report per entry before its content is read, at
// 5 + position * 50 / total of the source's position (5 while the source cannot tell), title
// 12 with the entry's name and its number in the stream ("i", or "i/n" when the source tells
// the count); then the writer's band 75..100. An interrupt (any report answering false) stops
// the run there with 107, and nothing is written.
//
// Failures: the archive path's (109, 100, 1); the source's failure as it gives it (the run
// stops, nothing is written); a declined question of the source (outcome Cancelled, its
// message); 12 when the archive's folder cannot be made; the writer's messages; 111 for an
// encryption failure or an exception from below. The path is replaced as a new archive is: the
// caller decides whether the file there may go.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/app_context.h"
#include "core/data_ops.h"
#include "core/operation.h"
#include "core/status.h"
#include "platform/bytes.h"

namespace tovask {

// One entry as a source hands it on.
struct SourceEntry {
  std::string name;   // the entry name, "\" between levels
  double time = 0.0;  // date-time value (format.h) of its last change
  // Attribute bits only (EntryFlags ReadOnly, Hidden, System, Archive).
  std::uint8_t attributes = 0;
  // Its content's length as the source declares it; nullopt when it is known only once read.
  std::optional<std::uint64_t> size;
};

enum class SourceStep {
  Entry,      // the entry is filled in; its content may be read (or passed over)
  Skipped,    // the source passed over one entry it cannot hand on; the notice says which
  End,        // there are no more entries
  Failed,     // the source cannot go on; the notice says why
  Cancelled,  // the user declined a question the source asked (a password); the notice says so
};

enum class ContentRead {
  Read,       // content holds the entry's bytes, exactly
  TooLarge,   // the content is longer than the limit (content is then unspecified)
  Failed,     // the notice says why; the run stops
  Cancelled,  // the user declined a question (a password); the notice says so
};

// How far a source has read: done of total units (bytes of its file); total 0 when unknown.
struct SourcePosition {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

// Where CreateFromEntries takes its entries from. Called on the operation's thread only; it
// must outlive the call.
class EntrySource {
 public:
  virtual ~EntrySource() = default;
  // The next entry; an entry whose content is not read is passed over by the next call.
  [[nodiscard]] virtual SourceStep Next(SourceEntry& entry, Status& notice) = 0;
  // The content of the entry the last Next gave, read whole into content (resized to its
  // length); at most once per entry. More than limit bytes is TooLarge. keepGoing is to be
  // asked between the pieces of a long read: false means the user interrupted, and the read
  // then stops and fails (its notice need not say more).
  [[nodiscard]] virtual ContentRead ReadContent(Bytes& content, std::uint64_t limit,
                                                const std::function<bool()>& keepGoing,
                                                Status& notice) = 0;
  [[nodiscard]] virtual SourcePosition Position() const { return {}; }
  // The number of entries Next will give, when the source knows it.
  [[nodiscard]] virtual std::optional<std::int64_t> Count() const { return std::nullopt; }
};

// What a run stored and passed over; filled whatever the outcome.
struct EntryStreamReport {
  bool written = false;     // the new archive is in place
  std::int64_t stored = 0;  // entries in it
  std::uint64_t bytes = 0;  // their contents' lengths together
  std::int64_t skipped = 0;
};

struct EntryStreamRequest {
  std::string archivePath;    // absolute path of the new archive
  std::string password = {};  // "" = no encryption
  int level = DataOps::kDefaultLevel;
  EntryStreamReport* report = nullptr;  // optional; owned by the caller
};

[[nodiscard]] Outcome CreateFromEntries(AppContext& context, EntryStreamRequest request,
                                        EntrySource& source, const OperationSeams& seams = {});

}  // namespace tovask
