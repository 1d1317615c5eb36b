/*
 * Checks that the date and time of a magnetometer record convert correctly between the
 * instrument's 17-character text, separate components, a Boost instant and a string of clock
 * digits. The cases cover reading, refusal of malformed text, rounding to whole seconds, and the
 * default, special and current-time values.
 */
#include "MagnetometerProtocol.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <stdexcept>

using Brinewright::Magnetometer::MagnetometerProtocol;
using TimeComponents = MagnetometerProtocol::TimeComponents;
using boost::posix_time::time_from_string;

namespace {

TEST(MagnetometerTimeComponentsTest, ReadsTheInstrumentsText) {
  const TimeComponents time("14.123/01:02:03.4");
  EXPECT_EQ(time.GetYear(), 14);
  EXPECT_EQ(time.GetJulianDay(), 123);
  EXPECT_EQ(time.GetHours(), 1);
  EXPECT_EQ(time.GetMinutes(), 2);
  EXPECT_FLOAT_EQ(time.GetSeconds(), 3.4f);
  // Day 123 of 2014 is 3 May, because January to April have 31 + 28 + 31 + 30 = 120 days.
  EXPECT_EQ(time.GetPTime(), time_from_string("2014-05-03 01:02:03.400000"));
  // The digits are day of year, two-digit year, hours, minutes and seconds: 123 14 01 02 03. The
  // .4 is rounded away.
  EXPECT_EQ(time.ToString(), "12314010203");
  EXPECT_EQ(time.ToHumanReadableString(), "2014-May-03 01:02:03.400000");
}

TEST(MagnetometerTimeComponentsTest, RefusesMalformedTexts) {
  struct Case {
    const char *text;
    bool invalidArgument; // else a bad number
  };
  const Case cases[] = {
      {"14.123/01:02:03.", true},  // 16 characters
      {"14-123/01:02:03.4", true}, // separators
      {"14.123/01:02-03.4", true},  {"14.123/01:02:03,4", true},
      {"1 .123/01:02:03.4", false}, // blanks are no digits
      {"14.12x/01:02:03.4", false}, {"14.123/01:02:0e.4", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Starts from an instant other than the default, so that finding 1970 afterwards proves the
    // failed Set reset the object and did not merely leave it alone.
    TimeComponents time(time_from_string("2020-01-01 10:00:00"));
    if (c.invalidArgument)
      EXPECT_THROW(time.Set(c.text), std::invalid_argument);
    else
      EXPECT_THROW(time.Set(c.text), boost::bad_lexical_cast);
    // A failed reading leaves the default value.
    EXPECT_EQ(time.GetPTime(), time_from_string("1970-01-01 00:00:00"));
    EXPECT_EQ(time.GetJulianDay(), 1);
  }
}

TEST(MagnetometerTimeComponentsTest, ClockDigitsRoundToTheNearestSecond) {
  struct Case {
    const char *instant;
    const char *digits;
  };
  // The pairs sit on both sides of the half second. In the last one the carry runs through all
  // fields, giving day 001 of year 15 at 00:00:00.
  const Case cases[] = {
      {"2014-05-03 01:02:03.499999", "12314010203"},
      {"2014-05-03 01:02:03.500000", "12314010204"},
      {"2014-05-03 01:02:59.500000", "12314010300"}, // carries into the minute
      {"2014-12-31 23:59:59.700000", "00115000000"}, // and into the next year
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.instant);
    EXPECT_EQ(TimeComponents(time_from_string(c.instant)).ToString(), c.digits);
  }
}

TEST(MagnetometerTimeComponentsTest, ComponentsOfAnInstant) {
  const TimeComponents time(time_from_string("2016-12-31 23:59:58.250000"));
  EXPECT_EQ(time.GetYear(), 16);
  // 2016 is a leap year, so 31 December is day 366.
  EXPECT_EQ(time.GetJulianDay(), 366);
  EXPECT_EQ(time.GetHours(), 23);
  EXPECT_EQ(time.GetMinutes(), 59);
  EXPECT_FLOAT_EQ(time.GetSeconds(), 58.25f);

  const TimeComponents special{boost::posix_time::ptime(boost::posix_time::not_a_date_time)};
  EXPECT_TRUE(special.GetPTime().is_not_a_date_time());
  EXPECT_EQ(special.GetJulianDay(), 1);

  const TimeComponents defaults;
  EXPECT_EQ(defaults.GetPTime(), time_from_string("1970-01-01 00:00:00"));
  // The default year component is 0, not 70, although the default instant lies in 1970.
  EXPECT_EQ(defaults.GetYear(), 0);

  // Day 0 and seconds of 0 add nothing.
  TimeComponents zeros("20.000/00:00:00.0");
  EXPECT_EQ(zeros.GetPTime(), time_from_string("2020-01-01 00:00:00"));

  // The clock is read before the object is built, so the first comparison holds even when both
  // fall in the same microsecond. FromClock has to give UTC, as this reading does.
  const auto before = boost::posix_time::microsec_clock::universal_time();
  const TimeComponents now(TimeComponents::FromClock);
  EXPECT_LE(before, now.GetPTime());
  EXPECT_LT(now.GetPTime() - before, boost::posix_time::seconds(5));
}

} // namespace
