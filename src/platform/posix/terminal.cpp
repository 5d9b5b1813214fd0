/*
 * Answers whether stdin and stderr are terminals, gives the width of stderr's terminal (0 when the
 * ioctl fails), and reads one line from stdin with echo off, restoring the saved terminal settings
 * afterwards. Carriage returns are dropped from the line, and a quit signal ends the read.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/quit_signals.h"

namespace tovask::platform {

bool StdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int StderrColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

std::optional<std::string> ReadLineWithoutEcho() {
  termios saved{};
  const bool haveTerm = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (haveTerm) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  bool ok = true;
  for (;;) {
    // Not retried after EINTR: a quit signal is meant to end the read.
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n <= 0 || QuitSignalArrived()) {
      // End of input after some characters still gives those characters as the line; a read error,
      // a quit signal, or end of input with nothing typed gives no line.
      ok = n == 0 && !line.empty();
      break;
    }
    if (c == '\n') break;
    if (c != '\r') line += c;
  }
  if (haveTerm) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  if (!ok) return std::nullopt;
  return line;
}

}  // namespace tovask::platform
