/*
 * Checks the marks a telemetry event carries about its origin: generator address, generation time
 * and location. They are kept as ordinary named properties, so the tests read and plant them
 * through GetProperty and SetProperty as well as through the dedicated methods. A new event stamps
 * itself with the current time, whereas copying, duplicating or receiving keeps the source's time.
 * Locations can be given in degrees or as packed integers, and the description joins whichever
 * marks are present.
 */
#include "Tidings/events/TelemetryEventBase.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/TimeValue.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

using namespace Brinewright::Tidings;
using Brinewright::TarvoFramework::ObjectBroker;
using Brinewright::Testing::ScopedTZ;
using Brinewright::Testing::Time;
typedef EventPropertyValue EPV;

namespace {

// 2014-07-01 12:30:05 UTC
const long july2014 = 1404217805;

class TidingsTelemetry : public ::testing::Test {
protected:
  // The fixture is built anew for each test, so no broker is shared between them. The events are
  // locals of the test bodies and are gone before this broker is destroyed.
  ObjectBroker idle{false};
  const EventSettings settings{"Sample", "Telemetry", "Brinewright-Pelm"};
};

} // namespace

TEST_F(TidingsTelemetry, ANewEventHoldsOnlyItsGenerationTime) {
  // The clock is read before the event is made, so the stamp should not be earlier; the upper
  // limit of 60 seconds leaves room for a slow run.
  timeval before{};
  gettimeofday(&before, nullptr);
  const TelemetryEventBase event(settings, idle);
  EXPECT_EQ(*event.GetPropertyNames(),
            (std::vector<std::string>{"Telem-TimeSec", "Telem-TimeUSec"}));
  const timeval made = event.GetGenerationTime();
  EXPECT_GE(made.tv_sec, before.tv_sec);
  EXPECT_LE(made.tv_sec, before.tv_sec + 60);
  EXPECT_EQ(event.GetProperty("Telem-TimeSec").GetStorageType(), EPV::UINT32);
  EXPECT_FALSE(event.HasGeneratorAddress());
  EXPECT_FALSE(event.HasGenerationLocation());

  // A copy takes the original's time, not a new one.
  TelemetryEventBase original(idle);
  original.SetGenerationTime(Time(5, 6));
  const TelemetryEventBase copy(original);
  EXPECT_EQ(copy.GetGenerationTime().tv_sec, 5);
  EXPECT_EQ(copy.GetGenerationTime().tv_usec, 6);
}

TEST_F(TidingsTelemetry, MarksAreStoredUnderTheirNamesAndTypes) {
  TelemetryEventBase event(idle);
  // The board is the high byte and the task the low one: 0x0A03 splits into 10 and 3, and 0xFF
  // with 0x01 joins to 0xFF01.
  event.SetGeneratorAddress(static_cast<unsigned short>(0x0A03));
  unsigned char board = 0, task = 0;
  event.GetGeneratorAddress(board, task);
  EXPECT_EQ(board, 10);
  EXPECT_EQ(task, 3);
  EXPECT_EQ(event.GetGeneratorAddress(), 0x0A03);
  EXPECT_EQ(event.GetProperty(TelemetryEventBase::T_BoardIDTag).GetUInt8(), 10);
  EXPECT_EQ(event.GetProperty("Telem-TaskID").GetUInt8(), 3);
  event.SetGeneratorAddress(0xFF, 0x01);
  EXPECT_EQ(event.GetGeneratorAddress(), 0xFF01);

  event.SetGenerationLocation(47.5, -122.25);
  EXPECT_EQ(event.GetProperty("Telem-Latitude").GetDoubleFloat(), 47.5);
  EXPECT_EQ(event.GetProperty("Telem-Longitude").GetDoubleFloat(), -122.25);
  int packedLatitude = 0, packedLongitude = 0;
  event.GetGenerationLocation(packedLatitude, packedLongitude);
  EXPECT_EQ(packedLatitude, 28500000);
  EXPECT_EQ(packedLongitude, -73350000);
  // Integer arguments are taken as packed units, not degrees: 21674074 / 600000 is about
  // 36.1234567. Whole degrees therefore have to be passed as doubles.
  event.SetGenerationLocation(21674074, 0);
  double latitude = 0, longitude = 1;
  event.GetGenerationLocation(latitude, longitude);
  EXPECT_NEAR(latitude, 36.12345666666667, 1e-12);
  EXPECT_EQ(longitude, 0.0);

  event.ClearGeneratorAddress();
  event.ClearGenerationTime();
  event.ClearGenerationLocation();
  event.ClearGenerationLocation(); // nothing left to clear
  EXPECT_TRUE(event.GetPropertyNames()->empty());
  EXPECT_THROW(event.GetGeneratorAddress(), EventBase::PropertyNotFound);
  EXPECT_THROW(event.GetGenerationTime(), EventBase::PropertyNotFound);

  // Half an address is no address.
  EPV value(idle);
  value.SetUInt8(1);
  event.SetProperty("Telem-BoardID", value);
  EXPECT_FALSE(event.HasGeneratorAddress());
  // A foreign publisher's other type is the value's extraction error.
  value.SetUInt16(2);
  event.SetProperty("Telem-TaskID", value);
  EXPECT_THROW(event.GetGeneratorAddress(), EPV::ExtractionFailed);
}

