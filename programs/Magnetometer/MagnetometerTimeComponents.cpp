/*
 * Keeps a calendar instant and its separate fields in step. Text enters through Set, which fills
 * the fields and lets ComputePTime derive the instant; a ptime or the system clock goes the other
 * way, through SetFromPTime, which splits the instant into fields. The output strings are made
 * from the instant, and ToString turns to the fields only when the instant is special.
 */
#include "MagnetometerTimeComponents.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <typeinfo>

namespace Brinewright {
namespace Magnetometer {

using boost::posix_time::ptime;

namespace {

const ptime epoch(boost::gregorian::date(1970, 1, 1));

template <class T> [[noreturn]] void FailConversion() {
  throw boost::bad_lexical_cast(typeid(std::string), typeid(T));
}

// Digits only, no blanks or signs.
unsigned ParseUnsigned(const std::string &text) {
  if (text.empty())
    FailConversion<unsigned>();
  // Checked before the cast because lexical_cast accepts a sign and would turn "-1" into a huge
  // unsigned number.
  for (const char c : text)
    if (c < '0' || c > '9')
      FailConversion<unsigned>();
  return boost::lexical_cast<unsigned>(text);
}

// Digits and a decimal point only, so that no exponent can make a huge span.
float ParseSeconds(const std::string &text) {
  // A text such as "1..2" passes this loop and is refused by lexical_cast below.
  for (const char c : text)
    if ((c < '0' || c > '9') && c != '.')
      FailConversion<float>();
  return boost::lexical_cast<float>(text);
}

} // namespace

const MagnetometerTimeComponents::FromClockTag MagnetometerTimeComponents::FromClock{};

MagnetometerTimeComponents::MagnetometerTimeComponents() : instant(epoch) {}

MagnetometerTimeComponents::MagnetometerTimeComponents(const ptime &value) {
  SetFromPTime(value);
}

MagnetometerTimeComponents::MagnetometerTimeComponents(FromClockTag)
    : MagnetometerTimeComponents() {
  SetFromClock();
}

MagnetometerTimeComponents::MagnetometerTimeComponents(const std::string &text)
    : MagnetometerTimeComponents() {
  Set(text);
}

void MagnetometerTimeComponents::SetFromClock() {
  SetFromPTime(boost::posix_time::microsec_clock::universal_time());
}

void MagnetometerTimeComponents::SetFromPTime(const ptime &value) {
  // Resetting first gives a special value, such as not_a_date_time, default fields beside the
  // special instant.
  Zero();
  instant = value;
  if (value.is_special())
    return;
  const boost::gregorian::date day = value.date();
  const boost::posix_time::time_duration time = value.time_of_day();
  // The century is dropped here and ComputePTime puts back 2000, so the fields of a 1970 date
  // would compute to 2070.
  year = static_cast<std::uint16_t>(day.year() % 100);
  julianDay = static_cast<std::uint16_t>(day.day_of_year());
  hours = static_cast<std::uint8_t>(time.hours());
  minutes = static_cast<std::uint8_t>(time.minutes());
  seconds = static_cast<float>(time.seconds() + time.fractional_seconds() * 1e-6);
}

void MagnetometerTimeComponents::Set(const std::string &text) {
  try {
    // The full form has 17 characters; testing the length first keeps the separator positions
    // below within the text. Anything after the 17th character is ignored.
    if (text.size() <= 16)
      throw std::invalid_argument("TimeComponents::Set: string is too short to be valid");
    if (text[2] != '.' || text[6] != '/' || text[9] != ':' || text[12] != ':' || text[15] != '.')
      throw std::invalid_argument(
          "TimeComponents::Set: string is missing one or more expected separators");
    year = static_cast<std::uint16_t>(ParseUnsigned(text.substr(0, 2)));
    julianDay = static_cast<std::uint16_t>(ParseUnsigned(text.substr(3, 3)));
    hours = static_cast<std::uint8_t>(ParseUnsigned(text.substr(7, 2)));
    minutes = static_cast<std::uint8_t>(ParseUnsigned(text.substr(10, 2)));
    seconds = ParseSeconds(text.substr(13, 4));
    ComputePTime();
  } catch (...) {
    // The fields are written one by one, so a failure halfway would otherwise leave a mix of new
    // and old values.
    Zero();
    throw;
  }
}

ptime MagnetometerTimeComponents::ComputePTime() {
  // Year 14 and day 152 give 1 January 2014 plus 151 days, which is 1 June.
  ptime value(boost::gregorian::date(2000 + year, 1, 1));
  // Day 0 counts as day 1; subtracting would land in the previous year.
  if (julianDay > 0)
    value += boost::gregorian::days(julianDay - 1);
  value += boost::posix_time::hours(hours) + boost::posix_time::minutes(minutes);
  if (seconds > 0) {
    // Whole seconds and fraction are added apart: 59.9 gives 59 s and 900002 microseconds, the
    // nearest float being slightly above 59.9.
    const double whole = std::floor(seconds);
    value += boost::posix_time::seconds(static_cast<long>(whole));
    value += boost::posix_time::microseconds(std::lround((seconds - whole) * 1e6));
  }
  instant = value;
  return instant;
}

std::string MagnetometerTimeComponents::ToString() const {
  unsigned day = julianDay, yy = year, hh = hours, mm = minutes;
  unsigned ss = static_cast<unsigned>(std::lround(seconds));
  if (!instant.is_special()) {
    // Rounded as an instant, so that 59.5 s carries into the minute (and on).
    const ptime rounded = instant + boost::posix_time::milliseconds(500);
    // 12:30:59.9 on day 152 of 2014 has become 12:31:00.4, so the text is "15214123100".
    const boost::posix_time::time_duration time = rounded.time_of_day();
    day = rounded.date().day_of_year();
    yy = rounded.date().year() % 100;
    hh = time.hours();
    mm = time.minutes();
    ss = time.seconds();
  }
  char text[32];
  // The remainders hold each number to its width, so the text is 11 characters long and fits the
  // buffer.
  std::snprintf(text, sizeof text, "%03u%02u%02u%02u%02u", day % 1000, yy % 100, hh % 100, mm % 100,
                ss % 100);
  return text;
}

std::string MagnetometerTimeComponents::ToHumanReadableString() const {
  return boost::posix_time::to_simple_string(instant);
}

void MagnetometerTimeComponents::Zero() {
  instant = epoch;
  year = 0;
  julianDay = 1;
  hours = 0;
  minutes = 0;
  seconds = 0.0f;
}

} // namespace Magnetometer
} // namespace Brinewright
