/*
 * Exercises the sample event, which keeps its columns as properties named "col" plus a key, and
 * the defaults of a GPS sample. Columns set by number are checked against the event's total, while
 * columns set by text are not, and the tests pin how this difference shows in reading, describing
 * and duplicating. The fixture's base class supplies the broker and the description of the event's
 * own part.
 */
#include "OpticsLib/SensorSampleEvent.h"

#include "OpticsLib/GPSSample.h"

#include "TarvoTesting/TelemetryEventTest.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Brinewright::EcoSensorLib;
using Brinewright::Tidings::EventSettings;

namespace {

class SensorSampleEventTest : public Brinewright::Testing::TelemetryEventTest {};

} // namespace

TEST_F(SensorSampleEventTest, ConstructorsSetTheTotal) {
  const EventSettings settings("EcoSensorSample", "EcoSensorSample", "");
  SensorSampleEvent named(settings, Broker());
  EXPECT_EQ(named.GetEventName(), "EcoSensorSample");
  EXPECT_EQ(named.GetTotalColumns(), 0);
  EXPECT_EQ(SensorSampleEvent(Broker()).GetTotalColumns(), 0);
  SensorSampleEvent event(Broker(), 9);
  EXPECT_EQ(event.GetTotalColumns(), 9);
  event.SetTotalColumns(3);
  EXPECT_EQ(event.GetTotalColumns(), 3);
  // Building a tag does not look at the total: 7 is beyond the 3 columns set above.
  EXPECT_EQ(event.GetColumnTag(7), "col7");
  EXPECT_EQ(event.GetColumnTag("x"), "colx");
}

TEST_F(SensorSampleEventTest, NumberedColumnsOutsideTheTotalAreIgnored) {
  SensorSampleEvent event(Broker(), 3);
  // Compared after the refused calls, to show that they leave no trace in the description.
  const std::string before = DescribeOwnPart(event);
  // Valid numbers run from 1 to the total, so 0, 4 and -1 all miss the range of 1 to 3.
  event.SetColumn(0, 1.5);
  event.SetColumn(4, 2.5);
  event.SetColumn(-1, std::string("x"));
  EXPECT_EQ(DescribeOwnPart(event), before);
  EXPECT_FALSE(event.ContainsProperty("col0"));
  EXPECT_FALSE(event.ContainsProperty("col4"));
  // Reading a column that is not there gives a zero or empty value instead of throwing.
  EXPECT_EQ(event.GetDoubleColumn(4), 0.0);
  EXPECT_EQ(event.GetStringColumn(0), "");

  event.SetColumn(1, 1.25);
  event.SetColumn(2, std::uint16_t(700));
  event.SetColumn(3, std::string("99/12/17"));
  EXPECT_EQ(event.GetDoubleColumn(1), 1.25);
  EXPECT_EQ(event.GetUInt16Column(2), 700);
  EXPECT_EQ(event.GetStringColumn(3), "99/12/17");
  // A column read under another type fails as the property does.
  EXPECT_THROW(event.GetDoubleColumn(3), std::exception);
}

TEST_F(SensorSampleEventTest, TextKeysAreNotCheckedAgainstTheTotal) {
  SensorSampleEvent event(Broker(), 9);
  event.SetColumn("12", std::int32_t(-5));
  EXPECT_TRUE(event.ContainsProperty("col12"));
  EXPECT_EQ(event.GetProperty("col12").GetInt32(), -5);
  // An empty key is the one text that is refused, so no bare "col" property appears, and reading
  // with it gives the default.
  event.SetColumn("", 3.0);
  EXPECT_FALSE(event.ContainsProperty("col"));
  EXPECT_EQ(event.GetDoubleColumn(std::string()), 0.0);
  EXPECT_EQ(event.GetUInt16Column(std::string()), 0);
  // Too large for a signed 32-bit integer, so the value survives only if it is kept as unsigned.
  event.SetColumn("4", std::uint32_t(4000000000u));
  event.SetColumn("5", std::int16_t(-7));
  EXPECT_EQ(event.GetProperty("col4").GetUInt32(), 4000000000u);
  EXPECT_EQ(event.GetProperty("col5").GetInt16(), -7);
}

TEST_F(SensorSampleEventTest, TheDescriptionListsNumberedColumnsOnly) {
  SensorSampleEvent event(Broker(), 3);
  EXPECT_EQ(DescribeOwnPart(event), " 3 columns");
  event.SetColumn("x", 1.0);
  // Stored as col0, but left out of the description because numbering starts at 1. With a total of
  // 3, the unset columns 2 and 3 are skipped too.
  event.SetColumn("0", std::string("zero"));
  event.SetColumn(1, std::uint16_t(11));
  // "col" alone cannot be set through the column setters.
  auto value = event.CreateValue();
  value->SetString("bare");
  event.SetProperty("col", *value);

  // The expected text is built from the properties' own descriptions, so this test does not fix
  // how a single value is printed.
  std::ostringstream col0, col1;
  event.GetProperty("col0").Describe(col0, false);
  event.GetProperty("col1").Describe(col1, false);
  EXPECT_EQ(DescribeOwnPart(event), " 3 columns: col0=" + col0.str() + " col1=" + col1.str());
}

TEST_F(SensorSampleEventTest, ADuplicateDescribesItsColumns) {
  SensorSampleEvent event(Broker(), 2);
  event.SetColumn(2, 4.5);
  std::ostringstream original, copied;
  event.Describe(original);
  event.Duplicate()->Describe(copied);
  // Equal text needs both the total and the column values to reach the duplicate.
  EXPECT_EQ(copied.str(), original.str());
}

TEST(GPSSampleTest, ADefaultSampleHasNoFix) {
  GPSSample sample;
  EXPECT_EQ(sample.GetUTC(), 0);
  // 100 and 200 lie outside the possible latitudes (90 at most) and longitudes (180 at most), so
  // they cannot be mistaken for a position.
  EXPECT_EQ(sample.GetLatitude(), 100.0);
  EXPECT_EQ(sample.GetLongitude(), 200.0);
  EXPECT_FALSE(sample.HasFix());
  sample.UpdateGPS(1700000000, 48.5, -123.25);
  EXPECT_TRUE(sample.HasFix());
  EXPECT_EQ(sample.GetUTC(), 1700000000);
  EXPECT_EQ(sample.GetLongitude(), -123.25);
}
