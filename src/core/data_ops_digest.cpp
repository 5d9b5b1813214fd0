// DataOps' digest: MD5 of a whole block (Digest) and of content that comes in pieces
// (DigestStream), through the crypto face.
#include "core/data_ops.h"

#include <memory>
#include <optional>
#include <string>

#include "core/crypto_backend.h"

namespace tovask {

namespace {

// Lower-case hexadecimal text of a digest, two digits a byte; empty for no digest.
std::string HexOf(const std::optional<crypto::Md5Digest>& digest) {
  if (!digest) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest->size() * 2);
  for (const std::uint8_t byte : *digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0F]);
  }
  return text;
}

}  // namespace

std::string DataOps::Digest(ByteView input) const { return HexOf(crypto::Md5(input)); }

struct DigestStream::State {
  crypto::Md5Stream md5;
};

DigestStream::DigestStream() : state_(std::make_unique<State>()) {}

DigestStream::~DigestStream() = default;

void DigestStream::Update(ByteView piece) {
  // A failure is kept by the stream and answered by Finish.
  static_cast<void>(state_->md5.Update(piece));
}

std::string DigestStream::Finish() { return HexOf(state_->md5.Finish()); }

}  // namespace tovask
