#include "platform/processors.h"

#include <windows.h>

#include <bit>
#include <cstdint>
#include <thread>

namespace tovask::platform {

unsigned UsableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    const auto count = static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
    // The masks cover one group of at most 64 processors. A process nobody narrowed runs on
    // every group of a larger computer (Windows 11 and Server 2022 on).
    if (process == system) {
      const DWORD all = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
      if (all > count) return all;
    }
    return count;
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

}  // namespace tovask::platform
