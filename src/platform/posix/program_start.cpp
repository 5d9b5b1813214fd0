/*
 * Arguments are taken as given, and POSIX streams need no preparation.
 */
#include "platform/program_start.h"

namespace tovask::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void PrepareStandardStreams() {}

}  // namespace tovask::platform
