#include "operations/entry_encoding.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "archive/format.h"
#include "core/message_codes.h"

namespace tovask {
namespace {

constexpr int kLowestLevel = 1;
constexpr int kHighestLevel = 19;

// A worker keeps buffers up to this size between entries.
constexpr std::size_t kKeptBufferBytes = std::size_t{8} << 20;

}  // namespace

int LevelForSize(std::uint64_t size) {
  constexpr std::uint64_t kFrom = std::uint64_t{256} << 10;
  constexpr std::uint64_t kBelow = std::uint64_t{8} << 20;
  return size >= kFrom && size < kBelow ? 5 : DataOps::kDefaultLevel;
}

int EntryEncoder::LevelFor(std::uint64_t size) const {
  return level_ == kLevelBySize ? LevelForSize(size) : level_;
}

EntryEncoder::EntryEncoder(AppContext& context, const std::string& password, int level)
    : context_(context),
      encrypt_(!password.empty()),
      level_(level == kLevelBySize ? kLevelBySize
                                   : std::clamp(level, kLowestLevel, kHighestLevel)) {
  // Derived once, here, for every worker (a failed derivation fails each entry, as an
  // encryption failure).
  if (encrypt_) sealingKey_ = context.dataOps.SealingKeyFor(password);
}

Status EntryEncoder::Encode(Bytes& content, std::size_t length, bool reusable, EncoderState& state,
                            IndexEntry& entry, const std::string& what) const {
  const ByteView view(content.data(), length);
  entry.md5Text = context_.dataOps.Digest(view);  // const and stateless: thread-safe
  entry.originalSize = static_cast<std::int32_t>(length);
  Bytes& block = entry.block.bytes();

  // An empty frame for non-empty content can only be a failed compression; storing it as
  // "compressed" would lose the entry, so the raw content is kept instead.
  const ByteView frame =
      view.empty() ? ByteView{} : state.compressor.CompressInPlace(view, LevelFor(length));
  // Buffers grown by an unusually large entry are not kept for the small ones after it; they
  // go before the block is made, so a large entry is held at most twice at any moment.
  const bool keepBuffer = reusable && content.size() <= kKeptBufferBytes;
  if (!frame.empty() && frame.size() < view.size()) {
    if (!keepBuffer) Bytes().swap(content);
    block.assign(frame.begin(), frame.end());
    entry.flags |= EntryFlags::Compressed;
  } else if (keepBuffer) {
    block.assign(view.begin(), view.end());
  } else {
    content.resize(length);
    block = std::move(content);
    content = Bytes{};
  }
  state.compressor.Trim(kKeptBufferBytes);

  if (encrypt_) {
    const int method = context_.dataOps.DrawCipherMethod();  // const, no state: thread-safe
    Bytes sealed = sealingKey_ ? DataOps::Seal(block, *sealingKey_, method) : Bytes{};
    if (sealed.empty()) return {ErrorCode::InternalFailure, {"加密文件 " + what}};
    block = std::move(sealed);
    entry.flags |= EntryFlags::Encrypted;
    if (method == 2) entry.flags |= EntryFlags::SecondCipher;
  }
  entry.storedSize = static_cast<std::int32_t>(block.size());
  return {};
}

Status EntryEncoder::EncodeInPieces(const ContentReader& read, std::uint64_t length,
                                    unsigned workers, BlockSpill& spill, IndexEntry& entry,
                                    const std::string& what) const {
  entry.originalSize = static_cast<std::int32_t>(length);
  // The first pass compresses; when the frame is not strictly shorter (or compression fails),
  // the second stores the content as it is.
  for (const bool compress : {true, false}) {
    if (Status begun = spill.BeginPieces(); !begun) return begun;
    std::optional<DataOps::SealStream> seal;
    int method = 0;
    if (encrypt_) {
      method = context_.dataOps.DrawCipherMethod();
      if (sealingKey_) seal = DataOps::BeginSeal(*sealingKey_, method);
      if (!seal) {
        spill.DropPieces();
        return {ErrorCode::InternalFailure, {"加密文件 " + what}};
      }
    }
    bool written = true;     // every stored byte reached the spill
    bool sealed = true;      // the cipher never failed
    bool compressed = true;  // compression has neither failed nor reached the length
    std::uint64_t frameSize = 0;
    std::uint64_t storedSize = 0;
    const PieceSink toSpill = [&](ByteView piece) {
      storedSize += piece.size();
      if (written && !spill.Append(piece)) written = false;
    };
    const PieceSink store = [&](ByteView piece) {
      if (!seal) return toSpill(piece);
      if (sealed && !seal->Update(piece, toSpill)) sealed = false;
    };
    const PieceSink frameOut = [&](ByteView piece) {
      frameSize += piece.size();
      if (frameSize >= length) compressed = false;  // cannot end strictly shorter
      if (compressed) store(piece);
    };
    std::optional<CompressStream> frame;
    if (compress) frame.emplace(length, LevelFor(length), workers);
    DigestStream digest;
    Status readStatus = read([&](ByteView piece) {
      digest.Update(piece);
      if (compress) {
        if (!frame->Update(piece, frameOut)) compressed = false;
      } else {
        store(piece);
      }
      return written && sealed && (!compress || compressed);
    });
    if (!readStatus) {
      spill.DropPieces();
      return readStatus;
    }
    if (compress && compressed && !frame->Finish(frameOut)) compressed = false;
    if (written && sealed && (!compress || compressed) && seal && !seal->Finish(toSpill)) {
      sealed = false;
    }
    if (!written) return ErrorCode::WriteData;
    if (!sealed) {
      spill.DropPieces();
      return {ErrorCode::InternalFailure, {"加密文件 " + what}};
    }
    if (compress && !compressed) {
      spill.DropPieces();
      continue;
    }
    if (Status ended = spill.EndPieces(entry.block); !ended) return ended;
    entry.md5Text = digest.Finish();
    entry.storedSize = static_cast<std::int32_t>(storedSize);
    if (compress) entry.flags |= EntryFlags::Compressed;
    if (seal) entry.flags |= EntryFlags::Encrypted;
    if (method == 2) entry.flags |= EntryFlags::SecondCipher;
    return {};
  }
  return {ErrorCode::InternalFailure, {"压缩文件 " + what}};  // not reached: the second pass stores
}

}  // namespace tovask
