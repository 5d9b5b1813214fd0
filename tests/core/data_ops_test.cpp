/*
 * Checks DataOps against fixed references: MD5 and scrypt vectors, zstd frames whose headers are
 * read and rewritten here, sealed blocks with a fixed layout, and streaming decoders that must
 * match the whole-block calls case by case. Frames are taken apart with ParseFrameHeader and
 * rebuilt by WithoutContentSize or WithClaimedSize, so the bound and size checks of Decompress are
 * tested on headers the compressor would not write itself. Encryption tests share one DataOps
 * through the DataOpsCipher fixture, because each new password and salt costs a slow derivation.
 * The last test swaps results through files with a Python program and is built only off Windows.
 */
#include "core/data_ops.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/bytes_text.h"
#include "support/temp_dir.h"

namespace tovask {
namespace {

// Lower-case hex, two characters per byte with the high nibble first; {0x0A, 0xF3} gives "0af3".
std::string Hex(ByteView bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 0x0F]);
  }
  return text;
}

// Deterministic for a given seed, and each byte is the low eight bits of one mt19937 draw, so the
// data is practically incompressible.
Bytes RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

// Text-like data that compresses well.
Bytes CompressibleBytes(std::size_t size) {
  // Line numbers repeat every 977 lines, which gives the compressor long repeats to find.
  Bytes out;
  out.reserve(size);
  for (std::size_t i = 0; out.size() < size; ++i) {
    const std::string line = "line " + std::to_string(i % 977) + " of a compressible block\n";
    for (char c : line) {
      // The last line is cut mid-way, so the result is exactly size bytes.
      if (out.size() == size) break;
      out.push_back(static_cast<std::uint8_t>(c));
    }
  }
  return out;
}

// The frame header fields the archive format relies on, read straight from the frame bytes.
struct FrameHeader {
  std::size_t size = 0;                      // bytes of magic + header
  std::optional<std::uint64_t> contentSize;  // absent when the frame does not declare it
};

// Reads a zstd frame header as the frame format lays it out; nullopt when there are fewer than
// five bytes, the magic is wrong or the frame ends inside the header.
std::optional<FrameHeader> ParseFrameHeader(ByteView frame) {
  if (frame.size() < 5) return std::nullopt;
  // The four magic bytes of a zstd frame, little-endian 0xFD2FB528.
  if (frame[0] != 0x28 || frame[1] != 0xB5 || frame[2] != 0x2F || frame[3] != 0xFD) {
    return std::nullopt;
  }
  const std::uint8_t descriptor = frame[4];
  // The top two bits choose the width of the content size field.
  const int fcsFlag = descriptor >> 6;
  const bool singleSegment = (descriptor & 0x20) != 0;
  static constexpr std::size_t kDictIdSizes[] = {0, 1, 2, 4};
  const std::size_t dictIdSize = kDictIdSizes[descriptor & 3];
  static constexpr std::size_t kFcsSizes[] = {0, 2, 4, 8};
  // Flag 0 means no size field unless the frame is a single segment, which then has a one-byte
  // size; flags 1 to 3 give 2, 4 and 8 bytes.
  const std::size_t fcsSize = fcsFlag == 0 && singleSegment ? 1 : kFcsSizes[fcsFlag];
  // Magic and descriptor take five bytes; a window byte follows only for a frame that is not a
  // single segment, then the dictionary id.
  std::size_t pos = 5 + (singleSegment ? 0 : 1) + dictIdSize;
  if (frame.size() < pos + fcsSize) return std::nullopt;
  FrameHeader header;
  if (fcsSize > 0) {
    std::uint64_t value = 0;
    // The size field is little-endian.
    for (std::size_t i = 0; i < fcsSize; ++i) value |= std::uint64_t{frame[pos + i]} << (8 * i);
    // The two-byte form stores the size minus 256: bytes 0x00 0x01 read as 256 and give 512.
    if (fcsSize == 2) value += 256;
    header.contentSize = value;
  }
  // The block data starts right after this offset, which is where both rewriters cut.
  header.size = pos + fcsSize;
  return header;
}

// The same blocks behind a header that declares no content size, only a window.
Bytes WithoutContentSize(ByteView frame, int windowLog = 23) {
  // An unreadable frame gives an empty result, which Decompress then refuses like any non-frame.
  const auto header = ParseFrameHeader(frame);
  if (!header) return {};
  // Descriptor 0 has no size field, no dictionary id and a window byte; the byte's exponent is
  // windowLog - 10 in its top five bits with mantissa 0, so the window is 2^windowLog: 23 gives 13
  // << 3 and 8 MiB.
  Bytes out = {0x28, 0xB5, 0x2F, 0xFD, 0x00, static_cast<std::uint8_t>((windowLog - 10) << 3)};
  out.insert(out.end(), frame.begin() + header->size, frame.end());
  return out;
}

// The same blocks behind a header that claims `claimed` bytes of content (8 MiB window).
Bytes WithClaimedSize(ByteView frame, std::uint64_t claimed) {
  const auto header = ParseFrameHeader(frame);
  if (!header) return {};
  // Descriptor 0xC0 selects the eight-byte size field and keeps the window byte, whose exponent 13
  // gives 2^23 bytes.
  Bytes out = {0x28, 0xB5, 0x2F, 0xFD, 0xC0, 13 << 3};  // 8-byte content size field
  // The claim is written little-endian, low byte first.
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(claimed >> (8 * i)));
  out.insert(out.end(), frame.begin() + header->size, frame.end());
  return out;
}

// --- Digest ----------------------------------------------------------------------------------

