// What a command-line program does first: its arguments as UTF-8, the program's one inner
// encoding, and its standard streams made fit for UTF-8 text and binary data.
//
// Linux: the arguments are argv as given (the bytes of the names, as the file system keeps
// them) and the streams need nothing. Windows: argv is in the ANSI code page, which cannot hold
// every name, so the arguments are taken from the command line as the system keeps it (UTF-16)
// and turned into UTF-8; the console shows the program's UTF-8 output as such; stdin and
// stdout pass bytes unchanged (an entry written to stdout keeps its bytes, no CR is added
// before a line end).
//
// Call once, at the start of main, before any thread and any output.
#pragma once

#include <string>
#include <vector>

namespace tovask::platform {

[[nodiscard]] std::vector<std::string> ProgramArguments(int argc, char** argv);

void PrepareStandardStreams();

}  // namespace tovask::platform
