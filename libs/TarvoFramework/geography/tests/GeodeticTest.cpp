/*
 * Pins down the numeric results, accepted ranges and exact error texts of the Geodetic functions.
 * The tests go from bearings and distances through angle conversions and offsets to the text forms
 * of angles and their parsing. Distances are in kilometres, about 111.195 to a degree of arc, and
 * bearings run clockwise from north. Several tests feed one function's result into its inverse, so
 * a change to one side of such a pair shows up there too. Because messages are compared word for
 * word, rewording an error in the library breaks these tests.
 */
#include "TarvoFramework/geography/Geodetic.h"

#include "TarvoTesting/ThrownText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Brinewright::TarvoFramework;
using namespace Brinewright::TarvoFramework::Geodetic;
using Brinewright::Testing::ThrownText;

namespace {

// Steps of one degree from the origin give values that are easy to check by hand: due east is
// bearing 90, due north is 0, and both are equally long.
TEST(GeodeticTest, BearingAndDistanceExamples) {
  const Location origin(0, 0);
  EXPECT_EQ("bearing=90 distance=111.195052",
            CalculateBearingAndDistance(origin, Location(0, 1)).ToString());
  const BearingAndDistance north = CalculateBearingAndDistance(origin, Location(1, 0));
  EXPECT_DOUBLE_EQ(0, north.bearing);
  EXPECT_NEAR(111.195052, north.distance, 1e-6);
  const BearingAndDistance diagonal = origin.CalculateBearingAndDistanceTo(Location(1, 1));
  // Slightly under 45, because a degree of longitude at latitude 1 is shorter than a degree of
  // latitude: the angle is atan(cos 1°).
  EXPECT_NEAR(44.99563646, diagonal.bearing, 1e-8);
  EXPECT_NEAR(157.2495585, diagonal.distance, 1e-7);
  const BearingAndDistance back = origin.CalculateBearingAndDistanceFrom(Location(1, 1));
  // The From form gives the bearing at the other point, looking towards origin. It is not 44.9956
  // + 180 = 224.9956, since the bearing changes along a great circle.
  EXPECT_NEAR(225.0043635, back.bearing, 1e-6);
}

TEST(GeodeticTest, IdenticalPointsAreZeroApart) {
  // Rounding puts the law-of-cosines argument above 1 for many of these.
  for (double latitude = -89.5; latitude < 90; latitude += 0.37) {
    // The factor 1.9 varies the longitude along with the latitude and keeps it within 180 degrees,
    // at most about 171.
    const Location here(latitude, latitude * 1.9);
    const BearingAndDistance result = CalculateBearingAndDistance(here, here);
    EXPECT_EQ(0, result.distance) << latitude;
    EXPECT_EQ(0, result.bearing) << latitude;
    EXPECT_EQ(0, CalculateCentralAngle(here, here)) << latitude;
  }
  // Nearly coincident points never give a distance that is not a number, although rounding
  // puts the arc-cosine argument above 1 for dozens of these latitudes.
  for (double latitude = -89.5; latitude < 90; latitude += 0.09) {
    const BearingAndDistance near =
        CalculateBearingAndDistance(Location(latitude, 10), Location(latitude, 10.0000000001));
    EXPECT_FALSE(std::isnan(near.distance)) << latitude;
    // The true gap is about 1e-8 km at most, but the arc cosine is coarse near 1: one rounding
    // step below 1 already gives some 1.5e-8 radians, or 0.0001 km. The bound leaves room for
    // that.
    EXPECT_LT(near.distance, 0.001) << latitude;
  }
}

TEST(GeodeticTest, BearingJustWestOfNorthStaysBelow360) {
  // The target lies a hair west of due north, so the bearing is about 6e-13 degrees short of a
  // full turn.
  const double bearing = CalculateInitialBearing(0, 0, 10, -1e-13);
  EXPECT_LT(bearing, 360);
  EXPECT_GE(bearing, 0);
  // About -5.7e-16 degrees: adding 360 to it rounds to exactly 360, which has to come back as 0 to
  // keep the range half open.
  EXPECT_EQ(0, RadianstoDegrees(-1e-17));
}

// A default-constructed Location counts as invalid. It is tried as the first argument, the second
// and both, and each message names the function that refused it.
TEST(GeodeticTest, InvalidLocationsAreRefused) {
  const Location valid(1, 2);
  const Location invalid;
  EXPECT_EQ(
      "CalculateBearingAndDistance: one or more invalid parameters",
      ThrownText<std::invalid_argument>([&] { CalculateBearingAndDistance(invalid, valid); }));
  // The member form reports the name of the free function, so callers see one text for both.
  EXPECT_EQ(
      "CalculateBearingAndDistance: one or more invalid parameters",
      ThrownText<std::invalid_argument>([&] { valid.CalculateBearingAndDistanceTo(invalid); }));
  EXPECT_EQ("CalculateCentralAngleRad: one or more invalid parameters",
            ThrownText<std::invalid_argument>([&] { CalculateCentralAngleRad(valid, invalid); }));
  EXPECT_EQ("CalculateCentralAngle: one or more invalid parameters",
            ThrownText<std::invalid_argument>([&] { CalculateCentralAngle(invalid, invalid); }));
  EXPECT_EQ("CalculateInitialBearing: one or more invalid parameters",
            ThrownText<std::invalid_argument>([&] { CalculateInitialBearing(invalid, valid); }));
}

TEST(GeodeticTest, AngleConversions) {
  // Exact equality holds only with pi taken as 3.14159265359. The closest double to pi differs by
  // about 2e-13 and would fail here.
  EXPECT_EQ(3.14159265359, DegreesToRadians(180));
  // 181 degrees folds to -179, hence a negative result, while -180 below keeps its sign.
  EXPECT_LT(DegreesToRadians(181), 0);
  EXPECT_NEAR(-3.14159265359 / 2, DegreesToRadians(270), 1e-12);
  EXPECT_EQ(-3.14159265359, DegreesToRadians(-180));
  // Without an orientation the result is folded into 0 to 360; with one it is signed, so the same
  // angle gives 270 here and -90 on the next line.
  EXPECT_NEAR(270, RadianstoDegrees(-3.14159265359 / 2), 1e-9);
  EXPECT_NEAR(-90, RadianstoDegrees(-3.14159265359 / 2, LONGITUDE), 1e-9);
  EXPECT_NEAR(-170, RadianstoDegrees(DegreesToRadians(190), LONGITUDE), 1e-9);
  EXPECT_EQ(180, RadianstoDegrees(3.14159265359, LATITUDE));
  EXPECT_EQ(180, RadianstoDegrees(-3.14159265359, LATITUDE)); // never -180
  // The cast makes a value outside the enumeration, the only way to reach this refusal.
  EXPECT_EQ("Invalid argument (7) given for orientation: expected LATITUDE or LONGITUDE",
            ThrownText<std::invalid_argument>(
                [] { RadianstoDegrees(1, static_cast<HemisphereOrientation>(7)); }));
  EXPECT_NEAR(LawOfCosinesCARad(10, 20, 30, 40), HaversineCARad(10, 20, 30, 40), 1e-12);
}

TEST(GeodeticTest, OffsetLocation) {
  const Location origin(0, 0);
  // Below the small distance the start comes back unchanged, even an invalid one.
  Location invalid;
  // Setting a coordinate by hand leaves the valid flag false, which is how the test tells an
  // untouched start from a computed result.
  invalid.latitude = 5;
  const Location same = OffsetLocation(invalid, BearingAndDistance(45, 0.0000005));
  EXPECT_FALSE(same.valid);
  EXPECT_EQ(5, same.latitude);
  // At 0.000001 the offset is computed, whereas half of that was ignored. The start's valid flag
  // is not checked, and the result is marked valid.
  const Location moved = OffsetLocation(invalid, BearingAndDistance(0, 0.000001));
  EXPECT_TRUE(moved.valid);
  EXPECT_GT(moved.latitude, 5);

  const Location east = OffsetLocation(origin, BearingAndDistance(90, 111.195));
  EXPECT_NEAR(0, east.latitude, 1e-9);
  EXPECT_NEAR(1, east.longitude, 1e-5);
  // A negative distance means travelling backwards along the bearing, so 270 with -111.195 ends
  // where 90 with 111.195 does.
  const Location reversed = OffsetLocation(origin, BearingAndDistance(270, -111.195));
  EXPECT_NEAR(east.latitude, reversed.latitude, 1e-9);
  EXPECT_NEAR(east.longitude, reversed.longitude, 1e-9);
}

TEST(GeodeticTest, OffsetAndBackRoundTrips) {
  // The starts cover both hemispheres, the equator and both sides of the antimeridian, so that
  // some of the offsets cross it.
  const Location starts[] = {{47.6, -122.3}, {-33.9, 151.2}, {0, 179.9}, {60, -179.5}, {-75, 10}};
  const BearingAndDistance offsets[] = {{0, 10}, {45, 250}, {135, 1000}, {270, 3.5}, {300, 80}};
  for (const Location &start : starts) {
    for (const BearingAndDistance &offset : offsets) {
      const Location end = OffsetLocation(start, offset);
      const BearingAndDistance measured = CalculateBearingAndDistance(start, end);
      EXPECT_NEAR(offset.distance, measured.distance, 1e-6) << start.ToString(false);
      EXPECT_NEAR(offset.bearing, measured.bearing, 1e-6) << start.ToString(false);
      Location back = end;
      // The way back needs a bearing measured at the end point; adding 180 to the outward bearing
      // would miss the start on a sphere.
      back.MoveLocation(CalculateBearingAndDistance(end, start));
      EXPECT_NEAR(start.latitude, back.latitude, 1e-7);
      // The remainder folds a difference of a full turn to 0, so two spellings of one meridian
      // count as equal.
      EXPECT_NEAR(0, std::remainder(start.longitude - back.longitude, 360), 1e-7);
    }
  }
}

TEST(GeodeticTest, OffsetAcrossAntimeridianStaysInRange) {
  for (double bearing : {60.0, 90.0, 120.0}) {
    // 300 km at latitude 10 is about 2.7 degrees of longitude, so due east from 179.5 passes 180
    // and must come out near -177.8. The range excludes -180 and includes 180.
    const Location end = OffsetLocation(Location(10, 179.5), BearingAndDistance(bearing, 300));
    EXPECT_GT(end.longitude, -180);
    EXPECT_LE(end.longitude, 180);
    EXPECT_LT(end.longitude, -177);
  }
  const Location west = OffsetLocation(Location(-10, -179.5), BearingAndDistance(270, 300));
  EXPECT_GT(west.longitude, 177);
  EXPECT_LE(west.longitude, 180);
}

TEST(GeodeticTest, AngleTextForms) {
  // The rows fix the edge cases. Decimal text keeps ten significant digits, negative zero is
  // north, and seconds that round up to 60 are not carried into the minutes. An unknown
  // orientation is accepted in the decimal form, which has no hemisphere letter to choose.
  const struct {
    double angle;
    bool dms;
    HemisphereOrientation orientation;
    const char *text;
  } cases[] = {
      {-122.4194, false, LONGITUDE, "-122.4194"},
      {45, false, LATITUDE, "45"},
      {47.123456789012, false, LATITUDE, "47.12345679"},
      {37.7749, true, LATITUDE, "37 46'29.64\"N"},
      {-33.5, true, LATITUDE, "33 30'0\"S"},
      {-0.0, true, LATITUDE, "0 0'0\"N"},
      {-122.4194, true, LONGITUDE, "122 25'9.84\"W"},
      {10.99999999999, true, LATITUDE, "10 59'60\"N"},
      {1.5, false, static_cast<HemisphereOrientation>(7), "1.5"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.text, AngleToString(c.angle, c.dms, c.orientation)) << c.angle;
  EXPECT_EQ("Unexpected argument (7) given for orientation: expected LATITUDE or LONGITUDE",
            ThrownText<std::invalid_argument>(
                [] { AngleToString(1, true, static_cast<HemisphereOrientation>(7)); }));
  EXPECT_EQ("(lat=47.6,lon=-122.3)", Location(47.6, -122.3).ToString(false));
  EXPECT_EQ("(lat=47 30'0\"N,lon=122 15'0\"W)", Location(47.5, -122.25).ToString(true));
  EXPECT_EQ("INVALID", Location().ToString(false));
  EXPECT_EQ("INVALID", Location().ToString(true));
}

TEST(GeodeticTest, AngleToDMSAndBack) {
  double d, m, s;
  // Each part carries the sign of the angle: 0.5125 degrees is 30.75 minutes, and 0.75 minutes is
  // 45 seconds, all negative here.
  AngleToDMS(-10.5125, d, m, s);
  EXPECT_EQ(-10, d);
  EXPECT_EQ(-30, m);
  EXPECT_NEAR(-45, s, 1e-9);
  // In this direction the parts are positive and the hemisphere supplies the sign.
  EXPECT_NEAR(-45.5, DMSToAngle(45, 30, 0, SOUTH), 1e-12);
  EXPECT_EQ(180, DMSToAngle(180, 0, 0, EAST));
  // One second past 90 is 90.000278, shown as -90.0003. A result out of range is a runtime_error,
  // while a bad hemisphere is an invalid_argument.
  EXPECT_EQ("Resulting angle (-90.0003) is out of range for hemisphere (SOUTH)",
            ThrownText<std::runtime_error>([] { DMSToAngle(90, 0, 1, SOUTH); }));
  EXPECT_EQ(
      "Unexpected argument (4) for hemisphere: expected NORTH, SOUTH, EAST or WEST",
      ThrownText<std::invalid_argument>([] { DMSToAngle(1, 0, 0, static_cast<Hemisphere>(4)); }));
  // Not a number passes the range check instead of being refused.
  EXPECT_TRUE(std::isnan(DMSToAngle(NAN, 0, 0, NORTH)));
}

TEST(GeodeticTest, StringToDMS) {
  // Accepted variations: blanks after the minute mark and before the letter, a lower-case letter,
  // a plus sign and exponents, so "1e1" is 10 degrees.
  const struct {
    const char *text;
    HemisphereOrientation orientation;
    double d, m, s;
    Hemisphere hemisphere;
  } good[] = {
      {"37 46'29.64\"N", LATITUDE, 37, 46, 29.64, NORTH},
      {"122 25' 9.84\" w", LONGITUDE, 122, 25, 9.84, WEST},
      {"10 5'0\" s", LATITUDE, 10, 5, 0, SOUTH},
      {"1e1 +2'3.5\"E", LONGITUDE, 10, 2, 3.5, EAST},
  };
  for (const auto &c : good) {
    double d = -1, m = -1, s = -1;
    Hemisphere h = NORTH;
    StringToDMS(c.text, d, m, s, h, c.orientation);
    EXPECT_EQ(c.d, d) << c.text;
    EXPECT_EQ(c.m, m) << c.text;
    EXPECT_DOUBLE_EQ(c.s, s) << c.text;
    EXPECT_EQ(c.hemisphere, h) << c.text;
  }

  const std::string format = "Invalid format, expected hours minutes'seconds\" N/S/E/W";
  // The marks and their order are required, the letter must suit the orientation, and each number
  // must convert as a whole. A leading blank ends the degrees at once, which leaves them empty.
  const struct {
    const char *text;
    HemisphereOrientation orientation;
    std::string message;
  } bad[] = {
      {"37.5", LATITUDE, format},
      {"10 5'0\"", LATITUDE, format},
      {"10 5\"0'N", LATITUDE, format},
      {"10 5'0\" NE", LATITUDE,
       "Unexpected hemisphere (NE) expected for latitude: expected N or S"},
      {"10 5'0\" N", LONGITUDE,
       "Unexpected hemisphere (N) expected for longitude: expected E or W"},
      {"10 5'0\" N", static_cast<HemisphereOrientation>(3),
       "Unexpected argument (3) given for orientation: must be LATITUDE or LONGITUDE"},
      {" 10 5'0\"N", LATITUDE, "Unable to convert degrees () to double"},
      {"10 5x'0\"N", LATITUDE, "Unable to convert minutes (5x) to double"},
      {"10 5'1e\"N", LATITUDE, "Unable to convert seconds (1e) to double"},
      {"-10 5'0\"N", LATITUDE, "Negative numbers cannot be specified for component values"},
  };
  for (const auto &c : bad) {
    double d = -1, m = -1, s = -1;
    Hemisphere h = NORTH;
    EXPECT_EQ(c.message, ThrownText<std::invalid_argument>(
                             [&] { StringToDMS(c.text, d, m, s, h, c.orientation); }))
        << c.text;
  }

  // The seeds of -1 would add up to -3 if the failed call left them alone.
  double d = -1, m = -1, s = -1;
  Hemisphere h = NORTH;
  EXPECT_THROW(StringToDMS(" 10 5'0\"N", d, m, s, h, LATITUDE), std::invalid_argument);
  EXPECT_EQ(0, d + m + s); // a failed conversion zeroes all three
  EXPECT_THROW(StringToDMS("-10 5'0\"N", d, m, s, h, LATITUDE), std::invalid_argument);
  EXPECT_EQ(-10, d); // the negative check keeps what was converted
  EXPECT_EQ(5, m);
}

// Takes either a plain signed number or the degree, minute and second form. The limits themselves
// are accepted, and so is "nan".
TEST(GeodeticTest, StringToAngle) {
  EXPECT_EQ(-45.5, StringToAngle("-45.5", LATITUDE));
  EXPECT_NEAR(-45.5, StringToAngle("45 30'0\" S", LATITUDE), 1e-12);
  EXPECT_NEAR(-122.4194, StringToAngle("122 25'9.84\"W", LONGITUDE), 1e-12);
  EXPECT_TRUE(std::isnan(StringToAngle("nan", LATITUDE)));
  EXPECT_EQ(180, StringToAngle("180", LONGITUDE));
  EXPECT_EQ("An angle of 91 is out of range for latitude",
            ThrownText<std::invalid_argument>([] { StringToAngle("91", LATITUDE); }));
  EXPECT_EQ("An angle of -180.5 is out of range for longitude",
            ThrownText<std::invalid_argument>([] { StringToAngle("-180.5", LONGITUDE); }));
  // The same 91 degrees fails with a different exception type in this form than as a plain number,
  // so a caller has to expect both.
  EXPECT_EQ("Resulting angle (91) is out of range for hemisphere (NORTH)",
            ThrownText<std::runtime_error>([] { StringToAngle("91 0'0\"N", LATITUDE); }));
  EXPECT_EQ("Unexpected argument (5) given for orientation: expected LATITUDE or LONGITUDE",
            ThrownText<std::invalid_argument>(
                [] { StringToAngle("1", static_cast<HemisphereOrientation>(5)); }));
}

} // namespace
