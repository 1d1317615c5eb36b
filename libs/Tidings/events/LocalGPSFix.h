#pragma once

#include <ctime>
#include <sys/time.h>

namespace Brinewright {
namespace Tidings {

// What the drivers' records of the last GPS fix share: the fix's calendar date and time in
// the computer's time zone, and its position. Latitude 100 and longitude 200, which no fix
// has, mean that no fix has come yet. Each driver's record adds how it takes a fix.
class LocalGPSFix {
public:
  int GetYear() const { return year; }
  int GetMonth() const { return month; }
  int GetDay() const { return day; }
  int GetHour() const { return hour; }
  int GetMinute() const { return minute; }
  int GetSecond() const { return second; }
  double GetLatitude() const { return latitude; }
  double GetLongitude() const { return longitude; }

protected:
  // Only the drivers' records are used, never the shared part alone.
  ~LocalGPSFix() = default;

  // The time now; the epoch when the clock cannot be read.
  static timeval ClockNow();
  // Fills the calendar fields from the seconds, in local time; the year as the calendar
  // year and the month from 1.
  void SetCalendarTime(std::time_t seconds);
  void SetPosition(double newLatitude, double newLongitude) {
    latitude = newLatitude;
    longitude = newLongitude;
  }

private:
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  double latitude = 100.0;
  double longitude = 200.0;
};

} // namespace Tidings
} // namespace Brinewright