TEST(DataOpsDigest, Rfc1321TestSuiteInLowerCase) {
  struct Case {
    std::string input;
    std::string md5;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  DataOps ops;
  for (const Case& c : cases) {
    // The expected digests are lower-case hex, so Digest must give that case exactly.
    EXPECT_EQ(ops.Digest(AsBytes(c.input)), c.md5) << "input \"" << c.input << "\"";
  }
}

// --- scrypt ----------------------------------------------------------------------------------

TEST(DataOpsScrypt, Rfc7914Vectors) {
  struct Case {
    std::string password;
    std::string salt;
    std::uint64_t n, r, p;
    std::string hex;
  };
  const Case cases[] = {
      {"", "", 16, 1, 1,
       "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442fcd0069ded0948f8326a753a0f"
       "c81f17e8d3e0fb2e0d3628cf35e20c38d18906"},
      {"password", "NaCl", 1024, 8, 16,
       "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d"
       "9830dac727afb94a83ee6d8360cbdfa2cc0640"},
      {"pleaseletmein", "SodiumChloride", 16384, 8, 1,
       "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2d5432955613f0fcf62d49705242"
       "a"
       "9af9e61e85dc0d651e40dfcf017b45575887"},
  };
  for (const Case& c : cases) {
    // Every vector is 64 bytes of output, so the length argument is fixed here.
    const Bytes key = detail::Scrypt(c.password, AsBytes(c.salt), c.n, c.r, c.p, 64);
    EXPECT_EQ(Hex(key), c.hex) << "password \"" << c.password << "\", N=" << c.n;
  }
}

TEST(DataOpsScrypt, InvalidParametersGiveEmpty) {
  // N must be a power of two above 1; the memory limit refuses what it cannot hold.
  EXPECT_TRUE(detail::Scrypt("pw", AsBytes("salt"), 1000, 8, 1, 64).empty());
  EXPECT_TRUE(detail::Scrypt("pw", AsBytes("salt"), 1, 8, 1, 64).empty());
  // With r = 8 and N = 2^20 the working array alone is 128 * 8 * 2^20 bytes, 1 GiB, which the
  // limit refuses.
  EXPECT_TRUE(detail::Scrypt("pw", AsBytes("salt"), std::uint64_t{1} << 20, 8, 1, 64).empty());
  // A zero output length gives empty as well, so an empty result is the only failure signal.
  EXPECT_TRUE(detail::Scrypt("pw", AsBytes("salt"), 16, 1, 1, 0).empty());
}

// --- Compress / Decompress -------------------------------------------------------------------

TEST(DataOpsCompress, RoundTripsAndDeclaresContentSize) {
  struct Case {
    const char* name;
    Bytes input;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one byte", {0x5A}},
      {"compressible MiB", CompressibleBytes(1 << 20)},
      {"random 300 KiB", RandomBytes(300 << 10, 7)},
      {"zeros 3 MiB", Bytes(3 << 20, 0)},
  };
  DataOps ops;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Even empty content gives a non-empty frame, so an empty Compress result can only mean
    // failure.
    const Bytes frame = ops.Compress(c.input);
    ASSERT_FALSE(frame.empty());
    const auto header = ParseFrameHeader(frame);
    ASSERT_TRUE(header.has_value());
    // The header must declare the size; the archive format relies on that field.
    ASSERT_TRUE(header->contentSize.has_value());
    EXPECT_EQ(*header->contentSize, c.input.size());
    EXPECT_EQ(ops.Decompress(frame), c.input);
    // A bound equal to the content size is accepted; the following tests show that one byte less
    // is refused.
    EXPECT_EQ(ops.Decompress(frame, c.input.size()), c.input);  // exactly the bound
  }
}

TEST(DataOpsCompress, CompressibleDataShrinksAtEveryLevel) {
  DataOps ops;
  const Bytes input = CompressibleBytes(200000);
  for (int level : {1, 3, 9, 19}) {
    const Bytes frame = ops.Compress(input, level);
    // A quarter is a loose ceiling that every level, 1 to 19, must stay under for this repetitive
    // text.
    EXPECT_LT(frame.size(), input.size() / 4) << "level " << level;
    EXPECT_EQ(ops.Decompress(frame, input.size()), input) << "level " << level;
  }
}

// A reused context gives DataOps::Compress's frames byte for byte, in blocks of exactly their
// size, whatever came before it (larger, smaller, another level).
TEST(DataOpsCompressor, ReusedContextGivesTheSameFramesExactlySized) {
  // The same inputs go through one Compressor at level 3, then 1, 19 and 3 again, so each frame
  // follows one of another size or level.
  const DataOps ops;
  Compressor compressor;
  const std::vector<Bytes> inputs = {CompressibleBytes(300000), Bytes{}, RandomBytes(5000, 7),
                                     CompressibleBytes(100), CompressibleBytes(70000)};
  for (int level : {3, 1, 19, 3}) {
    for (const Bytes& input : inputs) {
      SCOPED_TRACE(std::to_string(level) + "/" + std::to_string(input.size()));
      const Bytes frame = compressor.Compress(input, level);
      EXPECT_EQ(frame, ops.Compress(input, level));
      // Capacity equal to size means no spare room from the shared buffer is handed out with the
      // frame.
      EXPECT_EQ(frame.capacity(), frame.size());
      EXPECT_EQ(ops.Decompress(frame), input);
    }
    // Trim(0) runs after each level's pass, so later passes start from a dropped buffer.
    compressor.Trim(0);  // dropping the buffer changes nothing either
  }
}

TEST(DataOpsDecompress, OutputAboveTheBoundIsEmpty) {
  DataOps ops;
  const Bytes input = CompressibleBytes(100000);
  const Bytes frame = ops.Compress(input);
  // The same block data with no declared size, so the bound can only be enforced while decoding.
  const Bytes unsized = WithoutContentSize(frame);
  ASSERT_FALSE(ParseFrameHeader(unsized)->contentSize.has_value());
  // The unsized frame must decode by the data alone, and still stop at the bound.
  EXPECT_EQ(ops.Decompress(unsized), input);
  EXPECT_EQ(ops.Decompress(unsized, input.size()), input);
  // Bounds from zero up to one short of the content, including each side of 4096; every one must
  // refuse both frames.
  for (std::size_t bound : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                            input.size() / 2, input.size() - 1}) {
    EXPECT_TRUE(ops.Decompress(frame, bound).empty()) << "declared, bound " << bound;
    EXPECT_TRUE(ops.Decompress(unsized, bound).empty()) << "undeclared, bound " << bound;
  }
}

