// Texts from outside the program (entry names, paths, digests) made safe to show on a terminal
// or in a window, where a control character could move the cursor, recolour the screen or start
// a new row that looks like one of ours, and where an invisible or direction-changing character
// could make one name look like another ("abc" U+202E "txt.exe" shows as "abcexe.txt").
//
// The notation: in a shown text every "<" begins an escape, and the escape ends at the next ">".
//   <U+XXXX>  a character shown by its code point, four to six upper-case hex digits;
//   <xHH>     one byte that belongs to no well-formed UTF-8 character, two upper-case hex digits.
// Written this way are: the C0 controls, DEL and the C1 controls (a line feed is "<U+000A>",
// ESC "<U+001B>"); the invisible and direction-changing characters (Unicode's format characters
// such as U+200B..U+200F, U+202A..U+202E, U+2060..U+206F, U+061C, U+FEFF and U+00AD, the line
// and paragraph separators U+2028/U+2029, and the blank fillers U+115F, U+1160, U+3164 and
// U+FFA0); and "<" itself ("<U+003C>"). Everything else, "\" and ">" included, is copied as it
// is. So the shown text holds no control or invisible character, is valid UTF-8, and reads back
// to exactly one original: "line<U+000A>break.txt" is a name with a line feed, never the folder
// "line" with "nbreak.txt" in it, and no name can show as another name's escape. (The shown
// text is also never taken for markup by a window: no escape looks like an HTML tag.)
//
// For display only: operations keep working on the raw text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovask {

// The text with every character named above written as its escape.
[[nodiscard]] std::string EscapeControlCharacters(std::string_view text);
// The same text appended to out, for a printer that fills one buffer.
void AppendEscapedControlCharacters(std::string& out, std::string_view text);
// How many leading bytes of text are shown as they are, one byte each: the run of printable
// ASCII other than "<" at its start (all of it for almost every name, which then needs no copy).
[[nodiscard]] std::size_t PlainPrefixLength(std::string_view text);

// text cut to at most maxCharacters UTF-8 characters (a byte that starts no character counts as
// one), followed by "…" when anything was cut; for a text from a file that a message repeats
// and that may be of any length. Not escaped: the message escapes it where it is shown.
[[nodiscard]] std::string ShortenedForDisplay(std::string_view text, std::size_t maxCharacters);

}  // namespace tovask
