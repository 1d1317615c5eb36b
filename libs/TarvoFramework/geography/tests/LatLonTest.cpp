/*
 * Checks a coordinate component that keeps two forms in step: a signed integer with 600000 units
 * to the degree, and degrees, minutes, seconds plus hemisphere. The tests build components from
 * either form, change one through a setter and read the other back. They then pair two components
 * into a position, which keeps its own locked copies, and measure the distance between positions.
 * Refused input is checked by exception type and often by exact message, so rewording a message
 * breaks these tests.
 */
#include "TarvoFramework/geography/LatLon.h"

#include "TarvoTesting/ThrownText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::ThrownText;
using Component = LatLon::Component;

namespace {

const char *const latitudeRange = "degrees, minutes and seconds cannot exceed 90 for latitude";
const char *const longitudeRange = "degrees, minutes and seconds cannot exceed 180 for longitude";

TEST(LatLonTest, NumericFormDecodesAndPrints) {
  // 28563000 / 600000 = 47.605 degrees. The whole 47 degrees take 28200000 units, and the 363000
  // left are 36.3 minutes at 10000 units each, so 36 minutes and 18 seconds.
  const Component latitude(28563000, true, false);
  EXPECT_EQ(LatLon::NORTH, latitude.GetHemisphere());
  EXPECT_EQ(47u, latitude.GetDegrees());
  EXPECT_EQ(36u, latitude.GetMinutes());
  EXPECT_NEAR(18.0, latitude.GetSeconds(), 1e-4);
  EXPECT_NEAR(47.605, latitude.GetAsDouble(), 1e-9);
  EXPECT_EQ("047 36.3000 N", latitude.ToString());

  // The sign only selects the hemisphere; the parts are read from the magnitude. 73392000 is 122 *
  // 600000 + 192000, which gives 19.2 minutes.
  const Component longitude(-73392000, false, false);
  EXPECT_EQ(LatLon::WEST, longitude.GetHemisphere());
  EXPECT_EQ(122u, longitude.GetDegrees());
  EXPECT_EQ(19u, longitude.GetMinutes());
  EXPECT_NEAR(12.0, longitude.GetSeconds(), 1e-4);
  EXPECT_EQ("122 19.2000 W", longitude.ToString());

  const LatLon position(28563000, -73392000);
  std::ostringstream out;
  out << position;
  EXPECT_EQ("(047 36.3000 N,122 19.2000 W)", out.str());
  EXPECT_EQ("(*invalid*,*invalid*)", LatLon().ToString());
}

TEST(LatLonTest, NumericRangeLimits) {
  // The limits are inclusive: 90 * 600000 = 54000000 and 180 * 600000 = 108000000 are accepted,
  // and one unit more in either direction is refused.
  EXPECT_EQ("090 00.0000 N", Component(54000000, true, true).ToString());
  EXPECT_EQ("090 00.0000 S", Component(-54000000, true, true).ToString());
  EXPECT_EQ("180 00.0000 E", Component(108000000, false, true).ToString());
  EXPECT_EQ(latitudeRange,
            ThrownText<std::invalid_argument>([] { Component(54000001, true, true); }));
  EXPECT_EQ(longitudeRange,
            ThrownText<std::invalid_argument>([] { Component(-108000001, false, true); }));
  EXPECT_EQ(latitudeRange, ThrownText<std::invalid_argument>([] { LatLon(60000000, 0); }));
}

TEST(LatLonTest, ComputeNumericChecksInOrder) {
  // The starting value 7 acts as a marker: it must survive the failing calls below, because
  // ComputeNumeric may write its output only after every check has passed.
  std::int32_t numeric = 7;
  const struct {
    unsigned int degrees, minutes;
    float seconds;
    // Held as int so that the table can carry 4, a value the hemisphere check rejects; the cast
    // happens at the call.
    int hemisphere;
    const char *message;
  } cases[] = {
      {0, 60, 99, LatLon::NORTH, "minutes cannot exceed 59"},
      {0, 0, 60, LatLon::NORTH, "seconds: 0 <= seconds < 60"},
      {0, 0, -0.5f, LatLon::NORTH, "seconds: 0 <= seconds < 60"},
      {0, 0, 0, 4, "Invalid value for hemisphere"},
      {91, 0, 0, LatLon::SOUTH, latitudeRange},
      {90, 0, 0.01f, LatLon::NORTH, latitudeRange},
      {180, 1, 0, LatLon::WEST, longitudeRange},
  };
  // The first row breaks both the minutes and the seconds rule and expects the minutes message,
  // which fixes the order of those checks. The last rows show that the range applies to the whole
  // angle, so 90 degrees plus 0.01 seconds already fails.
  for (const auto &c : cases)
    EXPECT_EQ(c.message, ThrownText<std::invalid_argument>([&] {
                Component::ComputeNumeric(c.degrees, c.minutes, c.seconds,
                                          static_cast<LatLon::EHemisphere>(c.hemisphere), numeric);
              }));
  EXPECT_EQ(7, numeric);
  Component::ComputeNumeric(122, 19, 12.0f, LatLon::WEST, numeric);
  EXPECT_EQ(-73392000, numeric);
  Component::ComputeNumeric(0, 0, 0.0030f, LatLon::EAST, numeric); // 0.5 unit rounds away
  EXPECT_EQ(1, numeric);
}

TEST(LatLonTest, InvalidComponentsRefuseReads) {
  // Without a value the component starts invalid, yet it already knows its kind. ToString still
  // works in that state, while the numeric and part getters throw.
  const Component invalid(true, false);
  EXPECT_FALSE(invalid.IsValid());
  EXPECT_EQ("*invalid*", invalid.ToString());
  EXPECT_EQ("Fix is invalid", ThrownText<LatLon::InvalidFix>([&] { invalid.GetNumeric(); }));
  EXPECT_THROW(invalid.GetDegrees(), LatLon::InvalidFix);
  EXPECT_THROW(invalid.GetHemisphere(), LatLon::InvalidFix);
  EXPECT_THROW(invalid.GetAsDouble(), LatLon::InvalidFix);
  EXPECT_THROW(invalid.GetMinutesAsFloat(), LatLon::InvalidFix);
  Component valid(600000, true, false);
  valid.Invalidate();
  EXPECT_THROW(valid.GetSeconds(), LatLon::InvalidFix);
}

TEST(LatLonTest, SettersRecomputeTheOtherForm) {
  Component fresh(true, false);
  fresh.SetDegrees(0); // already 0: stays invalid
  EXPECT_FALSE(fresh.IsValid());
  // A real change makes the component valid and recomputes the number from all parts: 5 * 600000 =
  // 3000000. Then 30 minutes add 300000 and 30 seconds add 5000.
  fresh.SetDegrees(5);
  EXPECT_TRUE(fresh.IsValid());
  EXPECT_EQ(3000000, fresh.GetNumeric());
  fresh.SetMinutes(30);
  EXPECT_EQ(3300000, fresh.GetNumeric());
  fresh.SetSeconds(30);
  EXPECT_EQ(3305000, fresh.GetNumeric());
  // Half a degree south has 0 whole degrees, so the parts cannot show the sign; the hemisphere has
  // to carry it.
  fresh.SetNumeric(-300000);
  EXPECT_EQ(LatLon::SOUTH, fresh.GetHemisphere());
  EXPECT_EQ(0u, fresh.GetDegrees());
  EXPECT_EQ(30u, fresh.GetMinutes());

  // A failing setter leaves the component invalid with the value it was given.
  EXPECT_EQ("minutes cannot exceed 59",
            ThrownText<std::invalid_argument>([&] { fresh.SetMinutes(60); }));
  EXPECT_FALSE(fresh.IsValid());
  EXPECT_EQ(latitudeRange, ThrownText<std::invalid_argument>([&] { fresh.SetNumeric(54000001); }));
  EXPECT_FALSE(fresh.IsValid());

  Component longitude(false, false);
  longitude.SetDegrees(170); // a fresh longitude takes the longitude range
  EXPECT_EQ(LatLon::EAST, longitude.GetHemisphere());
  EXPECT_EQ(102000000, longitude.GetNumeric());
}

TEST(LatLonTest, SetAsDoubleAndMinutesAsFloat) {
  Component latitude(true, true);
  // The same holds for a double between -1 and 0: -0.5 must become 0 degrees 30 minutes south, not
  // north.
  latitude.SetAsDouble(-0.5);
  EXPECT_EQ(LatLon::SOUTH, latitude.GetHemisphere());
  EXPECT_EQ(0u, latitude.GetDegrees());
  EXPECT_EQ(30u, latitude.GetMinutes());
  EXPECT_EQ(0.0f, latitude.GetSeconds());
  EXPECT_EQ(-300000, latitude.GetNumeric());

  latitude.SetAsDouble(47.605);
  EXPECT_EQ(28563000, latitude.GetNumeric());
  EXPECT_NEAR(47.605, latitude.GetAsDouble(), 1e-6);

  // Seconds that round up to 60 in single precision carry into the minutes.
  latitude.SetAsDouble(10.99999999999);
  // 10.99999999999 splits into 10 degrees, 59 minutes and about 59.99999996 seconds, which is 60
  // as a float. The carry makes 60 minutes and so has to run on into the degrees.
  EXPECT_EQ("011 00.0000 N", latitude.ToString());

  EXPECT_EQ(latitudeRange, ThrownText<std::invalid_argument>([&] { latitude.SetAsDouble(90.5); }));
  EXPECT_FALSE(latitude.IsValid());
  // NaN compares false with any bound, so a plain "greater than the limit" test would let it
  // through.
  EXPECT_THROW(latitude.SetAsDouble(NAN), std::invalid_argument);

  Component longitude(false, true);
  longitude.SetAsDouble(-122.32);
  EXPECT_EQ("122 19.2000 W", longitude.ToString());
  // 36.3 minutes split into 36 whole minutes and 0.3 * 60 = 18 seconds. The tolerance covers the
  // rounding of 36.3f, which the factor 60 enlarges.
  longitude.SetMinutesAsFloat(36.3f);
  EXPECT_EQ(36u, longitude.GetMinutes());
  EXPECT_NEAR(18.0, longitude.GetSeconds(), 1e-3);
  EXPECT_THROW(longitude.SetMinutesAsFloat(-1), std::invalid_argument);
  EXPECT_THROW(longitude.SetMinutesAsFloat(60), std::invalid_argument);
}

TEST(LatLonTest, HemisphereAndKind) {
  LatLon position;
  Component longitude = position.GetLongitude();
  // EAST keeps the component a longitude, so the lock permits it; NORTH would turn it into a
  // latitude and is refused.
  longitude.SetHemisphere(LatLon::EAST);
  EXPECT_EQ("Cannot change locked component type",
            ThrownText<std::invalid_argument>([&] { longitude.SetHemisphere(LatLon::NORTH); }));

  Component unlocked(1200000, true, false); // 2 N
  // An unlocked component takes its kind from the new hemisphere. The magnitude stays, so 2 N
  // becomes 2 W and the number changes sign.
  unlocked.SetHemisphere(LatLon::WEST);
  EXPECT_TRUE(unlocked.IsLongitude());
  EXPECT_EQ(-1200000, unlocked.GetNumeric());

  // Here the hemisphere argument alone decides the kind: SOUTH gives a latitude of -(2 * 600000 +
  // 30 * 10000) = -1500000.
  const Component fromParts(2, 30, 0, LatLon::SOUTH, false);
  EXPECT_TRUE(fromParts.IsLatitude());
  EXPECT_EQ(-1500000, fromParts.GetNumeric());
}

TEST(LatLonTest, PositionFromComponents) {
  const Component latitude(28563000, true, false);
  const Component longitude(-73392000, false, false);
  LatLon position(latitude, longitude);
  EXPECT_TRUE(position.IsValid());
  // The position holds locked copies.
  Component copy = position.GetLatitude();
  // Both source components were unlocked, so the lock seen here was added when the position took
  // them over.
  EXPECT_THROW(copy.SetHemisphere(LatLon::EAST), std::invalid_argument);

  // Passing the same component twice leaves exactly one argument of the wrong kind, so each
  // message can be tied to its own check.
  EXPECT_EQ("The latitude component is not configured as latitude",
            ThrownText<std::invalid_argument>([&] { LatLon(longitude, longitude); }));
  EXPECT_EQ("The longitude component is not configured as longitude",
            ThrownText<std::invalid_argument>([&] { LatLon(latitude, latitude); }));
  EXPECT_EQ("SetLatitude was passed a non-latitude value",
            ThrownText<std::invalid_argument>([&] { position.SetLatitude(longitude); }));
  EXPECT_EQ("SetLongitude was passed a non-longitude value",
            ThrownText<std::invalid_argument>([&] { position.SetLongitude(latitude); }));
  position.SetLatitude(Component(0, true, false));
  EXPECT_EQ(0, position.GetLatitude().GetNumeric());
  position.Invalidate();
  EXPECT_FALSE(position.GetLatitude().IsValid());
  EXPECT_FALSE(position.GetLongitude().IsValid());
}

TEST(LatLonTest, ComputeDistanceInMetres) {
  const LatLon origin(0, 0);
  const LatLon oneDegreeEast(0, 600000);
  // One degree of arc along the equator; the expected length corresponds to a sphere with a radius
  // of about 6371007 m. Identical points are compared with 0 exactly, so no rounding residue is
  // tolerated.
  EXPECT_NEAR(111195.052, origin.ComputeDistance(oneDegreeEast), 1e-3);
  EXPECT_EQ(0, oneDegreeEast.ComputeDistance(oneDegreeEast));
  EXPECT_EQ("One or more end points are invalid",
            ThrownText<std::invalid_argument>([&] { LatLon().ComputeDistance(origin); }));
  EXPECT_THROW(origin.ComputeDistance(LatLon()), std::invalid_argument);
}

} // namespace
