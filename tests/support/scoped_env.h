// Process state set for one test and restored afterwards: environment variables (TZ among
// them), the umask (POSIX), and the platform layer's fault hook.
#pragma once

#include <stdlib.h>
#include <time.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/file_handle.h"

namespace tovask::testing {

// Sets (or, with nullopt, unsets) an environment variable and gives back the old state at the
// end. A change of TZ is passed on to the C library's time-zone state at once.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
#ifdef _WIN32
    // The C runtime's copy and the process's environment both change; "" removes the
    // variable (Windows keeps no empty values).
    _putenv_s(name_.c_str(), value ? value->c_str() : "");
    if (name_ == "TZ") _tzset();
#else
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
    if (name_ == "TZ") tzset();
#endif
  }
  std::string name_;
  std::optional<std::string> old_;
};

#ifndef _WIN32
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};
#endif

// The environment variable naming the folder that holds the program's per-user configuration
// folder (platform::UserConfigDirectory(): "tovask" inside it). Tests point it into their own
// folder, so no file of the real account (or of another test) takes part.
#ifdef _WIN32
inline constexpr const char* kUserConfigHomeVariable = "APPDATA";
#else
inline constexpr const char* kUserConfigHomeVariable = "XDG_CONFIG_HOME";
#endif

// Makes the platform layer's operations fail as the hook says for as long as it lives.
class ScopedFaultHook {
 public:
  explicit ScopedFaultHook(platform::FaultHook hook) { platform::SetFaultHook(std::move(hook)); }
  ~ScopedFaultHook() { platform::SetFaultHook({}); }
  ScopedFaultHook(const ScopedFaultHook&) = delete;
  ScopedFaultHook& operator=(const ScopedFaultHook&) = delete;
};

}  // namespace tovask::testing
