// registration_probe PROGRAM_PATH: registers the archive type for PROGRAM_PATH as the desktop
// program does at its start, and prints what the registration changed ("written KEY") and what
// it could not ("failed KEY"), one per line. A second run with the same path prints nothing.
// For registration_test.sh, which runs it under Wine in a registry of its own.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "platform/file_type_registration.h"
#include "platform/win32/win32_util.h"

int main() {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr || count != 2) {
    std::fputs("usage: registration_probe PROGRAM_PATH\n", stderr);
    return 2;
  }
  tovask::platform::FileTypeRegistration registration;
  registration.typeName = "application/x-tovask";
  registration.extension = ".tvk";
  registration.programId = "tovask";
  registration.programPath = tovask::platform::win32::Narrow(arguments[1]);
  registration.typeInfo = "<mime-info><mime-type><comment>Tvk archive</comment></mime-type>";
  ::LocalFree(arguments);
  const tovask::platform::RegistrationReport report =
      tovask::platform::RegisterFileType(registration);
  for (const std::string& key : report.written) std::printf("written %s\n", key.c_str());
  for (const std::string& key : report.failed) std::printf("failed %s\n", key.c_str());
  return 0;
}
