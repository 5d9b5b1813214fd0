// ProgressLine: the one line of progress a command-line run keeps on a terminal. Each report
// replaces the line ("\r", the text, "\033[K" clearing what a longer line left), cut to the
// terminal's width so it never wraps, and redrawn at most ten times a second: a run of many
// small entries writes a few lines a second, not one per entry.
//
// Widths are counted in terminal columns as terminals count them (East Asian wide and
// full-width characters take two, combining marks and format characters none); a cut never
// splits a UTF-8 sequence. Bytes that are not UTF-8 count one column each.
//
// A report that comes too soon is not lost: it waits, and Pending draws it once its time has
// come (asked between the pieces of a long step), so the line never shows a stale step for long.
//
// The clock and the interval are injected, so the redraw rule is decided by the times the
// caller gives, never by how fast a test runs. Not thread-safe: one owner reports from one
// thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tovask {

// Columns a terminal gives text (valid UTF-8 as above; each other byte 1).
[[nodiscard]] int TerminalColumns(std::string_view text);

// text when it fits in columns; otherwise its start and its end joined by "...", together at
// most columns wide, the end (where a path keeps its file name) getting the larger half.
// Fewer than 4 columns: the start alone. Never splits a UTF-8 sequence.
[[nodiscard]] std::string FitToColumns(std::string_view text, int columns);

class ProgressLine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  explicit ProgressLine(
      Clock clock = [] { return std::chrono::steady_clock::now(); },
      std::chrono::milliseconds interval = kRedrawInterval);

  // The bytes to write for a report "[ nn%] text" on a terminal of the given width (0:
  // unknown, taken as 80), or nullopt when the line was drawn less than the interval ago (the
  // report then waits for Pending). The line takes at most columns - 1 columns: a terminal
  // that wraps at its last column would otherwise move the cursor to the next line.
  [[nodiscard]] std::optional<std::string> Update(int percent, std::string_view text, int columns);

  // The last report that waited, drawn when the interval has passed since the last drawing;
  // nullopt otherwise.
  [[nodiscard]] std::optional<std::string> Pending(int columns);

  // Seconds since the line was made (for the closing summary).
  [[nodiscard]] double Seconds() const;

 private:
  [[nodiscard]] bool Due(std::chrono::steady_clock::time_point now) const;
  [[nodiscard]] static std::string Drawn(int percent, std::string_view text, int columns);

  Clock clock_;
  std::chrono::milliseconds interval_;
  std::chrono::steady_clock::time_point start_;
  std::optional<std::chrono::steady_clock::time_point> lastDrawn_;
  std::optional<std::pair<int, std::string>> waiting_;  // percent, text
};

// The closing summary of a run: "3 entries, 1234 bytes, 0.2 s" (one decimal of seconds;
// "1 entry" for one).
[[nodiscard]] std::string RunSummary(long long entries, unsigned long long bytes, double seconds);

}  // namespace tovask
