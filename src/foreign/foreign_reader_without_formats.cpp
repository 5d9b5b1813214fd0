// The foreign reader of a build without libarchive (TOVASK_FOREIGN off: the Windows cross
// build, for which Debian has no libarchive). Its list of formats is empty: Open recognises
// nothing and answers as for a file of no listed format, so every archive goes to the .tvk
// reader and its messages (any_archive.h). Since Open never makes a reader, the member
// functions below cannot be reached; they keep the contract's shape for the linker.
#include "archive/format.h"
#include "core/message_codes.h"
#include "foreign/foreign_reader.h"

namespace tovask {

struct ForeignReader::State {};

ForeignReader::ForeignReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ForeignReader::~ForeignReader() = default;
ForeignReader::ForeignReader(ForeignReader&&) noexcept = default;
ForeignReader& ForeignReader::operator=(ForeignReader&&) noexcept = default;

Status ForeignReader::Open(const std::string& path, ForeignPurpose /*purpose*/,
                           std::optional<ForeignReader>& reader) {
  reader.reset();
  return {ErrorCode::NotArchive, {InUpperCase(path), std::string(kArchiveMagic)}};
}

bool ForeignReader::Recognises(const std::string& /*path*/) { return false; }

void ForeignReader::SetPassword(const std::string& /*password*/) {}
void ForeignReader::SetPasswordSource(PasswordSource /*source*/) {}
Status ForeignReader::Next(std::optional<ForeignEntry>& entry) {
  entry.reset();
  return {};
}
Status ForeignReader::Read(const PieceSink& /*out*/, const std::function<bool()>& /*keepGoing*/) {
  return {};
}
bool ForeignReader::CanDecrypt() const { return false; }
bool ForeignReader::ListsWithoutContent() const { return true; }
bool ForeignReader::Spent() const { return true; }
double ForeignReader::FractionRead() const { return 1.0; }
std::string ForeignReader::FormatName() const { return {}; }
std::uint64_t ForeignReader::FilePosition() const { return 0; }
std::uint64_t ForeignReader::FileSize() const { return 0; }

}  // namespace tovask
