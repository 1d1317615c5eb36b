#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Magnetometer {

// One instant of the instrument's clock in both its forms (the protocol
// knows it as MagnetometerProtocol::TimeComponents): the calendar
// instant (UTC), and year within the century, day of the year, hour, minute
// and seconds with fraction. The instrument shows its clock as
// "YY.JJJ/HH:MM:SS.s" and is set with "jjjyyHHMMSS".
class MagnetometerTimeComponents {
public:
  struct FromClockTag {};
  static const FromClockTag FromClock;

  // 1970-01-01 00:00:00: year 0, day 1, 00:00:00.0.
  MagnetometerTimeComponents();
  explicit MagnetometerTimeComponents(const boost::posix_time::ptime &instant);
  explicit MagnetometerTimeComponents(FromClockTag);
  explicit MagnetometerTimeComponents(const std::string &text);

  // The current UTC time to the microsecond.
  void SetFromClock();
  // Reads "YY.JJJ/HH:MM:SS.s". std::invalid_argument for a text of 16
  // characters or fewer or without the separators, boost::bad_lexical_cast
  // for a field that is no number; any failure leaves the default value.
  void Set(const std::string &text);
  // The instant of the fields: 1 January 20YY plus (day - 1) days, hours,
  // minutes and seconds (seconds of 0 or less add nothing).
  boost::posix_time::ptime ComputePTime();
  // "jjjyyHHMMSS" of the instant rounded to the nearest second, so that
  // 59.5 s and more carry into the next minute.
  std::string ToString() const;
  // The instant in boost's simple form.
  std::string ToHumanReadableString() const;
  // Back to the default value.
  void Zero();

  const boost::posix_time::ptime &GetPTime() const { return instant; }
  std::uint16_t GetYear() const { return year; }
  std::uint16_t GetJulianDay() const { return julianDay; }
  std::uint8_t GetHours() const { return hours; }
  std::uint8_t GetMinutes() const { return minutes; }
  float GetSeconds() const { return seconds; }

private:
  void SetFromPTime(const boost::posix_time::ptime &value);

  boost::posix_time::ptime instant;
  std::uint16_t year = 0;      // modulo 100
  std::uint16_t julianDay = 1; // 1 to 366
  std::uint8_t hours = 0;
  std::uint8_t minutes = 0;
  float seconds = 0.0f;
};

} // namespace Magnetometer
} // namespace Brinewright