TEST(DataOpsDecompress, EmptyFrameHonoursAZeroBound) {
  DataOps ops;
  const Bytes frame = ops.Compress({});
  // Bound zero is the content size itself here, so this is the accepted case whose result is also
  // empty.
  EXPECT_TRUE(ops.Decompress(frame, 0).empty());
  // An empty block and a refused frame look alike; the frame itself must be sound.
  EXPECT_FALSE(frame.empty());
}

TEST(DataOpsDecompress, SizeClaimsThatLieAreRefused) {
  DataOps ops;
  const Bytes input = CompressibleBytes(50000);
  const Bytes frame = ops.Compress(input);
  struct Case {
    std::uint64_t claimed;
    std::size_t bound;
  };
  const Case cases[] = {
      {std::uint64_t{1} << 40, SIZE_MAX},  // a huge claim must not drive an allocation
      {std::uint64_t{1} << 40, 1 << 20},
      {input.size() + 1, SIZE_MAX},
      {input.size() - 1, SIZE_MAX},
      {10, SIZE_MAX},
      {0, SIZE_MAX},
  };
  for (const Case& c : cases) {
    // Claims above, below or far from the real 50000 bytes, and zero, are all refused once the
    // data runs out or overruns them.
    EXPECT_TRUE(ops.Decompress(WithClaimedSize(frame, c.claimed), c.bound).empty())
        << "claimed " << c.claimed << ", bound " << c.bound;
  }
  // The truthful claim through the same rewrite still works, so the rewrite itself is sound.
  EXPECT_EQ(ops.Decompress(WithClaimedSize(frame, input.size())), input);

  // A window far above the bound would only make the decoder reserve memory the output can
  // never need: refused under a small bound, accepted when the bound allows it.
  const Bytes wide = WithoutContentSize(frame, 27);
  // A 2^27-byte window with a 1 MiB bound is refused before decoding; with no bound the same frame
  // decodes.
  EXPECT_TRUE(ops.Decompress(wide, 1 << 20).empty());
  EXPECT_EQ(ops.Decompress(wide), input);
}

TEST(DataOpsDecompress, TruncatedFramesAreEmpty) {
  DataOps ops;
  const Bytes small = ops.Compress(AsBytes("a short block, a short block, a short block"));
  // Every prefix shorter than the whole frame, from zero bytes up, must be refused.
  for (std::size_t n = 0; n < small.size(); ++n) {
    EXPECT_TRUE(ops.Decompress(ByteView(small).first(n)).empty()) << "length " << n;
  }
  // Random data stays large when compressed, so the frame spans several blocks and the cuts fall
  // at various places inside them.
  const Bytes large = ops.Compress(RandomBytes(400000, 3));  // several blocks
  for (std::size_t n : {std::size_t{4}, std::size_t{20}, large.size() / 3, large.size() / 2,
                        large.size() - 4, large.size() - 1}) {
    EXPECT_TRUE(ops.Decompress(ByteView(large).first(n)).empty()) << "length " << n;
  }
}

