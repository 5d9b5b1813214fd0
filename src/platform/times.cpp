/*
 * Tells whether local date and time fields name a real moment: ranges first, then the calendar
 * through std::chrono.
 */
#include "platform/times.h"

#include <chrono>

namespace tovask::platform {

bool IsValidLocal(const LocalDateTime& local) {
  if (local.year < kMinLocalYear || local.year > kMaxLocalYear || local.month < 1 ||
      local.month > 12 || local.day < 1 || local.day > 31) {
    return false;
  }
  // The range check above keeps negative fields from wrapping in the unsigned casts;
  // year_month_day::ok then refuses days the month lacks, so 2023-02-29 and April 31 fail while
  // 2024-02-29 passes.
  const std::chrono::year_month_day day{std::chrono::year(local.year),
                                        std::chrono::month(static_cast<unsigned>(local.month)),
                                        std::chrono::day(static_cast<unsigned>(local.day))};
  return day.ok() && local.hour >= 0 && local.hour <= 23 && local.minute >= 0 &&
         local.minute <= 59 && local.second >= 0 && local.second <= 59;
}

}  // namespace tovask::platform
