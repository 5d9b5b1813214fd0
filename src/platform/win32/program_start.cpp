/*
 * Turns the wide command line into UTF-8 arguments, falling back to argv when it cannot be split,
 * and sets the console and the standard streams to UTF-8 and binary mode.
 */
#include "platform/program_start.h"

#include "platform/win32/win32_util.h"
// After windows.h (included above), whose types shellapi.h needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

namespace tovask::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  // The wide command line keeps characters outside the ANSI code page that argv may have lost.
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(win32::Narrow(wide[i]));
  ::LocalFree(static_cast<HLOCAL>(wide));
  return arguments;
}

// Binary mode stops the C runtime from turning "\n" into "\r\n" on output and back on input.
void PrepareStandardStreams() {
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCP(CP_UTF8);
  (void)::_setmode(::_fileno(stdin), _O_BINARY);
  (void)::_setmode(::_fileno(stdout), _O_BINARY);
  (void)::_setmode(::_fileno(stderr), _O_BINARY);
}

}  // namespace tovask::platform
