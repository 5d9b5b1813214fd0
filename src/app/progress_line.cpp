/*
 * Measures and cuts text in terminal columns and limits how often a single progress line is
 * redrawn. Pieces splits text into UTF-8 characters with their column widths, which
 * TerminalColumns sums and FitToColumns uses to keep a head and a tail around "...". ProgressLine
 * asks its injected clock whether a report is drawn now or kept in waiting_ for Pending;
 * lastDrawn_ is set by both paths, so a drawing by either one restarts the interval.
 */
#include "app/progress_line.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "platform/terminal.h"
#include "platform/text.h"

namespace tovask {
namespace {

// The code point of one well-formed UTF-8 character of length bytes.
char32_t CodePointOf(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return lead;
  // The lead byte keeps its low 7 minus length bits: for a 3-byte sequence the mask is 0x7F >> 3 =
  // 0x0F, and each following byte then adds its low six bits.
  char32_t c = lead & (0x7FU >> character.size());
  for (std::size_t k = 1; k < character.size(); ++k) {
    c = (c << 6) | (static_cast<unsigned char>(character[k]) & 0x3FU);
  }
  return c;
}

// The text cut into its characters: each one's end offset and columns.
struct Piece {
  std::size_t end;
  int columns;
};
std::vector<Piece> Pieces(std::string_view text) {
  std::vector<Piece> pieces;
  pieces.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::string_view rest = text.substr(i);
    const std::size_t length = platform::Utf8CharLength(rest);
    // A byte that starts no valid sequence is one piece of one column.
    const bool valid = length > 1 || static_cast<unsigned char>(rest[0]) < 0x80;
    const int columns = valid ? platform::CodePointColumns(CodePointOf(rest.substr(0, length))) : 1;
    i += length;
    pieces.push_back({i, columns});
  }
  return pieces;
}

}  // namespace

int TerminalColumns(std::string_view text) {
  int columns = 0;
  for (const Piece& piece : Pieces(text)) columns += piece.columns;
  return columns;
}

std::string FitToColumns(std::string_view text, int columns) {
  const std::vector<Piece> pieces = Pieces(text);
  int total = 0;
  for (const Piece& piece : pieces) total += piece.columns;
  if (total <= columns) return std::string(text);
  constexpr std::string_view kGap = "...";
  // Example: 20 ASCII columns into 10 leaves room 7; the head gets 7 / 2 = 3 and the tail the
  // other 4, giving "abc...qrst".
  const int room = columns - static_cast<int>(kGap.size());
  // The start: as many whole characters as fit in its share.
  auto start = [&](int share) {
    std::size_t end = 0;
    int used = 0;
    for (const Piece& piece : pieces) {
      if (used + piece.columns > share) break;
      used += piece.columns;
      end = piece.end;
    }
    return std::pair{end, used};
  };
  // Under 4 columns there is no room for "..." with text around it, so only whole characters of
  // the start are kept; a negative width keeps nothing.
  if (room < 1) return std::string(text.substr(0, start(std::max(columns, 0)).first));
  const auto [headEnd, headColumns] = start(room / 2);
  // The end: whole characters from the back, in the columns the start left.
  std::size_t tailStart = text.size();
  int used = 0;
  for (std::size_t k = pieces.size(); k-- > 0;) {
    // The tail's budget is what the head really used, not its share, so a wide character that did
    // not fit the head leaves its column to the tail.
    if (used + pieces[k].columns > room - headColumns) break;
    used += pieces[k].columns;
    // tailStart moves to the end of the piece before k, which is where piece k begins.
    tailStart = k == 0 ? 0 : pieces[k - 1].end;
  }
  return std::string(text.substr(0, headEnd)) + std::string(kGap) +
         std::string(text.substr(tailStart));
}

ProgressLine::ProgressLine(Clock clock, std::chrono::milliseconds interval)
    : clock_(std::move(clock)), interval_(interval), start_(clock_()) {}

bool ProgressLine::Due(std::chrono::steady_clock::time_point now) const {
  // The first report always draws, since nothing has been drawn yet.
  return !lastDrawn_ || now - *lastDrawn_ >= interval_;
}

std::string ProgressLine::Drawn(int percent, std::string_view text, int columns) {
  char head[16];
  (void)std::snprintf(head, sizeof head, "[%3d%%] ", percent);
  // A columns of 0 or less is taken as 80, so the line then gets 79.
  const int width = (columns > 0 ? columns : 80) - 1;
  // Appended piece by piece: GCC 12 at -O3 mistakes "literal" + temporary for an overlapping copy.
  std::string line = "\r";
  line += FitToColumns(std::string(head) + std::string(text), width);
  line += "\033[K";
  return line;
}

std::optional<std::string> ProgressLine::Update(int percent, std::string_view text, int columns) {
  const auto now = clock_();
  if (!Due(now)) {
    // A newer early report replaces any older waiting one; only the latest is kept.
    waiting_.emplace(percent, std::string(text));
    return std::nullopt;
  }
  lastDrawn_ = now;
  // Drawing now makes any waiting report stale, so it is dropped.
  waiting_.reset();
  return Drawn(percent, text, columns);
}

std::optional<std::string> ProgressLine::Pending(int columns) {
  if (!waiting_) return std::nullopt;
  const auto now = clock_();
  if (!Due(now)) return std::nullopt;
  lastDrawn_ = now;
  const auto [percent, text] = std::move(*waiting_);
  waiting_.reset();
  return Drawn(percent, text, columns);
}

double ProgressLine::Seconds() const {
  // Counted from start_, the clock reading taken when the line was made.
  return std::chrono::duration<double>(clock_() - start_).count();
}

std::string RunSummary(long long entries, unsigned long long bytes, double seconds) {
  char text[96];
  (void)std::snprintf(text, sizeof text, "%lld %s, %llu bytes, %.1f s", entries,
                      entries == 1 ? "entry" : "entries", bytes, seconds);
  return text;
}

}  // namespace tovask
