/*
 * Reads the system clock and splits seconds into local calendar fields.
 */
#include "Tidings/events/LocalGPSFix.h"

namespace Brinewright {
namespace Tidings {

timeval LocalGPSFix::ClockNow() {
  timeval now{};
  if (gettimeofday(&now, nullptr) != 0)
    now = timeval{};
  return now;
}

void LocalGPSFix::SetCalendarTime(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  // The tm structure counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  year = local.tm_year + 1900;
  month = local.tm_mon + 1;
  day = local.tm_mday;
  hour = local.tm_hour;
  minute = local.tm_min;
  second = local.tm_sec;
}

} // namespace Tidings
} // namespace Brinewright
