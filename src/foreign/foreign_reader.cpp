#include "foreign/foreign_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/archive_lock.h"
#include "archive/format.h"
#include "core/message_codes.h"
#include "platform/file_handle.h"
#include "platform/text.h"
#include "platform/times.h"
#include "platform/utf8_locale.h"

namespace tovask {

namespace {

// How much of the archive file one read callback hands to the library.
constexpr std::size_t kReadBlock = std::size_t{64} << 10;
// A sound archive is read about once (a zip's directory, then its entries). Entries that
// share their data (a zip "bomb" whose directory points many times at one compressed block)
// make the reader go back over it again and again: past this many passes plus a margin the
// archive counts as damaged, which bounds what it can make us write to the compression ratio
// of the data actually there.
constexpr std::uint64_t kReadPasses = 4;
constexpr std::uint64_t kReadMargin = std::uint64_t{1} << 20;
// A zip's entries compress one by one, and Deflate gives at most 1032 bytes per byte stored:
// more content than that from the whole file means entries share their data (a directory
// pointing many times into one block), refused as damaged. Other methods in zips (bzip2,
// LZMA) are rare; their content is bounded the same way, with a floor for small files.
constexpr std::uint64_t kZipRatio = 1100;
constexpr std::uint64_t kZipFloor = std::uint64_t{64} << 20;

// What a sparse entry's holes are handed over as.
constexpr std::array<std::uint8_t, ForeignReader::kPieceSize> kZeros{};

// The reasons given with 117.
constexpr std::string_view kUnsupportedEncryption = "不支持这种加密方式";
constexpr std::string_view kUnsupportedMethod = "不支持这种压缩方法";
constexpr std::string_view kUnsupportedFeature = "不支持这种格式的某项功能";

bool Contains(const std::string& lowered, std::string_view part) {
  return lowered.find(part) != std::string::npos;
}

std::string Lowered(const char* text) {
  std::string result = text != nullptr ? text : "";
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

double DateTimeOfUnix(std::int64_t unixSeconds) {
  const std::optional<platform::LocalDateTime> local = platform::LocalFromUnix(unixSeconds);
  // Outside the years 1..9999 there is no date-time value: the format's day zero stands in.
  return local ? DateTimeFromLocal(*local) : 0.0;
}

// "\" between levels, no leading "./", no trailing separator. A leading "/" stays (as "\"), so
// the entry-name check refuses the absolute name instead of it being quietly made relative.
std::string StoredName(std::string_view raw) {
  std::string name(raw);
  std::replace(name.begin(), name.end(), '/', '\\');
  while (name.starts_with(".\\")) name.erase(0, 2);
  while (name.size() > 1 && name.back() == '\\') name.pop_back();
  return name;
}

// The entry's name in UTF-8. Names the format marks as Unicode (a zip's UTF-8 flag or Unicode
// path field, 7z, Joliet, pax) come converted; other names come as stored bytes. Those are
// kept when they are well-formed UTF-8 (what Unix tools store) and otherwise read as the
// Chinese code page 936 (what Windows tools store); bytes that are neither stay as they are.
// Inside an effective UTF-8 scope the library's own form of a name is already that UTF-8,
// and asking for it spares a conversion per entry (a tenth of listing a big zip).
std::string NameOf(archive_entry* entry) {
  const char* name = nullptr;
  if (platform::Utf8CharacterScope::Effective()) name = archive_entry_pathname(entry);
  if (name == nullptr) name = archive_entry_pathname_utf8(entry);
  if (name == nullptr) name = archive_entry_pathname(entry);
  std::string text = name != nullptr ? name : "";
  if (platform::IsValidUtf8(text)) return text;
  return platform::GbkToUtf8(text).value_or(text);
}

ForeignEntryType TypeOf(archive_entry* entry) {
  if (archive_entry_hardlink(entry) != nullptr) return ForeignEntryType::HardLink;
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
      return ForeignEntryType::File;
    case AE_IFDIR:
      return ForeignEntryType::Folder;
    case AE_IFLNK:
      return ForeignEntryType::SymbolicLink;
    default:
      return ForeignEntryType::Other;
  }
}

}  // namespace

struct ForeignReader::State {
  enum class Phase { Header, Data };

