// GBK through code page 936 gives what iconv gives on Linux: the message file byte for byte,
// and a refusal, never a substitute character, for bytes that are no GBK.
#include "platform/text.h"

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tovask::platform {
namespace {

using namespace std::string_view_literals;

std::string ReadSourceFile(const std::string& relative) {
  std::ifstream in(std::string(TOVASK_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// tests/data/DAZezo.utf8.ini was made from the message file by iconv (tests/platform/text_test
// checks that on Linux).
TEST(WindowsTextTest, MessageFileGivesTheSameUtf8AsOnLinux) {
  const std::string gbk = ReadSourceFile("src/core/DAZezo.ini");
  const std::string utf8 = ReadSourceFile("tests/data/DAZezo.utf8.ini");
  ASSERT_EQ(gbk.size(), 1414u);
  ASSERT_FALSE(utf8.empty());
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
}

TEST(WindowsTextTest, Conversions) {
  const struct {
    std::string_view gbk;
    std::optional<std::string_view> utf8;
  } cases[] = {
      {""sv, ""sv},
      {"abc\r\n"sv, "abc\r\n"sv},
      {"\xD6\xD0\xCE\xC4"sv, "中文"sv},
      {"\xA3\xA1\xA3\xAC"sv, "！，"sv},
      {"a\0b"sv, "a\0b"sv},
      {"\x81"sv, std::nullopt},  // lead byte without its second byte
      {"abc\xD6"sv, std::nullopt},
      {"\xFF\xA1"sv, std::nullopt},  // not a lead byte
      {"\xD6\x30"sv, std::nullopt},  // second byte below the allowed range
      {"\xD6\x7F"sv, std::nullopt},  // 0x7F is never a second byte
      {"ok\xD6\xD0\x81"sv, std::nullopt},
      {"\xAA\xA1"sv, std::nullopt},  // user-defined areas: refused, as iconv does
      {"\xF8\xA1"sv, std::nullopt},
      {"\xA1\x40"sv, std::nullopt},
      {"\x80"sv, "€"sv},  // the one single byte above ASCII, as in iconv
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.gbk)));
    const std::optional<std::string> result = GbkToUtf8(c.gbk);
    ASSERT_EQ(result.has_value(), c.utf8.has_value());
    if (result) {
      EXPECT_EQ(*result, *c.utf8);
    }
  }
}

}  // namespace
}  // namespace tovask::platform
