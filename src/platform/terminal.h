// The terminal of a command-line program: whether its standard streams are one, how wide the
// one on stderr is, and a line typed there without echo (a password). Windows: a terminal is a
// console; a line typed there is read as UTF-16 (any input language) and given as UTF-8, and
// Ctrl-Z ends the input as the end of a file does.
#pragma once

#include <optional>
#include <string>

namespace tovask::platform {

[[nodiscard]] bool StdinIsTerminal();
[[nodiscard]] bool StderrIsTerminal();
// The width in columns of the terminal on stderr, asked anew at each call (the user may resize
// the window while a run goes on); 0 when stderr is no terminal or it does not tell.
[[nodiscard]] int StderrColumns();

// The columns a terminal gives one character (a Unicode code point): 0 for combining marks,
// format characters and Hangul medial vowels, which join the character before; 2 for the wide
// and fullwidth East Asian characters; 1 for every other (the soft hyphen included, which
// terminals draw). From the system's character data: ICU on Linux, the character types of
// Windows (GetStringTypeW) there. Any thread.
[[nodiscard]] int CodePointColumns(char32_t c);

// The redraw interval of a progress line asked for in the environment: TOVASK_PROGRESS_INTERVAL
// in whole milliseconds, 0 drawing every report (scripts and tests that watch the terminal for
// a given step); nullopt when unset or not a number from 0 to 60000.
[[nodiscard]] std::optional<int> ProgressIntervalFromEnvironment();

// Reads one line from standard input, byte by byte, with the terminal's echo turned off while
// it is read (when stdin is a terminal whose settings can be read; they are put back after,
// and input typed ahead is dropped at both changes). The line end is not part of the line and
// CR bytes are dropped. nullopt when the input ends before anything was typed, on a read
// error (a signal that breaks off the read included) and once a quit signal has raised the
// flag (RaiseFlagOnQuitSignals); a line cut short by the end of the input still counts.
[[nodiscard]] std::optional<std::string> ReadLineWithoutEcho();

}  // namespace tovask::platform