TEST(DataOpsDecompress, BytesAfterTheFrameAreRefused) {
  DataOps ops;
  const Bytes input = ToBytes("payload payload payload");
  const Bytes frame = ops.Compress(input);
  const Bytes second = ops.Compress(AsBytes("second"));
  struct Case {
    const char* name;
    Bytes tail;
  };
  const Case cases[] = {
      {"one zero byte", {0}},
      {"garbage", {0xDE, 0xAD, 0xBE, 0xEF}},
      {"a second frame", second},
      {"a skippable frame", {0x50, 0x2A, 0x4D, 0x18, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Bytes joined = frame;
    joined.insert(joined.end(), c.tail.begin(), c.tail.end());
    EXPECT_TRUE(ops.Decompress(joined).empty()) << c.name;
  }
}

TEST(DataOpsDecompress, NonFramesAreEmpty) {
  DataOps ops;
  const Bytes frame = ops.Compress(AsBytes("x"));
  // A skippable frame before a real one must also be refused; only a lone frame is accepted.
  Bytes skippableFirst = {0x50, 0x2A, 0x4D, 0x18, 0, 0, 0, 0};
  skippableFirst.insert(skippableFirst.end(), frame.begin(), frame.end());
  const Bytes cases[] = {
      {},
      {0x28, 0xB5, 0x2F},
      {0x50, 0x2A, 0x4D, 0x18, 0, 0, 0, 0},  // a skippable frame alone
      skippableFirst,
      ToBytes("plain text, not a frame at all"),
  };
  for (const Bytes& input : cases) {
    // Hex prints the refused input when a case fails.
    EXPECT_TRUE(ops.Decompress(input).empty()) << Hex(input);
  }
}

// One instance decodes frame after frame with the context and buffer it keeps: each result must
// be what Decompress gives for that frame alone, whatever the frames before it left behind (a
// larger output, a smaller bound, a frame given up halfway).
TEST(DataOpsDecompressReused, AgreesWithDecompressFrameAfterFrame) {
  DataOps ops;
  const Bytes large = CompressibleBytes(300000);
  const Bytes largeFrame = ops.Compress(large);
  const Bytes randomFrame = ops.Compress(RandomBytes(70000, 9));
  const Bytes small = ops.Compress(AsBytes("a short record, a short record"));
  Bytes trailing = small;
  trailing.push_back(0);
  struct Case {
    const char* name;
    Bytes frame;
    std::size_t bound;
  };
  // The cases run in this order on one instance, so each one follows the state the previous left;
  // reordering them changes what is tested.
  const Case cases[] = {
      {"large", largeFrame, SIZE_MAX},
      {"large, exact bound", largeFrame, large.size()},
      {"large, one short of the bound", largeFrame, large.size() - 1},
      {"small after large", small, 1 << 20},
      {"large without size, small bound", WithoutContentSize(largeFrame), 4095},
      {"large cut halfway", Bytes(largeFrame.begin(), largeFrame.begin() + 500), SIZE_MAX},
      {"small after a cut frame", small, 1 << 20},
      {"random cut at the end", Bytes(randomFrame.begin(), randomFrame.end() - 1), SIZE_MAX},
      {"random", randomFrame, SIZE_MAX},
      {"lying size claim", WithClaimedSize(largeFrame, 10), SIZE_MAX},
      {"wide window, small bound", WithoutContentSize(small, 27), 1 << 20},
      {"bytes after the frame", trailing, SIZE_MAX},
      {"not a frame", ToBytes("plain text, not a frame at all"), SIZE_MAX},
      {"empty", {}, SIZE_MAX},
      {"empty content, zero bound", ops.Compress({}), 0},
      {"small again", small, 30},
  };
  for (const Case& c : cases) {
    const Bytes expected = ops.Decompress(c.frame, c.bound);
    // The view points into the instance's buffer, so it is copied into Bytes before the next call
    // can overwrite it.
    const ByteView got = ops.DecompressReused(c.frame, c.bound);
    EXPECT_EQ(Bytes(got.begin(), got.end()), expected) << c.name;
  }
}

// --- Encrypt / Decrypt -----------------------------------------------------------------------

// Key derivation is deliberately slow (~0.3 s per new password and salt); the fixture keeps the
// number of derivations low by sharing one instance and a few passwords.
class DataOpsCipher : public ::testing::Test {
 protected:
  // One DataOps for the whole suite, so salts and derived keys cached for a password carry over
  // from test to test.
  static void SetUpTestSuite() { ops_ = new DataOps(); }
  static void TearDownTestSuite() {
    // Deleting the instance drops its cached keys with it.
    delete ops_;
    ops_ = nullptr;
  }
  static DataOps* ops_;
};
DataOps* DataOpsCipher::ops_ = nullptr;

// Sealed layout as these offsets read it: a scheme byte at 0, a 16-byte salt at 1 to 16, a 12-byte
// nonce at 17 to 28, 29 bytes in all before the body.
ByteView SaltOf(const Bytes& sealed) { return ByteView(sealed).subspan(1, 16); }
ByteView NonceOf(const Bytes& sealed) { return ByteView(sealed).subspan(17, 12); }
bool Same(ByteView a, ByteView b) { return std::ranges::equal(a, b); }

TEST_F(DataOpsCipher, LayoutAndSaltReuse) {
  const Bytes plain = CompressibleBytes(1000);
  for (int method : {1, 2}) {
    SCOPED_TRACE(method);
    const Bytes a = ops_->Encrypt(plain, "layout", method);
    const Bytes b = ops_->Encrypt(plain, "layout", method);
    ASSERT_EQ(a.size(), plain.size() + DataOps::kEncryptionOverhead);
    ASSERT_EQ(b.size(), a.size());
    // The first byte is 1 for both methods, so the method is not stored in the block and must be
    // passed to Decrypt.
    EXPECT_EQ(a[0], 1);
    EXPECT_TRUE(Same(SaltOf(a), SaltOf(b)));     // one salt per password per instance
    EXPECT_FALSE(Same(NonceOf(a), NonceOf(b)));  // fresh nonce per call
    EXPECT_NE(a, b);
    // The plain text does not show through.
    EXPECT_EQ(std::search(a.begin(), a.end(), plain.begin(), plain.begin() + 32), a.end());
  }
  const Bytes other = ops_->Encrypt(plain, "layout-2", 1);
  // A second password on the same instance gets its own salt.
  EXPECT_FALSE(Same(SaltOf(other), SaltOf(ops_->Encrypt(plain, "layout", 1))));
  DataOps second;
  // A new instance draws a new salt even for the same password.
  EXPECT_FALSE(
      Same(SaltOf(second.Encrypt(plain, "layout", 1)), SaltOf(ops_->Encrypt(plain, "layout", 1))));
}

TEST_F(DataOpsCipher, RoundTripBothMethodsManySizes) {
  for (int method : {1, 2}) {
    // Sizes on each side of 16 and a large one, with zero included.
    for (std::size_t size : {0, 1, 15, 16, 17, 4096, 100000}) {
      const Bytes plain = RandomBytes(size, static_cast<std::uint32_t>(size) + 11);
      const Bytes sealed = ops_->Encrypt(plain, "secret", method);
      ASSERT_EQ(sealed.size(), size + DataOps::kEncryptionOverhead);
      EXPECT_EQ(ops_->Decrypt(sealed, "secret", method), plain)
          << "method " << method << ", size " << size;
    }
  }
}

TEST_F(DataOpsCipher, SameBlockSealedRepeatedlyOpensEveryTime) {
  const Bytes plain = ToBytes("repeat me");
  std::vector<Bytes> seen;
  for (int i = 0; i < 20; ++i) {
    // Alternates methods 1 and 2 on each turn.
    const int method = 1 + i % 2;
    const Bytes sealed = ops_->Encrypt(plain, "secret", method);
    // Twenty seals of the same block under one password must all differ, which only the fresh
    // nonce can give.
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), sealed) == seen.end())
        << "sealed block repeated at " << i;
    seen.push_back(sealed);
    EXPECT_EQ(ops_->Decrypt(sealed, "secret", method), plain);
  }
}

TEST_F(DataOpsCipher, Utf8PasswordsAreDistinctByteForByte) {
  const Bytes plain = ToBytes("中文内容");
  const Bytes sealed = ops_->Encrypt(plain, "密码", 2);
  EXPECT_EQ(ops_->Decrypt(sealed, "密码", 2), plain);
  // A password that is a byte prefix of the right one is refused.
  EXPECT_TRUE(ops_->Decrypt(sealed, "密", 2).empty());
}

