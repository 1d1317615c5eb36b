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
  EXPECT_FALSE(DoCast<int>("1.5", i, "x", "GGA", false));
  EXPECT_FALSE(DoCast<unsigned>("-1", u, "x", "GGA", false));
}

TEST(DoCast, FailureNamesValueTypeCodeAndSentence) {
  double d = 0;
  int i = 0;
  unsigned u = 0;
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
  EXPECT_EQ(t.tv_sec, 1388534400 + 86399);
  EXPECT_EQ(t.tv_usec, 989999); // floored after the text became a double
  ConvertTime("230394", "120000", t, "RMC");
  EXPECT_EQ(t.tv_sec, 3920184000); // 23 March 2094, 12:00 UTC
  EXPECT_EQ(t.tv_usec, 0);
}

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
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { ConvertTime("230394", "-5", t, "RMC"); }),
            "Failed to convert packed time value \"-5\" to d in RMC");
}

TEST(RMS, OfThreeDeviations) {
  EXPECT_DOUBLE_EQ(RMS(1, 2, 2), std::sqrt(3.0));
}

} // namespace
