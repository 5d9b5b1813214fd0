// The crypto face (core/crypto_backend.h) of whichever library this build uses, held to the
// published AEAD vectors fed in pieces of any size, to one rule for refusing scrypt parameters,
// and to blocks sealed by the OpenSSL build and by the libgcrypt build (tests/data/sealed). The
// digest and scrypt vectors are in data_ops_test.cpp, which runs against the same build.
#include "core/crypto_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>

#include "core/data_ops.h"
#include "support/bytes_text.h"
#include "support/temp_dir.h"

namespace tovask {
namespace {

Bytes FromHex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

struct AeadVector {
  const char* name;
  crypto::AeadCipher cipher;
  std::string key, nonce, aad, plain, sealed, tag;  // hexadecimal
};

const AeadVector kAeadVectors[] = {
    // RFC 8439, 2.8.2.
    {"RFC 8439 ChaCha20-Poly1305", crypto::AeadCipher::kChaCha20Poly1305,
     "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f", "070000004041424344454647",
     "50515253c0c1c2c3c4c5c6c7",
     "4c616469657320616e642047656e746c656d656e206f662074686520636c617373206f66202739393a204966"
     "204920636f756c64206f6666657220796f75206f6e6c79206f6e652074697020666f7220746865206675747572"
     "652c2073756e73637265656e20776f756c642062652069742e",
     "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da"
     "92728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585"
     "808b4831d7bc3ff4def08e4b7a9de576d26586cec64b6116",
     "1ae10b594f09e26a7e902ecbd0600691"},
    // Test case 16 of the published GCM test vectors (AES-256, 60 bytes, 20 bytes of additional
    // data).
    {"GCM test case 16", crypto::AeadCipher::kAes256Gcm,
     "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449"
     "a6b525b16aedf5aa0de657ba637b39",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056"
     "828838c5f61e6393ba7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
    // Test case 13 of the published GCM test vectors (AES-256, nothing to seal, no additional
    // data).
    {"GCM test case 13", crypto::AeadCipher::kAes256Gcm,
     "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
};

// Runs the message through a new Aead in pieces of pieceSize bytes (0: in one piece).
std::optional<Bytes> RunAead(const AeadVector& v, crypto::Aead::Direction direction, ByteView in,
                             ByteView aad, std::size_t pieceSize) {
  const Bytes key = FromHex(v.key);
  const Bytes nonce = FromHex(v.nonce);
  std::optional<crypto::Aead> aead = crypto::Aead::Begin(
      v.cipher, direction, std::span<const std::uint8_t, crypto::kAeadKeySize>(key),
      std::span<const std::uint8_t, crypto::kAeadNonceSize>(nonce), aad);
  if (!aead) return std::nullopt;
  Bytes out(in.size());
  const std::size_t step = pieceSize == 0 ? std::max<std::size_t>(in.size(), 1) : pieceSize;
  for (std::size_t at = 0; at < in.size(); at += step) {
    const std::size_t n = std::min(step, in.size() - at);
    if (!aead->Update(in.subspan(at, n), std::span<std::uint8_t>(out).subspan(at, n))) {
      return std::nullopt;
    }
  }
  if (direction == crypto::Aead::Direction::kSeal) {
    std::array<std::uint8_t, crypto::kAeadTagSize> tag{};
    if (!aead->FinishSeal(tag)) return std::nullopt;
    out.insert(out.end(), tag.begin(), tag.end());
    return out;
  }
  const Bytes tag = FromHex(v.tag);
  const bool holds = aead->FinishOpen(std::span<const std::uint8_t, crypto::kAeadTagSize>(tag));
  if (!holds) return std::nullopt;
  return out;
}

TEST(CryptoAead, PublishedVectorsSealAndOpenInPiecesOfAnySize) {
  for (const AeadVector& v : kAeadVectors) {
    const Bytes plain = FromHex(v.plain);
    const Bytes aad = FromHex(v.aad);
    Bytes sealedAndTag = FromHex(v.sealed);
    const Bytes tag = FromHex(v.tag);
    sealedAndTag.insert(sealedAndTag.end(), tag.begin(), tag.end());
    const ByteView sealed = ByteView(sealedAndTag).first(plain.size());
    for (std::size_t pieceSize : {0, 1, 7, 16, 17, 63}) {
      SCOPED_TRACE(std::string(v.name) + ", pieces of " + std::to_string(pieceSize));
      EXPECT_EQ(RunAead(v, crypto::Aead::Direction::kSeal, plain, aad, pieceSize), sealedAndTag);
      EXPECT_EQ(RunAead(v, crypto::Aead::Direction::kOpen, sealed, aad, pieceSize), plain);
    }
    // Opening checks the additional data and every byte.
    Bytes otherAad = aad;
    otherAad.push_back(0);
    EXPECT_EQ(RunAead(v, crypto::Aead::Direction::kOpen, sealed, otherAad, 0), std::nullopt)
        << v.name;
    if (!plain.empty()) {
      Bytes damaged(sealed.begin(), sealed.end());
      damaged.back() ^= 0x80;
      EXPECT_EQ(RunAead(v, crypto::Aead::Direction::kOpen, damaged, aad, 0), std::nullopt)
          << v.name;
    }
  }
}

// Both libraries accept and refuse the same derivations (parameters and the memory bound,
// 128 * r * (N + p + 2) bytes), so no archive opens in one build and not in the other.
TEST(CryptoScrypt, OneRuleForParametersAndMemory) {
  constexpr std::uint64_t kFits = 128 * 8 * (16 + 1 + 2);  // N = 16, r = 8, p = 1
  struct Case {
    std::uint64_t n, r, p, maxMemory;
    std::size_t length;
    bool derives;
  };
  const Case cases[] = {
      {16, 8, 1, kFits, 64, true},     {16, 8, 1, kFits - 1, 64, false},
      {16, 8, 2, kFits, 64, false},    {1000, 8, 1, kFits * 100, 64, false},
      {1, 8, 1, kFits, 64, false},     {0, 8, 1, kFits, 64, false},
      {16, 0, 1, kFits, 64, false},    {16, 8, 0, kFits, 64, false},
      {16, 8, 1, kFits, 0, false},     {2, 1, std::uint64_t{1} << 30, ~0ull, 64, false},
      {65536, 1, 1, ~0ull, 64, false},  // N must stay below 2^(16 r)
  };
  const Bytes salt = ToBytes("salt");
  for (const Case& c : cases) {
    Bytes out(c.length);
    EXPECT_EQ(crypto::Scrypt("pw", salt, c.n, c.r, c.p, c.maxMemory, out), c.derives)
        << "N=" << c.n << " r=" << c.r << " p=" << c.p << " memory=" << c.maxMemory
        << " length=" << c.length;
  }
}

// Blocks sealed by DataOps::Encrypt in the OpenSSL build and in the libgcrypt build, kept as
// bytes: each build opens both, and neither opens them with another password.
TEST(CryptoBuilds, BlocksSealedByEitherBuildOpen) {
  const std::string password = "Tovask 密码";
  std::string plainText;
  for (int i = 0; i < 40; ++i) plainText += "line " + std::to_string(i) + " of a sealed block\n";
  const Bytes plain = ToBytes(plainText);
  DataOps ops;
  for (const char* build : {"openssl", "gcrypt"}) {
    for (int method : {1, 2}) {
      const std::string name = std::string(build) + "-" + std::to_string(method) + ".bin";
      SCOPED_TRACE(name);
      const Bytes sealed =
          ToBytes(testing::ReadFile(std::string(TOVASK_SOURCE_DIR) + "/tests/data/sealed/" + name));
      ASSERT_EQ(sealed.size(), plain.size() + DataOps::kEncryptionOverhead);
      EXPECT_EQ(ops.Decrypt(sealed, password, method), plain);
      EXPECT_TRUE(ops.Decrypt(sealed, password + " ", method).empty());
    }
  }
}

}  // namespace
}  // namespace tovask