TEST_F(DataOpsCipher, DamagedOrMismatchedBlocksGiveEmpty) {
  const Bytes plain = CompressibleBytes(300);
  for (int method : {1, 2}) {
    SCOPED_TRACE(method);
    const Bytes sealed = ops_->Encrypt(plain, "secret", method);
    ASSERT_EQ(ops_->Decrypt(sealed, "secret", method), plain);

    EXPECT_TRUE(ops_->Decrypt(sealed, "Secret", method).empty()) << "wrong password";
    // 3 - method turns 1 into 2 and 2 into 1.
    EXPECT_TRUE(ops_->Decrypt(sealed, "secret", 3 - method).empty()) << "other method";
    // Values that are not methods are refused whatever the block.
    for (int bad : {0, 3, -1, 255}) {
      EXPECT_TRUE(ops_->Decrypt(sealed, "secret", bad).empty()) << "method " << bad;
    }
    // A flipped bit anywhere outside the salt: scheme byte, nonce, body, tag.
    // (Salt flips need a new derivation each; two of them are enough here.)
    for (std::size_t pos = 0; pos < sealed.size(); ++pos) {
      // Skips salt bytes 2 to 15 and flips only the first and last salt bytes, positions 1 and 16,
      // since each salt flip forces a new derivation.
      if (pos >= 1 && pos < 17 && pos != 1 && pos != 16) continue;
      Bytes damaged = sealed;
      // The flipped bit moves with the position: pos 10 flips bit 2.
      damaged[pos] ^= static_cast<std::uint8_t>(1u << (pos % 8));
      EXPECT_TRUE(ops_->Decrypt(damaged, "secret", method).empty()) << "flip at " << pos;
    }
    for (std::size_t n :
         {std::size_t{0}, std::size_t{1}, std::size_t{44}, std::size_t{45}, sealed.size() - 1}) {
      EXPECT_TRUE(ops_->Decrypt(ByteView(sealed).first(n), "secret", method).empty())
          << "truncated to " << n;
    }
    Bytes longer = sealed;
    longer.push_back(0);
    // One byte past the tag is refused, so the length is checked exactly.
    EXPECT_TRUE(ops_->Decrypt(longer, "secret", method).empty()) << "extra byte";
  }
}

// --- Streaming decoders ----------------------------------------------------------------------

// What a streaming decoder gives for input fed in pieces of pieceSize: the content, or an
// empty block when it refuses the input, as the whole-block call would give it.
Bytes StreamDecompress(ByteView frame, std::size_t bound, std::size_t pieceSize) {
  // pieceSize must be above zero or the loop never advances; an empty frame runs no Update and
  // only calls Finish.
  DecompressStream stream(bound);
  Bytes out;
  const PieceSink keep = [&](ByteView piece) { out.insert(out.end(), piece.begin(), piece.end()); };
  for (std::size_t at = 0; at < frame.size(); at += pieceSize) {
    // A refused piece ends the run at once with an empty result, as the whole-block call gives.
    if (!stream.Update(frame.subspan(at, std::min(pieceSize, frame.size() - at)), keep)) return {};
  }
  return stream.Finish(keep) ? out : Bytes{};
}

Bytes StreamDecrypt(DataOps& ops, ByteView sealed, const std::string& password, int method,
                    std::size_t pieceSize) {
  // The first 29 bytes, scheme byte, salt and nonce, go to BeginDecrypt with the total length; a
  // shorter block is passed whole and leaves no rest.
  std::optional<DataOps::DecryptStream> stream = ops.BeginDecrypt(
      sealed.first(std::min<std::size_t>(29, sealed.size())), sealed.size(), password, method);
  if (!stream) return {};
  Bytes out;
  const PieceSink keep = [&](ByteView piece) { out.insert(out.end(), piece.begin(), piece.end()); };
  const ByteView rest = sealed.subspan(std::min<std::size_t>(29, sealed.size()));
  for (std::size_t at = 0; at < rest.size(); at += pieceSize) {
    if (!stream->Update(rest.subspan(at, std::min(pieceSize, rest.size() - at)), keep)) return {};
  }
  // Only Finish can report a wrong tag, so output already given by Update is dropped when it
  // fails.
  return stream->Finish() ? out : Bytes{};
}

TEST(DataOpsStreams, DecompressStreamAgreesWithDecompressOnEveryFrame) {
  DataOps ops;
  const Bytes input = CompressibleBytes(300000);
  const Bytes frame = ops.Compress(input);
  const Bytes noisy = ops.Compress(RandomBytes(200000, 5));
  Bytes trailing = frame;
  trailing.push_back(0);
  struct Case {
    const char* name;
    Bytes frame;
    std::size_t bound;
  };
  const Case cases[] = {
      {"sound", frame, input.size()},
      {"sound, no bound", frame, SIZE_MAX},
      {"shorter than a long header", ops.Compress(AsBytes("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb")),
       36},
      {"over the bound", frame, input.size() - 1},
      {"unsized over the bound", WithoutContentSize(frame), 1000},
      {"unsized", WithoutContentSize(frame), input.size()},
      {"claim that lies", WithClaimedSize(frame, input.size() - 1), SIZE_MAX},
      {"huge claim", WithClaimedSize(frame, std::uint64_t{1} << 40), SIZE_MAX},
      {"wide window, small bound", WithoutContentSize(frame, 27), 1 << 20},
      {"incompressible", noisy, 200000},
      {"cut short", Bytes(frame.begin(), frame.end() - 3), SIZE_MAX},
      {"header only", Bytes(frame.begin(), frame.begin() + 6), SIZE_MAX},
      {"bytes after the frame", trailing, SIZE_MAX},
      {"empty content", ops.Compress({}), 0},
      {"no frame", ToBytes("plain text, not a frame at all"), SIZE_MAX},
      {"empty block", {}, SIZE_MAX},
  };
  for (const Case& c : cases) {
    const Bytes whole = ops.Decompress(c.frame, c.bound);
    // A piece one longer than the frame feeds it in a single Update.
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{4096}, c.frame.size() + 1}) {
      // Byte-by-byte feeding is slow for large frames, so it runs only for frames up to 20000
      // bytes.
      if (piece == 1 && c.frame.size() > 20000) continue;  // byte by byte only for the short ones
      EXPECT_EQ(StreamDecompress(c.frame, c.bound, piece), whole)
          << c.name << ", pieces of " << piece;
    }
  }
}

