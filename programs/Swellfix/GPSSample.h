#pragma once

#include <sys/time.h>

namespace Brinewright {
namespace Swellfix {

// The last system GPS fix as the controller keeps it: the fix time itself, its local
// calendar date and time for the records, and the position. Latitude 100 and longitude
// 200 mean that no fix has come yet.
class GPSSample {
public:
  // The time now (the epoch when the clock cannot be read), no position.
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
  // Seconds since the epoch with the microseconds as fraction.
  double GetSampleTime() const { return fixTime.tv_sec + fixTime.tv_usec / 1000000.0; }
  const timeval &GetGPSTime() const { return fixTime; }

private:
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  double latitude = 100.0;
  double longitude = 200.0;
  timeval fixTime{};
};

} // namespace Swellfix
} // namespace Brinewright
