// DataOps' digest: MD5 of a whole block (Digest) and of content that comes in pieces
// (DigestStream).
#include "core/data_ops.h"

#include <openssl/evp.h>

#include <memory>
#include <string>

namespace tovask {

namespace {

// Lower-case hexadecimal text of bytes, two digits each.
std::string HexOf(const unsigned char* bytes, unsigned int length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(std::size_t{length} * 2);
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0F]);
  }
  return text;
}

}  // namespace

std::string DataOps::Digest(ByteView input) const {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(input.data(), input.size(), md, &length, EVP_md5(), nullptr) != 1) return {};
  return HexOf(md, length);
}

struct DigestStream::State {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  bool ok = false;
};

DigestStream::DigestStream() : state_(std::make_unique<State>()) {
  state_->ok = state_->ctx && EVP_DigestInit_ex(state_->ctx.get(), EVP_md5(), nullptr) == 1;
}

DigestStream::~DigestStream() = default;

void DigestStream::Update(ByteView piece) {
  if (state_->ok && !piece.empty()) {
    state_->ok = EVP_DigestUpdate(state_->ctx.get(), piece.data(), piece.size()) == 1;
  }
}

std::string DigestStream::Finish() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool ok = state_->ok && EVP_DigestFinal_ex(state_->ctx.get(), md, &length) == 1;
  state_->ok = state_->ctx && EVP_DigestInit_ex(state_->ctx.get(), EVP_md5(), nullptr) == 1;
  return ok ? HexOf(md, length) : std::string();
}

}  // namespace tovask