// Found by fuzzing: zstd checks a frame's declared size only when it decodes the frame in one
// call, which it did only where the room given held the whole claim (a large reused buffer).
TEST(DataOpsStreams, FrameShorterThanItsClaimIsRefusedHoweverDecoded) {
  // 11 zero bytes (one repeated-byte block) and an empty last block, under a claim of 8,549.
  const Bytes frame = {0x28, 0xB5, 0x2F, 0xFD, 0x60, 0x65, 0x20, 0x5A, 0, 0, 0, 1, 0, 0};
  DataOps ops;
  // Decoding a 300000-byte frame first leaves a large buffer in the instance, the room that made
  // the one-call decode possible.
  EXPECT_FALSE(ops.DecompressReused(ops.Compress(CompressibleBytes(300000)), SIZE_MAX).empty());
  EXPECT_TRUE(ops.DecompressReused(frame, SIZE_MAX).empty());
  EXPECT_TRUE(ops.Decompress(frame, SIZE_MAX).empty());
  // Both byte-by-byte and whole-frame feeding must refuse it too.
  for (std::size_t piece : {std::size_t{1}, frame.size()}) {
    EXPECT_TRUE(StreamDecompress(frame, SIZE_MAX, piece).empty()) << piece;
  }
}

TEST(DataOpsStreams, DigestStreamAgreesWithDigest) {
  DataOps ops;
  const Bytes input = RandomBytes(100000, 8);
  DigestStream stream;
  // With nothing fed, Finish gives the digest of no bytes.
  EXPECT_EQ(stream.Finish(), ops.Digest({}));
  for (std::size_t at = 0; at < input.size(); at += 999) {
    // Pieces of 999 bytes, the last one shorter, cover the input once.
    stream.Update(ByteView(input).subspan(at, std::min<std::size_t>(999, input.size() - at)));
  }
  EXPECT_EQ(stream.Finish(), ops.Digest(input));
  // After a Finish the stream holds nothing, so a second Finish is the empty digest again.
  EXPECT_EQ(stream.Finish(), ops.Digest({}));  // starts afresh
}

TEST_F(DataOpsCipher, DecryptStreamAgreesWithDecrypt) {
  const Bytes plain = CompressibleBytes(5000);
  for (int method : {1, 2}) {
    SCOPED_TRACE(method);
    const Bytes sealed = ops_->Encrypt(plain, "secret", method);
    std::vector<std::pair<std::string, Bytes>> blocks = {{"sound", sealed}};
    // Flips in the scheme byte, the salt, the body and the last tag byte.
    for (std::size_t pos : {std::size_t{0}, std::size_t{20}, std::size_t{100}, sealed.size() - 1}) {
      Bytes damaged = sealed;
      damaged[pos] ^= 0x04;
      blocks.emplace_back("flip at " + std::to_string(pos), damaged);
    }
    blocks.emplace_back("cut short", Bytes(sealed.begin(), sealed.end() - 1));
    // 45 bytes read as a block with no body, whose tag the cut leaves wrong.
    blocks.emplace_back("overhead only", Bytes(sealed.begin(), sealed.begin() + 45));
    blocks.emplace_back("too short", Bytes(sealed.begin(), sealed.begin() + 44));
    Bytes longer = sealed;
    longer.push_back(0);
    blocks.emplace_back("extra byte", longer);
    for (const auto& [name, block] : blocks) {
      for (const std::string password : {"secret", "Secret"}) {
        const Bytes whole = ops_->Decrypt(block, password, method);
        // The streaming result must equal Decrypt's for every block, wrong password included, for
        // each piece size.
        for (std::size_t piece : {std::size_t{1}, std::size_t{13}, block.size()}) {
          EXPECT_EQ(StreamDecrypt(*ops_, block, password, method, std::max<std::size_t>(piece, 1)),
                    whole)
              << name << ", " << password << ", pieces of " << piece;
        }
      }
    }
    EXPECT_EQ(StreamDecrypt(*ops_, sealed, "secret", method, 4096), plain);
    // An unknown method is already refused by BeginDecrypt, before any body byte.
    EXPECT_FALSE(ops_->BeginDecrypt(ByteView(sealed).first(29), sealed.size(), "secret", 3));
  }
}

// A block sealed in pieces opens with Decrypt, and one made with no piece at all is the
// overhead alone.
TEST_F(DataOpsCipher, SealStreamOpensWithDecrypt) {
  // A key prepared once for the password; BeginSeal and Seal take it instead of the password.
  const auto key = ops_->SealingKeyFor("pieces");
  ASSERT_NE(key, nullptr);
  for (int method : {1, 2}) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{70000}}) {
      SCOPED_TRACE(std::to_string(method) + ", " + std::to_string(size));
      const Bytes plain = RandomBytes(size, 11);
      auto seal = DataOps::BeginSeal(*key, method);
      ASSERT_TRUE(seal);
      Bytes sealed;
      const PieceSink out = [&](ByteView p) { sealed.insert(sealed.end(), p.begin(), p.end()); };
      // Pieces of 4097 bytes; size 0 runs no Update, so Finish alone writes the whole block.
      for (std::size_t at = 0; at < size; at += 4097) {
        ASSERT_TRUE(
            seal->Update(ByteView(plain).subspan(at, std::min<std::size_t>(4097, size - at)), out));
      }
      ASSERT_TRUE(seal->Finish(out));
      // After Finish the stream accepts no more input.
      EXPECT_FALSE(seal->Update(AsBytes("late"), out));
      ASSERT_EQ(sealed.size(), size + DataOps::kEncryptionOverhead);
      // The prepared key carries the instance's salt for the password, the same one Encrypt uses.
      EXPECT_TRUE(Same(SaltOf(sealed), SaltOf(ops_->Encrypt(AsBytes("x"), "pieces", method))));
      EXPECT_EQ(ops_->Decrypt(sealed, "pieces", method), plain);
      EXPECT_TRUE(ops_->Decrypt(sealed, "pieces", 3 - method).empty());
    }
  }
  // An unknown method gives no stream.
  EXPECT_FALSE(DataOps::BeginSeal(*key, 3));
}