  State(std::string archivePath, ForeignPurpose purpose, ArchiveLock held)
      : path(std::move(archivePath)), purpose(purpose), lock(std::move(held)) {}
  ~State() {
    if (handle != nullptr) archive_read_free(handle);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  std::string path;
  ForeignPurpose purpose;
  ArchiveLock lock;
  std::uint64_t fileSize = 0;
  std::uint64_t position = 0;      // of the next read callback
  bool readFailed = false;         // the file itself could not be read
  std::uint64_t readTotal = 0;     // bytes handed to the library so far
  bool overread = false;           // more than kReadPasses over the file: data shared by entries
  std::uint64_t contentTotal = 0;  // content handed out so far, all entries
  std::vector<std::uint8_t> fileBlock = std::vector<std::uint8_t>(kReadBlock);
  std::vector<std::uint8_t> piece = std::vector<std::uint8_t>(kPieceSize);

  archive* handle = nullptr;
  archive_entry* current = nullptr;  // the library's, valid until the next header is read
  bool firstPending = false;         // Open read the first header; Next hands it out
  bool atEnd = false;
  std::optional<ForeignEntry> entry;  // the current one as handed out
  Status spent;                       // set once Next failed: every further call fails so

  PasswordSource passwordSource;
  std::string password;
  bool passwordGiven = false;    // SetPassword: offered without asking
  bool passwordOffered = false;  // handed to the library once (it keeps it)
  Status passwordRefusal;        // what the source answered instead of a password

  [[nodiscard]] MessageArg UpperPath() const { return InUpperCase(path); }

  [[nodiscard]] Status Damaged() const {
    return {purpose == ForeignPurpose::Listing ? ErrorCode::Damaged : ErrorCode::ExtractDamaged,
            {UpperPath()}};
  }
  [[nodiscard]] Status EndedEarly() const {
    return {
        purpose == ForeignPurpose::Listing ? ErrorCode::EndedEarly : ErrorCode::ExtractEndedEarly,
        {UpperPath()}};
  }
  [[nodiscard]] Status Unsupported(std::string_view reason) const {
    return {ErrorCode::UnsupportedArchive, {UpperPath(), reason}};
  }

  // The library's last failure in our messages. The library tells its failures only as
  // English text, so they are sorted by what that text says, most specific first.
  Status Failure(Phase phase) {
    if (!passwordRefusal.ok()) return std::exchange(passwordRefusal, {});
    if (readFailed) return EndedEarly();
    if (overread) return Damaged();
    const std::string text = Lowered(archive_error_string(handle));
    const bool encrypted = entry && entry->encrypted;
    if (Contains(text, "passphrase")) return ErrorCode::DigestEncrypted;
    if (Contains(text, "encrypt")) return Unsupported(kUnsupportedEncryption);
    if (Contains(text, "ppmd") || Contains(text, "deflate64") ||
        Contains(text, "compression method") || Contains(text, "unsupported compression") ||
        Contains(text, "unknown compression") || Contains(text, "compression type")) {
      return Unsupported(kUnsupportedMethod);
    }
    if (Contains(text, "not supported") || Contains(text, "unsupported")) {
      return Unsupported(kUnsupportedFeature);
    }
    if (Contains(text, "truncated") || Contains(text, "premature") ||
        Contains(text, "unexpected end") || Contains(text, "end of file") ||
        Contains(text, "ended early")) {
      return EndedEarly();
    }
    if (phase == Phase::Data) {
      return encrypted ? ErrorCode::DigestEncrypted : ErrorCode::DigestDamaged;
    }
    return Damaged();
  }

  // The library's callbacks: the archive is read through the held file only.
  static la_ssize_t ReadCallback(archive*, void* client, const void** buffer) {
    auto* state = static_cast<State*>(client);
    if (state->readTotal > kReadPasses * state->fileSize + kReadMargin) {
      state->overread = true;
      return -1;
    }
    const std::optional<std::size_t> got = state->lock.file().ReadAt(
        state->position, state->fileBlock.data(), state->fileBlock.size());
    if (!got) {
      state->readFailed = true;
      return -1;
    }
    state->position += *got;
    state->readTotal += *got;
    *buffer = state->fileBlock.data();
    return static_cast<la_ssize_t>(*got);
  }
  static la_int64_t SkipCallback(archive*, void* client, la_int64_t request) {
    auto* state = static_cast<State*>(client);
    if (request <= 0) return 0;
    const std::uint64_t left =
        state->position < state->fileSize ? state->fileSize - state->position : 0;
    const std::uint64_t skipped = std::min(static_cast<std::uint64_t>(request), left);
    state->position += skipped;
    return static_cast<la_int64_t>(skipped);
  }
  static la_int64_t SeekCallback(archive*, void* client, la_int64_t offset, int whence) {
    auto* state = static_cast<State*>(client);
    la_int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<la_int64_t>(state->position);
    if (whence == SEEK_END) base = static_cast<la_int64_t>(state->fileSize);
    const la_int64_t target = base + offset;
    if (offset > 0 && target < base) return ARCHIVE_FATAL;  // overflow
    if (target < 0) return ARCHIVE_FATAL;
    state->position = static_cast<std::uint64_t>(target);
    return target;
  }
  // Asked by the library when an encrypted entry needs a password (it keeps what it got for
  // the entries after). The password given before is offered, else the source is asked; either
  // happens once, so a wrong password ends in the library's refusal instead of a loop.
  static const char* PassphraseCallback(archive*, void* client) {
    auto* state = static_cast<State*>(client);
    if (state->passwordOffered) return nullptr;
    state->passwordOffered = true;
    if (!state->passwordGiven) {
      if (!state->passwordSource) return nullptr;
      try {
        const std::string name = state->entry ? state->entry->name : std::string();
        Status answered = state->passwordSource(name, state->password);
        if (!answered.ok()) {
          state->passwordRefusal = std::move(answered);
          return nullptr;
        }
      } catch (const std::exception&) {
        state->passwordRefusal = Status(ErrorCode::InternalFailure, {"密码"});
        return nullptr;
      }
    }
    return state->password.c_str();
  }

  // Reads the next header into current (null at the end).
  Status ReadHeader() {
    const int result = archive_read_next_header(handle, &current);
    if (result == ARCHIVE_EOF) {
      current = nullptr;
      atEnd = true;
      return {};
    }
    if (result < ARCHIVE_WARN) {
      current = nullptr;
      return Failure(Phase::Header);
    }
    return {};
  }

  [[nodiscard]] ForeignEntry Describe() const {
    ForeignEntry described;
    described.name = StoredName(NameOf(current));
    described.type = TypeOf(current);
    described.sizeKnown = archive_entry_size_is_set(current) != 0;
    described.size = described.sizeKnown ? std::max<la_int64_t>(archive_entry_size(current), 0) : 0;
    described.time = archive_entry_mtime_is_set(current) != 0
                         ? DateTimeOfUnix(static_cast<std::int64_t>(archive_entry_mtime(current)))
                         : 0.0;
    if ((archive_entry_mode(current) & 0200) == 0) described.attributes |= EntryFlags::ReadOnly;
    described.encrypted = archive_entry_is_encrypted(current) != 0;
    return described;
  }
};

ForeignReader::ForeignReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ForeignReader::~ForeignReader() {
  if (state_) {
    const platform::Utf8CharacterScope utf8;
    state_.reset();
  }
}
ForeignReader::ForeignReader(ForeignReader&&) noexcept = default;
ForeignReader& ForeignReader::operator=(ForeignReader&&) noexcept = default;

Status ForeignReader::Open(const std::string& path, ForeignPurpose purpose,
                           std::optional<ForeignReader>& reader) {
  return OpenTo(path, purpose, true, reader);
}

bool ForeignReader::Recognises(const std::string& path) {
  std::optional<ForeignReader> reader;
  const Status opened = OpenTo(path, ForeignPurpose::Listing, false, reader);
  return opened.ok() || opened.messages().front().code != ErrorCode::NotArchive;
}

Status ForeignReader::OpenTo(const std::string& path, ForeignPurpose purpose, bool firstHeader,
                             std::optional<ForeignReader>& reader) {
  reader.reset();
  std::optional<ArchiveLock> lock;
  if (Status held =
          ArchiveLock::Acquire(path, ArchiveLock::Purpose::Read, ErrorCode::ReadFile, lock);
      !held) {
    return held;
  }
  const std::optional<std::uint64_t> size = lock->file().Size();
  if (!size) return {ErrorCode::ReadFile, {InUpperCase(path)}};

  // The library converts names through the C library's character functions, which must
  // produce UTF-8 for every call on this archive, from its creation to its end.
  const platform::Utf8CharacterScope utf8;
  auto state = std::make_unique<State>(path, purpose, std::move(*lock));
  state->fileSize = *size;
  archive* a = archive_read_new();
  if (a == nullptr) return {ErrorCode::InternalFailure, {"分配内存"}};
  state->handle = a;

  // An explicit list: with every format on, a compressed text file would be taken for an
  // archive of some loose format.
  archive_read_support_filter_gzip(a);
  archive_read_support_filter_bzip2(a);
  archive_read_support_filter_xz(a);
  archive_read_support_filter_lzma(a);
  archive_read_support_filter_zstd(a);
  archive_read_support_filter_lz4(a);
  archive_read_support_format_zip(a);  // the central directory when there is one, else streamed
  archive_read_support_format_tar(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  archive_read_support_format_iso9660(a);
  archive_read_support_format_cpio(a);

  archive_read_set_callback_data(a, state.get());
  archive_read_set_read_callback(a, &State::ReadCallback);
  archive_read_set_skip_callback(a, &State::SkipCallback);
  archive_read_set_seek_callback(a, &State::SeekCallback);
  archive_read_set_passphrase_callback(a, state.get(), &State::PassphraseCallback);
  // The format is chosen while opening (the library's bidding); the first header then tells
  // whether the archive's start can be read.
  const auto refusal = [&]() -> Status {
    if (!state->readFailed &&
        Lowered(archive_error_string(a)).starts_with("unrecognized archive format")) {
      return {ErrorCode::NotArchive, {InUpperCase(path), std::string(kArchiveMagic)}};
    }
    return state->Failure(State::Phase::Header);
  };
  if (archive_read_open1(a) < ARCHIVE_WARN) return refusal();
  if (!firstHeader) {
    reader.emplace(ForeignReader(std::move(state)));
    return {};
  }
  const int first = archive_read_next_header(a, &state->current);
  if (first == ARCHIVE_EOF) {
    state->atEnd = true;
  } else if (first < ARCHIVE_WARN) {
    return refusal();
  } else {
    state->firstPending = true;
  }
  reader.emplace(ForeignReader(std::move(state)));
  return {};
}

void ForeignReader::SetPassword(const std::string& password) {
  if (password.empty() || state_->passwordOffered) return;
  state_->password = password;
  state_->passwordGiven = true;
}

void ForeignReader::SetPasswordSource(PasswordSource source) {
  state_->passwordSource = std::move(source);
}

Status ForeignReader::Next(std::optional<ForeignEntry>& entry) {
  entry.reset();
  State& s = *state_;
  if (!s.spent.ok()) return Status(s.spent);
  const platform::Utf8CharacterScope utf8;
  if (s.firstPending) {
    s.firstPending = false;
  } else if (!s.atEnd) {
    s.entry.reset();
    if (Status read = s.ReadHeader(); !read) {
      s.spent = read;
      return read;
    }
  }
  if (s.atEnd) {
    s.entry.reset();
    return {};
  }
  s.entry = s.Describe();
  entry = s.entry;
  return {};
}

Status ForeignReader::Read(const PieceSink& out, const std::function<bool()>& keepGoing) {
  State& s = *state_;
  if (!s.spent.ok()) return Status(s.spent);
  if (!s.entry || s.current == nullptr) return {};
  const platform::Utf8CharacterScope utf8;
  const ForeignEntry& entry = *s.entry;
  if (entry.encrypted && !CanDecrypt()) return s.Unsupported(kUnsupportedEncryption);
  const std::int64_t limit = entry.sizeKnown ? entry.size : kMaxEntrySize;
  const bool zip = (archive_format(s.handle) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
  std::int64_t total = 0;
  // Hands over content up to offset end: the bytes at data, or zeros (a sparse entry's hole)
  // when data is null. More than the entry claims, or than any entry may give (overlapping or
  // looping data), is refused before the excess is handed over.
  const auto handOver = [&](const std::uint8_t* data, std::int64_t end) -> Status {
    if (end > limit) return ErrorCode::LengthDamaged;
    while (total < end) {
      const auto size = static_cast<std::size_t>(
          std::min<std::int64_t>(end - total, static_cast<std::int64_t>(kPieceSize)));
      s.contentTotal += size;
      if (zip && s.contentTotal > std::max(kZipFloor, kZipRatio * s.fileSize)) {
        s.spent = s.Damaged();
        return s.Damaged();
      }
      out(ByteView(data != nullptr ? data : kZeros.data(), size));
      if (data != nullptr) data += size;
      total += static_cast<std::int64_t>(size);
    }
    return {};
  };
  for (;;) {
    if (keepGoing && !keepGoing()) return ErrorCode::Interrupted;
    // The library's own buffer, not a copy of it.
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int result = archive_read_data_block(s.handle, &block, &size, &offset);
    if (result == ARCHIVE_EOF) {
      // The end's offset is the entry's length: past the last block, a sparse entry's last
      // hole.
      if (offset > total) {
        if (Status hole = handOver(nullptr, offset); !hole) return hole;
      }
      break;
    }
    // A warning here is a check that failed (a zip's CRC-32 or its sizes at the entry's end).
    if (result < ARCHIVE_OK) {
      Status failed = s.Failure(State::Phase::Data);
      if (result == ARCHIVE_FATAL) s.spent = failed;
      return failed;
    }
    // A block starts where the last one ended, or later past a hole; never earlier.
    if (offset < total || offset > limit) return ErrorCode::LengthDamaged;
    if (Status hole = handOver(nullptr, offset); !hole) return hole;
    if (Status data = handOver(static_cast<const std::uint8_t*>(block),
                               offset + static_cast<std::int64_t>(size));
        !data) {
      return data;
    }
  }
  if (entry.sizeKnown && total != entry.size) return ErrorCode::LengthDamaged;
  return {};
}

bool ForeignReader::CanDecrypt() const {
  return (archive_read_format_capabilities(state_->handle) &
          ARCHIVE_READ_FORMAT_CAPS_ENCRYPT_DATA) != 0;
}

bool ForeignReader::ListsWithoutContent() const {
  const int format = archive_format(state_->handle) & ARCHIVE_FORMAT_BASE_MASK;
  return format == ARCHIVE_FORMAT_ISO9660;
}

bool ForeignReader::Spent() const { return !state_->spent.ok(); }

double ForeignReader::FractionRead() const {
  if (state_->fileSize == 0) return 1.0;
  return std::min(1.0,
                  static_cast<double>(state_->position) / static_cast<double>(state_->fileSize));
}

std::string ForeignReader::FormatName() const {
  archive* a = state_->handle;
  std::string_view base = "?";
  std::string_view suffix;
  switch (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_ZIP:
      base = "ZIP";
      break;
    case ARCHIVE_FORMAT_TAR:
      base = "TAR";
      break;
    case ARCHIVE_FORMAT_7ZIP:
      base = "7Z";
      break;
    case ARCHIVE_FORMAT_RAR:
      base = "RAR";
      break;
    case ARCHIVE_FORMAT_RAR_V5:
      base = "RAR5";
      break;
    case ARCHIVE_FORMAT_ISO9660:
      base = "ISO9660";
      break;
    case ARCHIVE_FORMAT_CPIO:
      base = "CPIO";
      break;
    default:
      base = "?";
      break;
  }
  switch (archive_filter_code(a, 0)) {
    case ARCHIVE_FILTER_GZIP:
      suffix = ".GZ";
      break;
    case ARCHIVE_FILTER_BZIP2:
      suffix = ".BZ2";
      break;
    case ARCHIVE_FILTER_XZ:
      suffix = ".XZ";
      break;
    case ARCHIVE_FILTER_LZMA:
      suffix = ".LZMA";
      break;
    case ARCHIVE_FILTER_ZSTD:
      suffix = ".ZST";
      break;
    case ARCHIVE_FILTER_LZ4:
      suffix = ".LZ4";
      break;
    default:
      break;
  }
  // Joined in one buffer of the final size (gcc 12 at -O3 misreads appends to a short literal).
  std::string name(base.size() + suffix.size(), '\0');
  base.copy(name.data(), base.size());
  suffix.copy(name.data() + base.size(), suffix.size());
  return name;
}

std::uint64_t ForeignReader::FilePosition() const { return state_->position; }

std::uint64_t ForeignReader::FileSize() const { return state_->fileSize; }

}  // namespace tovask