TEST(TidingsTelemetryPacking, Examples) {
  // A packed unit is 1/600000 of a degree, and packing rounds to the nearest unit: 36.123456 gives
  // 21674073.6 and so 21674074, while 10.99999999 gives 6599999.994 and so 6600000, which converts
  // back to exactly 11. The largest magnitude here, 180 degrees, becomes 108000000 and fits a
  // 32-bit int.
  const std::vector<std::pair<double, int>> cases = {
      {0.0, 0},
      {-0.00001, -6},
      {47.5, 28500000},
      {-122.25, -73350000},
      {36.123456, 21674074},
      {10.99999999, 6600000},
      {-180.0, -108000000},
      {90.0, 54000000},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TelemetryEventBase::ConvertDoublePosToInt(c.first), c.second) << c.first;
  EXPECT_EQ(TelemetryEventBase::ConvertIntPosToDouble(0), 0.0);
  EXPECT_NEAR(TelemetryEventBase::ConvertIntPosToDouble(-6), -0.00001, 1e-15);
  EXPECT_EQ(TelemetryEventBase::ConvertIntPosToDouble(28500000), 47.5);
  EXPECT_EQ(TelemetryEventBase::ConvertIntPosToDouble(-73350000), -122.25);
  EXPECT_NEAR(TelemetryEventBase::ConvertIntPosToDouble(21674074), 36.1234566666667, 1e-12);
  EXPECT_EQ(TelemetryEventBase::ConvertIntPosToDouble(6600000), 11.0);
}

TEST_F(TidingsTelemetry, Describe) {
  struct Case {
    bool address, time, location;
    long microseconds;
    std::string marks;
  };
  // Marks are joined by single spaces in the order address, time, location, and a missing one
  // leaves no gap. Microseconds are rounded to milliseconds: 499 gives 000 and 500 gives 001.
  const std::vector<Case> cases = {
      {true, true, true, 250000, "from 0x0A03 2014/07/01 12:30:05.250 UTC (21.3,-157.9)"},
      {false, false, false, 0, ""},
      {false, false, true, 0, "(21.3,-157.9)"},
      {true, false, false, 0, "from 0x0A03"},
      {false, true, false, 499, "2014/07/01 12:30:05.000 UTC"},
      {false, true, false, 500, "2014/07/01 12:30:05.001 UTC"},
      {false, true, true, 999499, "2014/07/01 12:30:05.999 UTC (21.3,-157.9)"},
      // Rounding does not carry into the seconds.
      {false, true, false, 999500, "2014/07/01 12:30:05.1000 UTC"},
  };
  for (const char *zone : {"UTC", "Pacific/Honolulu", "Asia/Kolkata"}) {
    ScopedTZ tz(zone); // descriptions are in UTC whatever the local zone
    for (const auto &c : cases) {
      TelemetryEventBase event(settings, idle);
      // Needed for the cases without a time, since the constructor has already stamped one.
      event.ClearGenerationTime();
      if (c.address)
        event.SetGeneratorAddress(static_cast<unsigned short>(0x0A03));
      if (c.time)
        event.SetGenerationTime(Time(july2014, c.microseconds));
      if (c.location)
        event.SetGenerationLocation(21.3, -157.9);
      EXPECT_EQ(event.Describe(), "Sample:Telemetry/Brinewright-Pelm <" + c.marks + ">") << zone;
    }
  }
  TelemetryEventBase epoch(idle);
  // No settings were given, so the default name and an empty type appear. A time of zero still
  // counts as present.
  epoch.SetGenerationTime(Time(0, 0));
  EXPECT_EQ(epoch.Describe(), "event-name:/ <1970/01/01 00:00:00.000 UTC>");
}

TEST_F(TidingsTelemetry, LocationIsWrittenWithFifteenDigits) {
  TelemetryEventBase event(settings, idle);
  event.ClearGenerationTime();
  // Fifteen significant digits shorten 36.12345666666667 by one digit and end one third after
  // fifteen threes, so the text can differ slightly from the stored double.
  event.SetGenerationLocation(36.12345666666667, 1.0 / 3);
  EXPECT_EQ(event.Describe(),
            "Sample:Telemetry/Brinewright-Pelm <(36.1234566666667,0.333333333333333)>");
}

TEST_F(TidingsTelemetry, ReceivedAndDuplicatedEventsKeepTheSendersTime) {
  TelemetryEventBase sent(settings, idle);
  sent.SetGenerationTime(Time(1000, 7));
  CosNotification::StructuredEvent_var structured = sent.CreateStructuredEvent();

  TelemetryEventBase received(idle);
  // Replaces the time that received got from its own constructor.
  received.InitFromStructuredEvent(structured.in());
  EXPECT_EQ(received.GetGenerationTime().tv_sec, 1000);
  boost::shared_ptr<IEventBase> duplicate = received.Duplicate();
  auto *typed = dynamic_cast<TelemetryEventBase *>(duplicate.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->GetGenerationTime().tv_sec, 1000);
  EXPECT_EQ(typed->GetGenerationTime().tv_usec, 7);

  sent.ClearGenerationTime();
  // Assigning to the _var frees the former structured event and takes ownership of the new one.
  structured = sent.CreateStructuredEvent();
  // The second initialisation drops what the first left behind: a message without a generation
  // time leaves the event without one, neither the old 1000 nor the current time.
  received.InitFromStructuredEvent(structured.in());
  EXPECT_FALSE(received.HasGenerationTime());
}
