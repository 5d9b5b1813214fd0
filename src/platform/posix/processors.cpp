/*
 * Counts the processors this process may run on: its affinity mask first, else the hardware count,
 * never less than one.
 */
#include "platform/processors.h"

#include <sched.h>

#include <thread>

namespace tovask::platform {

unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

}  // namespace tovask::platform
