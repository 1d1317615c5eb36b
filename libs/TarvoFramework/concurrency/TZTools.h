#pragma once

#include <ctime>

namespace Brinewright {
namespace TarvoFramework {

// Conversions between broken-down time and time values; failures throw std::runtime_error
// naming the C library call.
class TZTools {
public:
  static tm TimeToUTC(time_t t);
  static tm TimeToLocal(time_t t);
  // mktime of a copy: the fields read as local time.
  static time_t ComponentsToTime(tm components);
  // Month 1 to 12, year in full.
  static time_t ComponentsToTime(int year, int month, int day, int hour, int minute, int second,
                                 int isDst);
  // The time value (seconds since 1970 UTC) of a UTC date and time.
  static time_t UTCToLocal(int year, int month, int day, int hour, int minute, int second);
};

} // namespace TarvoFramework
} // namespace Brinewright
