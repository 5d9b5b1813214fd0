/*
 * Tests the display-text helpers by their results. EscapeControlCharacters and
 * AppendEscapedControlCharacters are checked against a table of raw bytes and the text expected on
 * screen. ReadBack parses shown text back into bytes, so escaping can be checked to lose nothing
 * and to keep different names apart. ShortenedForDisplay is checked to cut only after whole
 * characters. The expected notation writes escaped characters as <U+hex> with at least four digits
 * and undecodable bytes as <xHH>, and it escapes a literal '<' so shown text parses back one way.
 */
#include "core/display_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tovask {
namespace {

TEST(EscapeControlCharactersTest, EscapesWhatActsOnATerminalOrHidesAndKeepsTheRest) {
  struct Case {
    const char* what;
    std::string raw;
    std::string shown;
  };
  // Each case pairs raw bytes with their expected shown form; what only labels failures.
  const std::vector<Case> cases = {
      {"ESC sequence", "a\x1b[2Jb", "a<U+001B>[2Jb"},
      {"tab, line feed, carriage return", "x\ty\nz\rw", "x<U+0009>y<U+000A>z<U+000D>w"},
      {"NUL", std::string("a\0b", 3), "a<U+0000>b"},
      {"DEL", "a\x7f", "a<U+007F>"},
      {"C1 CSI and the ends of the C1 range",
       "\xc2\x9b"
       "1m\xc2\x80\xc2\x9f",
       "<U+009B>1m<U+0080><U+009F>"},
      {"right-to-left override", "abc\u202etxt.exe", "abc<U+202E>txt.exe"},
      {"isolates, marks and the Arabic letter mark", "\u2066\u2069\u200e\u200f\u061c",
       "<U+2066><U+2069><U+200E><U+200F><U+061C>"},
      {"zero-width and byte-order mark", "a\u200bb\u200dc\u2060d\ufeff",
       "a<U+200B>b<U+200D>c<U+2060>d<U+FEFF>"},
      {"soft hyphen, line separator, Hangul filler, tag", "\u00ad\u2028\u3164\U000E0041",
       "<U+00AD><U+2028><U+3164><U+E0041>"},
      {"the escape's own opening character", "a<b>.txt", "a<U+003C>b>.txt"},
      {"stray bytes", "a\xff\xfe", "a<xFF><xFE>"},
      {"lone 8-bit CSI",
       "\x9b"
       "31m",
       "<x9B>31m"},
      {"truncated character", "cut\xe4\xb8", "cut<xE4><xB8>"},
      {"overlong and surrogate forms", "\xc0\xaf\xed\xa0\x80", "<xC0><xAF><xED><xA0><x80>"},
      {"neighbours of the escaped ranges stay", "\xc2\xa0\xc2\xa9\u200a\u2030\u3000",
       "\xc2\xa0\xc2\xa9\u200a\u2030\u3000"},
      {"Chinese", "文件\\中文.txt", "文件\\中文.txt"},
      {"four-byte character", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"backslash and printable ASCII", "dir\\a b~!>.txt", "dir\\a b~!>.txt"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeControlCharacters(c.raw), c.shown) << c.what;
    // The prefix ends in a raw ESC that must survive, proving appending escapes only the new text
    // and leaves existing content alone.
    std::string appended = "kept\x1b";
    AppendEscapedControlCharacters(appended, c.raw);
    EXPECT_EQ(appended, "kept\x1b" + c.shown) << c.what << ": appending touches what was there";
  }
}

// Reads a shown text back by the notation the header states; nullopt when it does not follow it.
std::optional<std::string> ReadBack(const std::string& shown) {
  std::string raw;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != '<') {
      raw += shown[i];
      continue;
    }
    // Every tag the escaper writes is closed by '>', and a literal '<' is itself escaped, so an
    // unclosed '<' means the text is not in the notation.
    const std::size_t close = shown.find('>', i);
    if (close == std::string::npos) return std::nullopt;
    const std::string inside = shown.substr(i + 1, close - i - 1);
    i = close;
    // A byte tag is 'x' plus two hex digits, giving one raw byte, e.g. "<xFF>" yields 0xFF.
    if (inside.size() == 3 && inside[0] == 'x') {
      raw += static_cast<char>(std::stoi(inside.substr(1), nullptr, 16));
      continue;
    }
    // Inside holds "U+" plus four to six hex digits, so its length is 6 to 8, e.g. "U+E0041" is 7.
    if (inside.size() < 6 || inside.size() > 8 || inside.compare(0, 2, "U+") != 0) {
      return std::nullopt;
    }
    const auto code = static_cast<char32_t>(std::stoul(inside.substr(2), nullptr, 16));
    // Re-encodes the code point as UTF-8 by range, e.g. U+202E is below 0x10000 and becomes the
    // three bytes E2 80 AE.
    if (code < 0x80) {
      raw += static_cast<char>(code);
    } else if (code < 0x800) {
      raw += static_cast<char>(0xC0 | (code >> 6));
      raw += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      raw += static_cast<char>(0xE0 | (code >> 12));
      raw += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      raw += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      raw += static_cast<char>(0xF0 | (code >> 18));
      raw += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      raw += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      raw += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return raw;
}

TEST(EscapeControlCharactersTest, NoTwoNamesLookAlike) {
  // A line feed and the folder separator followed by "n", an escape typed into a name and the
  // character it stands for: each pair used to be, or could be, shown the same.
  const std::vector<std::string> names = {"line\nbreak.txt", "line\\nbreak.txt", "a\u202eb",
                                          "a<U+202E>b",      "a<x9B>",           "a\x9b",
                                          "a\\x1b[2J",       "a\x1b[2J",         "ab",
                                          "a\u200bb",        "a<U+003C>U+0041>", "a<U+0041>"};
  // Inserting into a set fails for a repeat, which flags two names shown alike.
  std::set<std::string> shown;
  for (const std::string& name : names) {
    const std::string text = EscapeControlCharacters(name);
    EXPECT_TRUE(shown.insert(text).second) << "shown alike: " << text;
    EXPECT_EQ(ReadBack(text), name) << text;
  }
  // Random bytes, weighted towards the characters that get escaped, read back to themselves.
  std::mt19937 random(21);
  const std::vector<std::string> pieces = {
      "<", ">", "\\", "\n", "\x1b", "\xff", "\xc2\x9b", "\u202e", "\u200b", "U+", "x1B", "中", "a"};
  // The fixed seed makes every run draw the same 2000 names.
  for (int round = 0; round < 2000; ++round) {
    std::string name;
    const int length = static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k) {
      // One piece in four is an arbitrary byte, giving stray bytes and broken UTF-8; the rest mix
      // escaped characters with fragments of the notation such as "U+" and "x1B".
      name += random() % 4 == 0 ? std::string(1, static_cast<char>(random() % 256))
                                : pieces[random() % pieces.size()];
    }
    EXPECT_EQ(ReadBack(EscapeControlCharacters(name)), name) << name;
  }
}

// The limit counts characters, not bytes: "中文字符" with 2 keeps six bytes, each undecodable byte
// counts as one, and the ellipsis is added only when something is cut.
TEST(ShortenedForDisplayTest, CutsAfterWholeCharacters) {
  EXPECT_EQ(ShortenedForDisplay("short", 40), "short");
  EXPECT_EQ(ShortenedForDisplay("abcdef", 6), "abcdef");
  EXPECT_EQ(ShortenedForDisplay("abcdefg", 6), "abcdef…");
  EXPECT_EQ(ShortenedForDisplay("中文字符", 2), "中文…");
  EXPECT_EQ(ShortenedForDisplay("\xff\xfe\xfd", 2), "\xff\xfe…");
  EXPECT_EQ(ShortenedForDisplay("", 3), "");
}

}  // namespace
}  // namespace tovask
