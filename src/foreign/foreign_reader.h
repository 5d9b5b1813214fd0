// ForeignReader: reads an archive of another format (zip, tar with or without gzip, bzip2, xz,
// lzma, zstd or lz4 around it, 7z, rar, rar5, iso9660, cpio) entry by entry, read-only. The
// format is recognised by content, from that list only; nothing is ever written through it.
//
// Names come as .tvk stores them: UTF-8 with "\" between levels, without a leading "./" (a
// leading "/" stays, as "\", for the entry-name check to refuse). Names the format marks as
// Unicode are taken as such; other stored bytes (a zip name without the UTF-8 flag) are kept
// when they are well-formed UTF-8 and otherwise read as code page 936; bytes that are neither
// stay as they are. The library runs under a UTF-8 character scope, so this holds whatever
// the process's locale.
//
// The archive is held shared (archive_lock.h) from Open to the reader's end and read through
// that hold only. It is read in one pass in archive order (a compressed stream cannot seek
// back); a zip with its central directory is read through it, which lists sizes without
// reading the data. Content comes in pieces of at most kPieceSize bytes, never more in one
// piece whatever an entry claims. An entry whose size is known gives exactly that many bytes
// (more or fewer is 40); one whose size is not known at most kMaxEntrySize. All the entries of
// one zip together give at most 1100 times the file's size (64 MiB at least): Deflate gives no
// more, so more means entries sharing their data (a zip bomb), refused as damaged.
//
// Passwords: asked through the caller's PasswordSource only when an encrypted entry's content
// is read, at most once per reader. A password given before (SetPassword) is tried first.
//
// Messages (the purpose chooses between the listing's and the extraction's codes):
//   - not an archive of a listed format: 51 / 32 with the path and ".tvk"'s magic;
//   - archive cannot be opened: 2 (then 112 when another program holds it);
//   - damaged header or structure: 53 / 34; the archive ends early: 54 / 37;
//   - an entry's content fails its checksum: 39, or 38 when the entry is encrypted (also for
//     a wrong password); more or fewer bytes than its size: 40;
//   - what the library cannot read (encrypted 7z or rar, PPMd, Deflate64, ...): 117 with a
//     short reason;
//   - whatever the PasswordSource answered instead of a password (36, 113);
//   - 107 when the keep-going callback answered false between pieces.
// After a failure of Next the reader is spent: every further call fails the same way.
//
// Threads and lifetime: one thread at a time; move-only; the archive is closed and released
// when the reader is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/data_ops.h"
#include "core/status.h"

namespace tovask {

enum class ForeignEntryType {
  File,
  Folder,
  SymbolicLink,
  HardLink,
  Other,  // device, fifo, socket
};

// One entry as its archive describes it.
struct ForeignEntry {
  std::string name;  // "\" between levels
  ForeignEntryType type = ForeignEntryType::File;
  std::int64_t size = 0;        // its content's length, when sizeKnown
  bool sizeKnown = false;       // false: the format tells it only after the content (streamed zip)
  double time = 0.0;            // last-write time, a date-time value (archive/format.h)
  std::uint8_t attributes = 0;  // EntryFlags::ReadOnly when the owner may not write it
  bool encrypted = false;
  friend bool operator==(const ForeignEntry&, const ForeignEntry&) = default;
};

// Which message codes failures get: a listing's (53, 54, 51) or an extraction's (34, 37, 32).
enum class ForeignPurpose { Listing, Extraction };

// Called when an encrypted entry's content needs a password and none has been given yet;
// entryName is that entry's. Fills password, or returns why there is none (36 cancelled, 113
// needed but final), which becomes the read's failure.
using PasswordSource = std::function<Status(const std::string& entryName, std::string& password)>;

class ForeignReader {
 public:
  // The largest piece handed to a sink, and the most content one entry may give.
  static constexpr std::size_t kPieceSize = std::size_t{64} << 10;
  static constexpr std::int64_t kMaxEntrySize = std::int64_t{0x7FFFFFFF};

  ~ForeignReader();
  ForeignReader(ForeignReader&&) noexcept;
  ForeignReader& operator=(ForeignReader&&) noexcept;
  ForeignReader(const ForeignReader&) = delete;
  ForeignReader& operator=(const ForeignReader&) = delete;

  // Opens the archive at the absolute path and recognises its format (reading its first
  // header). On failure reader is empty and the status says why.
  [[nodiscard]] static Status Open(const std::string& path, ForeignPurpose purpose,
                                   std::optional<ForeignReader>& reader);

  // Whether the file at the absolute path is of a format this reader takes, also when it is
  // damaged past what recognition reads. Reads only that much (a zip's end record, not its
  // directory), so it costs little beside the Open that follows.
  [[nodiscard]] static bool Recognises(const std::string& path);

  // A password to try instead of asking (a script's, or one the user gave for this run);
  // effective until the library first wants one.
  void SetPassword(const std::string& password);
  void SetPasswordSource(PasswordSource source);

  // The next entry into entry; entry empty at the end of the archive. Content not read is
  // skipped.
  [[nodiscard]] Status Next(std::optional<ForeignEntry>& entry);

  // The current entry's content in pieces, verified by the format's own checks; keepGoing
  // (may be empty) is asked between pieces. Pieces before a failure have been handed over.
  [[nodiscard]] Status Read(const PieceSink& out, const std::function<bool()>& keepGoing);

  // Whether the format's encrypted content can be read at all (zip: yes; 7z, rar: no, and
  // Read answers 117 for such an entry without asking for a password).
  [[nodiscard]] bool CanDecrypt() const;

  // True for a format whose entries are listed without reading through its content (iso9660,
  // whose directory records are all together): going through its entries twice costs little.
  // Not zip: the library reads every entry's local header even with the central directory, so
  // going through a zip's entries reads the whole file (and decompresses a streamed zip's).
  // Known after Open.
  [[nodiscard]] bool ListsWithoutContent() const;

  // True once the archive can no longer be read (a failed header, or content whose failure
  // the library cannot recover from): Next fails from then on.
  [[nodiscard]] bool Spent() const;

  // How far through the archive file the library has read, 0..1 (a zip's reader jumps: its
  // directory at the end comes first).
  [[nodiscard]] double FractionRead() const;

  // A short name of the format, known after Open: "ZIP", "TAR.GZ", "7Z", "RAR5", "ISO9660"...
  [[nodiscard]] std::string FormatName() const;

  // How far the archive's file has been read, for progress: the offset after the bytes last
  // handed to the library (a seekable format may move back), and the file's size.
  [[nodiscard]] std::uint64_t FilePosition() const;
  [[nodiscard]] std::uint64_t FileSize() const;

 private:
  struct State;
  explicit ForeignReader(std::unique_ptr<State> state);
  // Open, stopping once the format is chosen unless firstHeader.
  [[nodiscard]] static Status OpenTo(const std::string& path, ForeignPurpose purpose,
                                     bool firstHeader, std::optional<ForeignReader>& reader);
  std::unique_ptr<State> state_;
};

}  // namespace tovask
