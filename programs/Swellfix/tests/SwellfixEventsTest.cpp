/*
 * Checks how the telemetry, spectrum and raw data events hold their properties and describe
 * themselves as text, and how a GPS sample derives its calendar fields. The event tests build an
 * event from the fixture's settings and broker, set some of its properties, and compare the part
 * of the description that the event adds itself. Two of them also duplicate the event through its
 * base interface and check that type and content survive. The GPS sample test needs no broker, but
 * it changes the process time zone while it runs.
 */
#include "SwellfixEvents.h"
#include "GPSSample.h"

#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/TelemetryEventTest.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Brinewright::Tidings;

namespace {

class SwellfixEventsTest : public Brinewright::Testing::TelemetryEventTest {
protected:
  const EventSettings settings{"SwellfixTelem", "SwellfixTelemEvent", "Brinewright-Pelm"};
};

} // namespace

TEST_F(SwellfixEventsTest, ATelemetryEventDescribesAbsentValuesAsMissing) {
  SwellfixTelemEvent event(settings, Broker());
  // The digits after 1.23456789 do not show in the description, which prints with limited
  // precision. Values that were never set are listed as missing, while the unset name is left out
  // altogether.
  event.SetHs(1.23456789012);
  EXPECT_EQ(DescribeOwnPart(event), " Hs=1.23456789 Ta=missing Tp=missing Dp=missing "
                                    "Samples=missing Fs=missing SampleGaps=missing");
  event.SetSwellfixTelemName("SwellfixTelemEvent");
  event.SetSamples(static_cast<std::int16_t>(6900));
  event.SetSampleGaps(300);
  event.SetFs(3.999);
  EXPECT_EQ(DescribeOwnPart(event),
            " SwellfixTelemName='SwellfixTelemEvent' Hs=1.23456789 Ta=missing Tp=missing "
            "Dp=missing Samples=6900 Fs=3.999 SampleGaps=300");
  EXPECT_EQ(event.GetProperty(SwellfixTelemEvent::samplesTag).GetInt16(), 6900);
}

TEST_F(SwellfixEventsTest, ACountAboveTheSixteenBitRangeKeepsItsLowBits) {
  SwellfixTelemEvent event(settings, Broker());
  // The samples property has 16 bits with a sign, so 40000 is stored as 40000 - 65536 = -25536. No
  // bits are lost: a reader that casts back to unsigned gets 40000 again.
  event.SetSamples(static_cast<std::int16_t>(40000u));
  EXPECT_EQ(event.GetSamples(), static_cast<std::int16_t>(40000 - 65536));
  EXPECT_EQ(static_cast<std::uint16_t>(event.GetSamples()), 40000u);
}

TEST_F(SwellfixEventsTest, ASpectrumDescribesItsVectorsInBracesAndAnEmptyOneAsABraceAlone) {
  SwellfixSpectrumEvent event(settings, Broker());
  EXPECT_EQ(DescribeOwnPart(event), " E=missing F=missing");
  event.SetE({0.5, 1.25});
  // A vector set to empty is different from one never set: it counts as present and prints only
  // the closing brace, where an unset one prints missing.
  event.SetF({});
  // The sample count is set, but the description compared below does not mention it.
  event.SetSamples(512);
  EXPECT_EQ(DescribeOwnPart(event), " E={0.5,1.25} F=}");
  EXPECT_EQ(*event.GetE(), (std::vector<double>{0.5, 1.25}));

  event.SetSwellfixSpectrumName("SwellfixSpectrumEvent");
  const auto copy = event.Duplicate();
  // The copy is held through a base pointer, so the cast shows that it kept its own type. The
  // equal descriptions then show that the values came along.
  ASSERT_TRUE(dynamic_cast<SwellfixSpectrumEvent *>(copy.get()));
  std::ostringstream original, duplicated;
  event.Describe(original);
  copy->Describe(duplicated);
  EXPECT_EQ(duplicated.str(), original.str());
  EXPECT_NE(original.str().find(" SwellfixSpectrumName='SwellfixSpectrumEvent' E="),
            std::string::npos);
}

TEST_F(SwellfixEventsTest, RawDataIsTheWaveSensorsEventUnderThisProgramsNames) {
  SwellfixRawDataEvent event(settings, Broker());
  EXPECT_EQ(DescribeOwnPart(event), " Rawdata =missing");
  event.SetSwellfixRawDataName("SwellfixRawDataEvent");
  // The record ends in a line break, which has to survive both in the description and in the
  // stored property.
  event.SetRaw("PACKET,2013/06/05,04:03:02,250000,7565\n");
  EXPECT_EQ(DescribeOwnPart(event), " SwellfixRawDataName='SwellfixRawDataEvent' Rawdata "
                                    "=PACKET,2013/06/05,04:03:02,250000,7565\n");
  // Property names begin with the event name given here, and a receiver looks the values up by
  // these exact strings.
  EXPECT_TRUE(event.ContainsProperty("SwellfixRawDataEvent_SwellfixRawDataName"));
  EXPECT_EQ(event.GetProperty("SwellfixRawDataEvent_RawData").GetString(),
            "PACKET,2013/06/05,04:03:02,250000,7565\n");

  const auto copy = event.Duplicate();
  ASSERT_TRUE(dynamic_cast<SwellfixRawDataEvent *>(copy.get()));
  EXPECT_TRUE(copy->ContainsProperty("SwellfixRawDataEvent_RawData"));
}

TEST(SwellfixGPSSampleTest, CalendarFieldsFollowTheTimeZoneAndTheFixTimeDoesNot) {
  using Brinewright::Swellfix::GPSSample;
  const timeval fix{1370405012, 500000}; // 2013-06-05 04:03:32.5 UTC
  // In June the second zone is on daylight time, four hours behind UTC. 04:03 becomes 00:03, so
  // the hour changes while the day stays the 5th.
  for (const char *zone : {"UTC0", "EST5EDT,M3.2.0,M11.1.0"}) {
    Brinewright::Testing::ScopedTZ tz(std::string{zone});
    GPSSample sample;
    // Before the first fix the position lies outside the valid ranges of 90 and 180 degrees, so it
    // cannot be taken for a real one.
    EXPECT_EQ(sample.GetLatitude(), 100.0);
    EXPECT_EQ(sample.GetLongitude(), 200.0);
    sample.UpdateGPS(fix, 59.5, 10.25);
    const bool utc = std::string(zone) == "UTC0";
    EXPECT_EQ(sample.GetHour(), utc ? 4 : 0) << zone;
    EXPECT_EQ(sample.GetDay(), 5) << zone;
    EXPECT_EQ(sample.GetMinute(), 3);
    EXPECT_EQ(sample.GetSecond(), 32);
    // Seconds since 1970 with the microseconds as a fraction; this does not depend on the zone.
    EXPECT_DOUBLE_EQ(sample.GetSampleTime(), 1370405012.5);
    EXPECT_EQ(sample.GetGPSTime().tv_usec, 500000);
    EXPECT_EQ(sample.GetLatitude(), 59.5);
    EXPECT_EQ(sample.GetLongitude(), 10.25);
  }
  // UTC is set again because in a zone west of it the zero time would fall on the last day of
  // 1969.
  Brinewright::Testing::ScopedTZ tz(std::string{"UTC0"});
  GPSSample epoch;
  epoch.UpdateDate(timeval{});
  EXPECT_EQ(epoch.GetYear(), 1970);
  EXPECT_EQ(epoch.GetMonth(), 1);
  EXPECT_DOUBLE_EQ(epoch.GetSampleTime(), 0.0);
}
