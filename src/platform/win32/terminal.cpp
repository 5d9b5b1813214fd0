// The console: a standard stream is a terminal when it is a console (GetConsoleMode works on
// it). Terminals that are pipes to the program, such as the ones of MSYS2 or Cygwin, count as
// no terminal, as they do for the C runtime's _isatty.
#include "platform/terminal.h"

#include <windows.h>

#include "platform/quit_signals.h"
#include "platform/win32/win32_util.h"

namespace tovask::platform {
namespace {

constexpr wchar_t kEndOfInput = 0x1A;  // Ctrl-Z, the console's end of input

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

// The console reads a whole line (edited by the user with the console's own keys) and hands it
// over at Enter, as UTF-16, so Chinese input arrives whatever the console's code page is. Ctrl-C
// ends the read with nothing read (its handler may run a moment later on its own thread).
std::optional<std::string> ReadConsoleLine(HANDLE input, DWORD saved) {
  const DWORD quiet = (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT;
  (void)::FlushConsoleInputBuffer(input);
  (void)::SetConsoleMode(input, quiet);
  std::wstring line;
  bool ok = true;
  bool done = false;
  while (!done) {
    wchar_t buffer[256];
    DWORD count = 0;
    if (!::ReadConsoleW(input, buffer, 256, &count, nullptr) || count == 0 || QuitSignalArrived()) {
      ok = false;
      break;
    }
    for (DWORD i = 0; i < count && !done; ++i) {
      if (buffer[i] == L'\n') {
        done = true;
      } else if (buffer[i] == kEndOfInput) {
        done = true;
        ok = !line.empty();
      } else if (buffer[i] != L'\r') {
        line.push_back(buffer[i]);
      }
    }
  }
  (void)::FlushConsoleInputBuffer(input);
  (void)::SetConsoleMode(input, saved);
  if (!ok) return std::nullopt;
  return win32::Narrow(line);
}

// Anything else (a pipe, a file) is read byte by byte, as on POSIX: the bytes are taken as the
// UTF-8 they are meant to be. A pipe whose writer has gone ends the input.
std::optional<std::string> ReadByteLine(HANDLE input) {
  std::string line;
  for (;;) {
    char c = 0;
    DWORD count = 0;
    const bool read = ::ReadFile(input, &c, 1, &count, nullptr) != 0;
    const bool ended = read ? count == 0 : ::GetLastError() == ERROR_BROKEN_PIPE;
    if (!read || count == 0 || QuitSignalArrived()) {
      if (ended && !line.empty() && !QuitSignalArrived()) return line;
      return std::nullopt;
    }
    if (c == '\n') return line;
    if (c != '\r') line += c;
  }
}

}  // namespace

bool StdinIsTerminal() { return IsConsole(::GetStdHandle(STD_INPUT_HANDLE)); }

bool StderrIsTerminal() { return IsConsole(::GetStdHandle(STD_ERROR_HANDLE)); }

int StderrColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  // The visible window, not the buffer, which is usually wider or longer.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

std::optional<std::string> ReadLineWithoutEcho() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (::GetConsoleMode(input, &saved)) return ReadConsoleLine(input, saved);
  return ReadByteLine(input);
}

}  // namespace tovask::platform
