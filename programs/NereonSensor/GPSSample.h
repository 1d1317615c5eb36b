#pragma once

#include <sys/time.h>

namespace Brinewright {
namespace Nereon {

// The last GPS fix as the data files print it: local calendar time and
// position. Latitude 100 and longitude 200 mean that no fix has come yet.
class GPSSample {
public:
  // The time now, no position.
  GPSSample();

  void UpdateDate(const timeval &time);
  void UpdateGPS(const timeval &time, double latitude, double longitude);

  int GetYear() const { return year; }
  int GetMonth() const { return month; }
  int GetDay() const { return day; }
  int GetHour() const { return hour; }
  int GetMinute() const { return minute; }
  int GetSecond() const { return second; }
  double GetLatitude() const { return latitude; }
  double GetLongitude() const { return longitude; }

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

} // namespace Nereon
} // namespace Brinewright
