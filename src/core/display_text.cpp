#include "core/display_text.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/text.h"

namespace tovask {
namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

struct CodeRange {
  char32_t first;
  char32_t last;
};

// Characters above U+009F that are shown as escapes, in ascending order: Unicode's format
// characters (general category Cf: soft hyphen, Arabic and Syriac marks, zero-width characters,
// direction marks, embeddings, overrides and isolates, invisible operators, the byte-order mark,
// interlinear annotation and tag characters), the line and paragraph separators, and the
// Hangul fillers and combining grapheme joiner, which show as nothing.
constexpr std::array<CodeRange, 24> kInvisible = {{
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x115F, 0x1160},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
    {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},
    {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
}};

// The code point of one well-formed UTF-8 character of length bytes (2 to 4).
char32_t DecodeCharacter(std::string_view character) {
  static constexpr std::array<std::uint8_t, 5> kLeadMask = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t code = static_cast<std::uint8_t>(character[0]) & kLeadMask[character.size()];
  for (std::size_t i = 1; i < character.size(); ++i) {
    code = (code << 6) | (static_cast<std::uint8_t>(character[i]) & 0x3F);
  }
  return code;
}

bool ShownAsEscape(char32_t code) {
  if (code < 0x20 || code == '<' || (code >= 0x7F && code <= 0x9F)) return true;
  const auto* range = std::lower_bound(kInvisible.begin(), kInvisible.end(), code,
                                       [](const CodeRange& r, char32_t c) { return r.last < c; });
  return range != kInvisible.end() && range->first <= code;
}

void AppendCodePoint(std::string& out, char32_t code) {
  out += "<U+";
  int digits = 4;
  while (digits < 6 && (code >> (4 * digits)) != 0) ++digits;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out += kHexDigits[(code >> shift) & 0xF];
  out += '>';
}

void AppendStrayByte(std::string& out, std::uint8_t byte) {
  out += "<x";
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
  out += '>';
}

}  // namespace

std::string EscapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedControlCharacters(out, text);
  return out;
}

std::size_t PlainPrefixLength(std::string_view text) {
  std::size_t plain = 0;
  while (plain < text.size() && static_cast<std::uint8_t>(text[plain]) >= 0x20 &&
         static_cast<std::uint8_t>(text[plain]) < 0x7F && text[plain] != '<') {
    ++plain;
  }
  return plain;
}

void AppendEscapedControlCharacters(std::string& out, std::string_view text) {
  while (!text.empty()) {
    // Printable ASCII, what almost every name consists of, is copied a run at a time.
    const std::size_t plain = PlainPrefixLength(text);
    out.append(text.substr(0, plain));
    text.remove_prefix(plain);
    if (text.empty()) return;

    const std::size_t length = platform::Utf8CharLength(text);
    const auto lead = static_cast<std::uint8_t>(text[0]);
    if (length == 1 && lead >= 0x80) {
      AppendStrayByte(out, lead);
    } else {
      const char32_t code = length == 1 ? lead : DecodeCharacter(text.substr(0, length));
      if (ShownAsEscape(code)) {
        AppendCodePoint(out, code);
      } else {
        out.append(text.substr(0, length));
      }
    }
    text.remove_prefix(length);
  }
}

std::string ShortenedForDisplay(std::string_view text, std::size_t maxCharacters) {
  std::size_t end = 0;
  for (std::size_t count = 0; count < maxCharacters && end < text.size(); ++count) {
    end += platform::Utf8CharLength(text.substr(end));
  }
  if (end >= text.size()) return std::string(text);
  return std::string(text.substr(0, end)).append("…");
}

}  // namespace tovask