// CompressStream's frame depends on the content alone: the same for 1 and 2 workers and any
// cut into pieces, declaring its size and decoding to the content; content of another length
// than announced fails. 16 MiB: exactly two of zstd's jobs at level 3, where a frame ended
// only after its last piece gets an empty closing block or not, by the workers' timing: the
// last piece must end it (no empty closing block, 01 00 00).
TEST(DataOpsStreams, CompressStreamFrameIsTheSameForAnyWorkersAndPieces) {
  DataOps ops;
  // 15 MiB of text and 1 MiB of noise make 16 MiB in all.
  Bytes content = CompressibleBytes(std::size_t{15} << 20);
  const Bytes noise = RandomBytes(std::size_t{1} << 20, 5);
  content.insert(content.end(), noise.begin(), noise.end());
  // Builds one frame announcing length bytes; any refused Update or Finish gives an empty frame.
  const auto frameOf = [&](unsigned workers, std::size_t piece, std::size_t length) {
    CompressStream stream(length, 3, workers);
    Bytes frame;
    const PieceSink out = [&](ByteView p) { frame.insert(frame.end(), p.begin(), p.end()); };
    for (std::size_t at = 0; at < content.size(); at += piece) {
      if (!stream.Update(ByteView(content).subspan(at, std::min(piece, content.size() - at)), out))
        return Bytes{};
    }
    return stream.Finish(out) ? frame : Bytes{};
  };
  // The reference frame comes from one worker and one piece holding everything.
  const Bytes reference = frameOf(1, content.size(), content.size());
  ASSERT_FALSE(reference.empty());
  EXPECT_EQ(ops.Decompress(reference, content.size()), content);
  EXPECT_EQ(ZSTD_getFrameContentSize(reference.data(), reference.size()), content.size());
  const Bytes emptyLastBlock = {0x01, 0x00, 0x00};
  // The frame must not end in the three bytes of an empty last block; the last piece has to close
  // it.
  EXPECT_FALSE(std::equal(emptyLastBlock.begin(), emptyLastBlock.end(), reference.end() - 3));
  EXPECT_EQ(frameOf(2, 65536, content.size()), reference);
  EXPECT_EQ(frameOf(2, 1000003, content.size()), reference);
  // Content one byte longer or shorter than announced fails.
  EXPECT_TRUE(frameOf(2, 65536, content.size() + 1).empty());
  EXPECT_TRUE(frameOf(2, 65536, content.size() - 1).empty());
}

TEST_F(DataOpsCipher, UnknownMethodCannotEncrypt) {
  for (int bad : {0, 3, -2}) EXPECT_TRUE(ops_->Encrypt(AsBytes("x"), "secret", bad).empty());
}

TEST_F(DataOpsCipher, EmptyBlockSealsToTheOverheadAlone) {
  for (int method : {1, 2}) {
    const Bytes sealed = ops_->Encrypt({}, "secret", method);
    ASSERT_EQ(sealed.size(), DataOps::kEncryptionOverhead);
    EXPECT_EQ(sealed[0], 1);
    // A sound empty block opens to empty content, which looks the same as a refusal here.
    EXPECT_TRUE(ops_->Decrypt(sealed, "secret", method).empty());
  }
}

// A prepared key seals with the password's own salt from any number of threads at once, and
// Decrypt opens every block.
TEST_F(DataOpsCipher, PreparedKeySealsFromManyThreads) {
  const auto key = ops_->SealingKeyFor("layout");
  ASSERT_NE(key, nullptr);
  const Bytes plain = CompressibleBytes(20000);
  std::vector<Bytes> sealed(8);
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < sealed.size(); ++t) {
      // Each thread seals with the shared key, threads alternating methods 1 and 2.
      threads.emplace_back([&, t] { sealed[t] = DataOps::Seal(plain, *key, 1 + t % 2); });
    }
  }
  const Bytes own = ops_->Encrypt(plain, "layout", 1);
  for (std::size_t t = 0; t < sealed.size(); ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(sealed[t].size(), plain.size() + DataOps::kEncryptionOverhead);
    EXPECT_TRUE(Same(SaltOf(sealed[t]), SaltOf(own)));
    EXPECT_EQ(ops_->Decrypt(sealed[t], "layout", 1 + static_cast<int>(t % 2)), plain);
  }
  // Seal refuses an unknown method with an empty block.
  EXPECT_TRUE(DataOps::Seal(plain, *key, 3).empty());
}

TEST(DataOpsKeyCache, ClearingChangesSaltButNoResult) {
  DataOps ops;
  const Bytes plain = ToBytes("cached");
  const Bytes before = ops.Encrypt(plain, "pw", 1);
  // Clearing drops the password's salt with its keys, so the next Encrypt draws a new salt.
  ops.ClearKeyCache();
  const Bytes after = ops.Encrypt(plain, "pw", 2);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_FALSE(Same(SaltOf(before), SaltOf(after)));  // the salt was dropped with the keys
  // Opening an old block needs a fresh derivation from the salt stored in that block.
  EXPECT_EQ(ops.Decrypt(before, "pw", 1), plain);     // old blocks still open (new derivation)
  EXPECT_EQ(ops.Decrypt(after, "pw", 2), plain);
  // A block from another instance opens here too: the salt travels in the block.
  DataOps other;
  EXPECT_EQ(other.Decrypt(after, "pw", 2), plain);
}

