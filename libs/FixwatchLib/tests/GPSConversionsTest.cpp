/*
 * Checks the conversion of NMEA field texts to numbers, of date and time fields to a UTC timeval,
 * and the root mean square of three deviations. DoCast reports a bad text by its return value or
 * by an exception, as its last argument says. ConvertTime takes the date either as three fields
 * (ZDA) or packed as ddmmyy (RMC), and refuses both texts that are no numbers and numbers outside
 * the calendar or the clock. The exact error texts are compared, so rewording a message means
 * changing these tests.
 */
#include "FixwatchLib/GPSConversions.h"

#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/ThrownText.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Brinewright;
using namespace Brinewright::FixwatchLib;
using Brinewright::Testing::ThrownText;

namespace {

TEST(DoCast, ConvertsWholeTextsOnly) {
  double d = 0;
  int i = 0;
  unsigned u = 0;
  EXPECT_TRUE(DoCast<double>("1.5", d, "x", "GGA", true));
  EXPECT_EQ(d, 1.5);
  EXPECT_TRUE(DoCast<int>("-3", i, "x", "GGA", true));
  EXPECT_EQ(i, -3);
  EXPECT_TRUE(DoCast<unsigned>("7", u, "x", "GGA", true));
  EXPECT_EQ(u, 7u);
  // Stopping at the point would give 1; the rest of the text makes it a failure.
  EXPECT_FALSE(DoCast<int>("1.5", i, "x", "GGA", false));
  // A conversion that accepts the sign would wrap this to 4294967295.
  EXPECT_FALSE(DoCast<unsigned>("-1", u, "x", "GGA", false));
}

TEST(DoCast, FailureNamesValueTypeCodeAndSentence) {
  double d = 0;
  int i = 0;
  unsigned u = 0;
  // The "d", and the "i" and "j" below, are what typeid names double, int and unsigned with GCC
  // and Clang; a compiler with other type names would need other texts.
  EXPECT_EQ(ThrownText<std::runtime_error>(
                [&] { DoCast<double>("", d, "magnetic declination", "RMC", true); }),
            "Failed to convert magnetic declination value \"\" to d in RMC");
  EXPECT_EQ(
      ThrownText<std::runtime_error>([&] { DoCast<int>("x", i, "GPS quality type", "GGA", true); }),
      "Failed to convert GPS quality type value \"x\" to i in GGA");
  EXPECT_EQ(ThrownText<std::runtime_error>(
                [&] { DoCast<unsigned>("1a", u, "number of satellites", "GGA", true); }),
            "Failed to convert number of satellites value \"1a\" to j in GGA");
}

// The broken-down time is UTC whatever the zone.
class ConvertTimeTest : public ::testing::TestWithParam<const char *> {};

TEST_P(ConvertTimeTest, PackedTimesAndDatesAreUTC) {
  Testing::ScopedTZ zone{std::string(GetParam())};
  timeval t;
  ConvertTime("2014", "01", "01", "000000.5", t, "ZDA");
  EXPECT_EQ(t.tv_sec, 1388534400);
  EXPECT_EQ(t.tv_usec, 500000);
  ConvertTime("2014", "01", "01", "235959.99", t, "ZDA");
  // 86399 is 23 * 3600 + 59 * 60 + 59, the last second of the day.
  EXPECT_EQ(t.tv_sec, 1388534400 + 86399);
  EXPECT_EQ(t.tv_usec, 989999); // floored after the text became a double
  // Day 23, month 03, year 94: the two digits count from 2000, so this is 2094 and not 1994.
  ConvertTime("230394", "120000", t, "RMC");
  EXPECT_EQ(t.tv_sec, 3920184000); // 23 March 2094, 12:00 UTC
  EXPECT_EQ(t.tv_usec, 0);
}

// One zone on each side of UTC, one of them with a half-hour offset, so a conversion through local
// time would miss the expected seconds.
INSTANTIATE_TEST_SUITE_P(Zones, ConvertTimeTest,
                         ::testing::Values("UTC", "America/Los_Angeles", "Asia/Kolkata"));

TEST(ConvertTime, BadFieldsAreConversionErrors) {
  timeval t;
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { ConvertTime("2014", "1", "1", "", t, "ZDA"); }),
            "Failed to convert hour/minute/seconds packed time value \"\" to d in ZDA");
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { ConvertTime("x", "1", "1", "1", t, "ZDA"); }),
            "Failed to convert year value \"x\" to i in ZDA");
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { ConvertTime("2306x4", "1", t, "RMC"); }),
            "Failed to convert packed date value \"2306x4\" to i in RMC");
  // "-5" is a number, yet a negative time counts as a failed conversion, while a negative packed
  // date gets a range error in the table below.
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { ConvertTime("230394", "-5", t, "RMC"); }),
            "Failed to convert packed time value \"-5\" to d in RMC");
}

// Fields with a valid checksum can still name no real time; nothing of them may reach the
// clock. The empty date fields mark a packed (RMC) date and time.
struct RangeCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold just
  // letters, digits or underscores.
  const char *name;
  const char *year, *month, *day, *packedDate, *time;
  const char *error; // empty: accepted
};

