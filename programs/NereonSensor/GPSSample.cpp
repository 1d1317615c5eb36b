/*
 * Converts a timeval to local calendar fields and keeps a position beside them; the constructor
 * and UpdateGPS both set the date through UpdateDate.
 */
#include "GPSSample.h"

#include <ctime>

namespace Brinewright {
namespace Nereon {

GPSSample::GPSSample() {
  timeval now{};
  if (gettimeofday(&now, nullptr) != 0)
    now = timeval{};
  UpdateDate(now);
}

void GPSSample::UpdateDate(const timeval &time) {
  const time_t seconds = time.tv_sec;
  std::tm local{};
  localtime_r(&seconds, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 mean January 2024.
  year = local.tm_year + 1900;
  month = local.tm_mon + 1;
  day = local.tm_mday;
  hour = local.tm_hour;
  minute = local.tm_min;
  second = local.tm_sec;
}

void GPSSample::UpdateGPS(const timeval &time, double newLatitude, double newLongitude) {
  UpdateDate(time);
  latitude = newLatitude;
  longitude = newLongitude;
}

} // namespace Nereon
} // namespace Brinewright