TEST(DataOpsKeyCache, DecryptingForeignSaltDoesNotChangeOwnSalt) {
  DataOps writer;
  DataOps ops;
  const Bytes plain = ToBytes("abc");
  const Bytes own1 = ops.Encrypt(plain, "pw", 1);
  const Bytes foreign = writer.Encrypt(plain, "pw", 1);
  // Decrypting a block with another instance's salt must not replace the salt this instance seals
  // with.
  EXPECT_EQ(ops.Decrypt(foreign, "pw", 1), plain);
  const Bytes own2 = ops.Encrypt(plain, "pw", 1);
  EXPECT_TRUE(Same(SaltOf(own1), SaltOf(own2)));
  EXPECT_EQ(ops.Decrypt(own1, "pw", 1), plain);
}

TEST(DataOpsDrawCipherMethod, GivesOneOrTwoAndBoth) {
  DataOps ops;
  std::set<int> seen;
  for (int i = 0; i < 200; ++i) {
    // Every draw must be 1 or 2, and both must show up within 200 draws.
    const int method = ops.DrawCipherMethod();
    ASSERT_TRUE(method == 1 || method == 2) << method;
    seen.insert(method);
  }
  EXPECT_EQ(seen.size(), 2u);  // a fair draw misses one of them with probability 2^-199
}

// --- Interoperability with the independent implementation ------------------------------------
// POSIX only: the other implementation is a Python program run through the shell.
#ifndef _WIN32

std::string ToolsDir() { return TOVASK_SHARED_TOOLS_DIR; }

// Bytes pass through a text conversion for WriteFile; ReadBytes reverses it.
void WriteBytes(const std::string& path, ByteView bytes) {
  testing::WriteFile(path, ToText(bytes));
}
Bytes ReadBytes(const std::string& path) { return ToBytes(testing::ReadFile(path)); }

// The other side: reads the C++ results from the folder, answers with its own.
constexpr const char* kInteropScript = R"PY(
import os, sys
work, tools = sys.argv[1], sys.argv[2]
sys.path.insert(0, tools)
try:
    import tvkcheck, zstandard
except ImportError as e:
    print(e, file=sys.stderr)
    sys.exit(77)
def rd(name):
    with open(os.path.join(work, name), "rb") as f:
        return f.read()
def wr(name, data):
    with open(os.path.join(work, name), "wb") as f:
        f.write(data)
password = rd("password").decode("utf-8")
plain = rd("plain")
for m in (1, 2):
    wr("py_opened_%d" % m, tvkcheck.decrypt(rd("cpp_sealed_%d" % m), password, m))
    wr("py_wrong_%d" % m, tvkcheck.decrypt(rd("cpp_sealed_%d" % m), password + "x", m))
salt = os.urandom(16)
for m in (1, 2):
    wr("py_sealed_%d" % m, tvkcheck.encrypt(plain, password, m, salt))
wr("py_frame_3", tvkcheck.compress(plain, 3))
wr("py_frame_19", tvkcheck.compress(plain, 19))
wr("py_frame_unsized", zstandard.ZstdCompressor(level=3, write_content_size=False).compress(plain))
wr("py_unpacked", tvkcheck.decompress(rd("cpp_frame")))
wr("py_digest", tvkcheck.digest(plain).encode())
)PY";

TEST(DataOpsInterop, AgreesWithIndependentImplementation) {
  const std::string tool = ToolsDir() + "/tvkcheck.py";
  // Without the tool or python3 the test is skipped rather than failed.
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "independent tool absent: " << tool;
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 absent";

  testing::TempDir dir;
  const std::string password = "Interop 密码";
  Bytes plain = CompressibleBytes(150000);
  const Bytes noise = RandomBytes(5000, 99);
  plain.insert(plain.end(), noise.begin(), noise.end());

  DataOps ops;
  // The password file is UTF-8 text that the script decodes before use.
  testing::WriteFile(dir / "password", password);
  WriteBytes(dir / "plain", plain);
  WriteBytes(dir / "cpp_sealed_1", ops.Encrypt(plain, password, 1));
  WriteBytes(dir / "cpp_sealed_2", ops.Encrypt(plain, password, 2));
  WriteBytes(dir / "cpp_frame", ops.Compress(plain));
  testing::WriteFile(dir / "check.py", kInteropScript);

  // Paths are wrapped in single quotes for the shell, which holds only while they contain none.
  const std::string command =
      "/usr/bin/python3 '" + (dir / "check.py") + "' '" + dir.path() + "' '" + ToolsDir() + "'";
  const int status = std::system(command.c_str());
  // std::system gives a wait status, so the exit code is read only after WIFEXITED.
  ASSERT_TRUE(WIFEXITED(status)) << command;
  // 77 is what the script returns when an import fails.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "python3-zstandard or python3-cryptography absent";
  ASSERT_EQ(WEXITSTATUS(status), 0) << command;

  for (int m : {1, 2}) {
    SCOPED_TRACE(m);
    EXPECT_EQ(ReadBytes(dir / ("py_opened_" + std::to_string(m))), plain);
    // A wrong password makes the other side write an empty file.
    EXPECT_TRUE(ReadBytes(dir / ("py_wrong_" + std::to_string(m))).empty());
    const Bytes sealed = ReadBytes(dir / ("py_sealed_" + std::to_string(m)));
    EXPECT_EQ(sealed.size(), plain.size() + DataOps::kEncryptionOverhead);
    EXPECT_EQ(ops.Decrypt(sealed, password, m), plain);
    // The other side's block must also be refused under the other method.
    EXPECT_TRUE(ops.Decrypt(sealed, password, 3 - m).empty());
  }
  for (const char* name : {"py_frame_3", "py_frame_19", "py_frame_unsized"}) {
    const Bytes frame = ReadBytes(dir / name);
    EXPECT_EQ(ops.Decompress(frame, plain.size()), plain) << name;
    // Frames from the other side, with or without a declared size, must meet the bound exactly:
    // one byte less is refused.
    EXPECT_TRUE(ops.Decompress(frame, plain.size() - 1).empty()) << name;
  }
  EXPECT_EQ(ReadBytes(dir / "py_unpacked"), plain);
  // Digests are compared as the text each side writes.
  EXPECT_EQ(testing::ReadFile(dir / "py_digest"), ops.Digest(plain));
}

#endif  // _WIN32

}  // namespace
}  // namespace tovask