// Where several parts are wrong, the message shows which is checked first: "999999" as a date
// names the month, not the day, and "999999.99" as a time names the hour. "1e19" reads as a double
// but exceeds a signed 64-bit integer, so it has to be refused before it is narrowed. A leap
// second is refused even on 31 December 2016, which had one. The accepted rows mark the edges: 29
// February in a leap year, and the last second of 2099.
const RangeCase rangeCases[] = {
    {"ZdaMonth13", "2006", "13", "16", "", "120000",
     "Out of range month value \"13\" in ZDA (1 to 12)"},
    {"ZdaMonth0", "2004", "00", "30", "", "120000",
     "Out of range month value \"00\" in ZDA (1 to 12)"},
    {"ZdaDay0", "2004", "12", "00", "", "120000",
     "Out of range day of month value \"00\" in ZDA (1 to 31)"},
    {"ZdaApril31", "2024", "04", "31", "", "120000",
     "Out of range day of month value \"31\" in ZDA (1 to 30)"},
    {"ZdaFebruary29NoLeapYear", "2023", "02", "29", "", "120000",
     "Out of range day of month value \"29\" in ZDA (1 to 28)"},
    {"ZdaFebruary29LeapYear", "2024", "02", "29", "", "120000", ""},
    {"ZdaYear1979", "1979", "12", "31", "", "120000",
     "Out of range year value \"1979\" in ZDA (1980 to 2099)"},
    {"ZdaYear2100", "2100", "01", "01", "", "120000",
     "Out of range year value \"2100\" in ZDA (1980 to 2099)"},
    {"ZdaTime999999", "2005", "03", "16", "", "999999.99",
     "Out of range hour of packed time value \"999999.99\" in ZDA (0 to 23)"},
    {"ZdaTime1e19", "2005", "03", "16", "", "1e19",
     "Out of range hour of packed time value \"1e19\" in ZDA (0 to 23)"},
    {"ZdaMinute60", "2005", "03", "16", "", "126000",
     "Out of range minute of packed time value \"126000\" in ZDA (0 to 59)"},
    {"ZdaSecond61", "2005", "03", "16", "", "120061",
     "Out of range second of packed time value \"120061\" in ZDA (0 to 59)"},
    {"ZdaLeapSecond", "2016", "12", "31", "", "235960",
     "Out of range second of packed time value \"235960\" in ZDA (0 to 59)"},
    {"RmcDate999999", "", "", "", "999999", "120000",
     "Out of range month of packed date value \"999999\" in RMC (1 to 12)"},
    {"RmcDay0", "", "", "", "000124", "120000",
     "Out of range day of packed date value \"000124\" in RMC (1 to 31)"},
    {"RmcNegativeDate", "", "", "", "-10124", "120000",
     "Out of range year of packed date value \"-10124\" in RMC (1980 to 2099)"},
    {"RmcTime256199", "", "", "", "160305", "256199",
     "Out of range hour of packed time value \"256199\" in RMC (0 to 23)"},
    {"RmcMinute61", "", "", "", "160305", "236100",
     "Out of range minute of packed time value \"236100\" in RMC (0 to 59)"},
    {"RmcLastSecond", "", "", "", "311299", "235959.99", ""},
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of RangeCase;
// otherwise a failing case is printed as raw bytes.
void PrintTo(const RangeCase &c, std::ostream *out) {
  *out << c.name;
}

class ConvertTimeRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ConvertTimeRangeTest, RefusesWhatNoClockShows) {
  const RangeCase &c = GetParam();
  timeval t{1, 1};
  auto convert = [&] {
    // A packed date selects the four-argument overload, which reads it as RMC; the rows without
    // one go through the three date fields.
    if (*c.packedDate)
      ConvertTime(c.packedDate, c.time, t, "RMC");
    else
      ConvertTime(c.year, c.month, c.day, c.time, t, "ZDA");
  };
  if (*c.error) {
    EXPECT_EQ(ThrownText<std::runtime_error>(convert), c.error);
    return;
  }
  convert();
  EXPECT_GT(t.tv_sec, 0);
}

INSTANTIATE_TEST_SUITE_P(Fields, ConvertTimeRangeTest, ::testing::ValuesIn(rangeCases),
                         [](const ::testing::TestParamInfo<RangeCase> &info) {
                           return std::string(info.param.name);
                         });

// Midnight UTC on 29 February 2024 is still the 28th in Los Angeles; read as local time it would
// come out 28800 seconds later.
TEST(ConvertTime, LeapDayIsARealDay) {
  Testing::ScopedTZ zone{std::string("America/Los_Angeles")};
  timeval t;
  ConvertTime("290224", "000000", t, "RMC");
  EXPECT_EQ(t.tv_sec, 1709164800);
}

TEST(RMS, OfThreeDeviations) {
  // (1 + 4 + 4) / 3 is 3: the mean of the squares is taken before the root.
  EXPECT_DOUBLE_EQ(RMS(1, 2, 2), std::sqrt(3.0));
}

} // namespace
