/*
 * Wraps gmtime_r, localtime_r and mktime so that an error leaves as an exception instead of a
 * return value to be checked. The conversion from UTC fields is built on the other methods, since
 * mktime reads its fields as local time.
 */
#include "TarvoFramework/concurrency/TZTools.h"

#include "TarvoFramework/values/Exception.h"

#include <cerrno>
#include <stdexcept>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

namespace {

[[noreturn]] void Fail(const char *call, int error) {
  throw std::runtime_error(std::string(call) + " failed with error #" + std::to_string(error) +
                           ": " + GetErrorDescription(error));
}

} // namespace

tm TZTools::TimeToUTC(time_t t) {
  tm result{};
  if (!gmtime_r(&t, &result))
    Fail("gmtime_r()", errno);
  return result;
}

tm TZTools::TimeToLocal(time_t t) {
  tm result{};
  if (!localtime_r(&t, &result))
    Fail("localtime_r()", errno);
  return result;
}

time_t TZTools::ComponentsToTime(tm components) {
  time_t t = mktime(&components);
  if (t == static_cast<time_t>(-1))
    Fail("mktime()", errno);
  return t;
}

time_t TZTools::ComponentsToTime(int year, int month, int day, int hour, int minute, int second,
                                 int isDst) {
  // A tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
  tm components{};
  components.tm_year = year - 1900;
  components.tm_mon = month - 1;
  components.tm_mday = day;
  components.tm_hour = hour;
  components.tm_min = minute;
  components.tm_sec = second;
  components.tm_isdst = isDst;
  return ComponentsToTime(components);
}

// mktime works in local time: read the fields as local, measure the local offset at that
// time and correct by it; across a daylight-saving boundary correct once more.
time_t TZTools::UTCToLocal(int year, int month, int day, int hour, int minute, int second) {
  // In a zone one hour ahead, 12:00 gives a = 11:00 UTC and g = 10:00 UTC; a - g is the offset,
  // and c = a + (a - g) = 12:00 UTC.
  const time_t a = ComponentsToTime(year, month, day, hour, minute, second, -1);
  const time_t g = ComponentsToTime(TimeToUTC(a));
  const time_t c = 2 * a - g;
  tm check = TimeToUTC(c);
  if (check.tm_hour == hour && check.tm_min == minute)
    return c;
  // gmtime_r leaves tm_isdst at 0, so g was read as standard time. With summer time two hours
  // ahead, 12:00 gives a = 10:00, g = 9:00 and c = 11:00; read as summer time, c gives k = 9:00,
  // and 30 - 9 - 9 = 12:00.
  check.tm_isdst = 1;
  const time_t k = ComponentsToTime(check);
  return 3 * a - g - k;
}

} // namespace TarvoFramework
} // namespace Brinewright
