/*
 * Tests geographic positions held as a pair of components, one latitude and one longitude, each
 * convertible between a signed integer, degree/minute/second parts and text. One integer unit is
 * 1/10000 of a minute, so a degree is 600000; south and west are negative. The tests also fix the
 * rules on validity, on bounds and on locking, which ties a component to being a latitude or a
 * longitude. Error texts are compared in full, so rewording one in the library breaks these tests.
 */
#include "HostlinkLib/codec/LatLon.h"

#include <gtest/gtest.h>

#include <sstream>

namespace Brinewright::Hostlink {
namespace {

using Components = LatLon::Components;

// Takes a callable so that the throwing expression, often a constructor, runs inside the try. An
// exception of another type is not caught here and fails the test by escaping.
template <class F> void ExpectInvalidArgument(F &&f, const std::string &text) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected " << text;
  } catch (const std::invalid_argument &e) {
    EXPECT_EQ(e.what(), text);
  }
}

TEST(HostlinkLatLon, IntegerFormToText) {
  // 28533000 is 47 * 600000 = 28200000 plus 333000, or 33.3 minutes north; 73400000 is 122 *
  // 600000 = 73200000 plus 200000, or 20 minutes, and the minus sign makes it west.
  const LatLon position(28533000, -73400000);
  EXPECT_EQ(position.ToString(), "(047 33.3000 N,122 20.0000 W)");
  EXPECT_NEAR(position.GetLatitude().GetAsDouble(), 47.555, 1e-9);
  EXPECT_NEAR(position.GetLongitude().GetAsDouble(), -122.0 - 20.0 / 60.0, 1e-9);
  EXPECT_EQ(position.GetLatitude().GetHemisphere(), LatLon::NORTH);
  EXPECT_EQ(position.GetLongitude().GetDegrees(), 122u);
  EXPECT_EQ(position.GetLongitude().GetMinutes(), 20u);
  std::ostringstream os;
  os << position;
  EXPECT_EQ(os.str(), position.ToString());
}

TEST(HostlinkLatLon, ZeroIsValid) {
  // Zero is a real position, distinct from an invalid one, and takes the north and east
  // hemispheres.
  const LatLon position(0, 0);
  EXPECT_TRUE(position.IsValid());
  EXPECT_EQ(position.ToString(), "(000 00.0000 N,000 00.0000 E)");
}

TEST(HostlinkLatLon, Bounds) {
  struct Case {
    int32_t numeric;
    bool isLatitude;
    bool accepted;
  };
  // The limits are 90 * 600000 = 54000000 and 180 * 600000 = 108000000, both included. INT32_MIN
  // is listed because its magnitude does not fit in an int32_t, so a bounds check that simply
  // negates it would go wrong.
  for (const Case &c :
       {Case{54000000, true, true}, Case{-54000000, true, true}, Case{54000001, true, false},
        Case{-54000001, true, false}, Case{108000000, false, true}, Case{-108000000, false, true},
        Case{108000001, false, false}, Case{-108000001, false, false},
        Case{INT32_MIN, false, false}}) {
    if (c.accepted) {
      EXPECT_NO_THROW(Components(c.numeric, c.isLatitude, true)) << c.numeric;
    } else {
      EXPECT_THROW(Components(c.numeric, c.isLatitude, true), std::invalid_argument) << c.numeric;
    }
  }
  ExpectInvalidArgument([] { Components(108000001, false, true); },
                        "degrees, minutes and seconds cannot exceed 180 for longitude");
  EXPECT_EQ(Components(54000000, true, true).ToString(), "090 00.0000 N");
}

TEST(HostlinkLatLon, InvalidComponents) {
  // A default position has no fix: its text form still works, while the numeric getters throw
  // InvalidFix.
  const LatLon position;
  EXPECT_FALSE(position.IsValid());
  EXPECT_EQ(position.ToString(), "(*invalid*,*invalid*)");
  EXPECT_THROW(position.GetLatitude().GetAsDouble(), LatLon::InvalidFix);
  EXPECT_THROW(position.GetLongitude().GetNumeric(), LatLon::InvalidFix);
  try {
    position.GetLatitude().GetDegrees();
  } catch (const LatLon::InvalidFix &e) {
    EXPECT_STREQ(e.what(), "Fix is invalid");
  }
  LatLon valid(1, 2);
  valid.Invalidate();
  EXPECT_FALSE(valid.GetLatitude().IsValid());
  EXPECT_FALSE(valid.GetLongitude().IsValid());
}

TEST(HostlinkLatLon, PartsToIntegerForm) {
  // 47 degrees give 28200000, 33 minutes 330000 and 18 seconds (0.3 minute) 3000, together
  // 28533000.
  const Components latitude(47, 33, 18.0f, LatLon::NORTH, false);
  EXPECT_TRUE(latitude.IsLatitude());
  EXPECT_EQ(latitude.GetNumeric(), 28533000);
  const Components longitude(122, 20, 0.0f, LatLon::WEST, false);
  EXPECT_TRUE(longitude.IsLongitude());
  EXPECT_EQ(longitude.GetNumeric(), -73400000);

  ExpectInvalidArgument([] { Components(10, 60, 0.0f, LatLon::NORTH, false); },
                        "minutes cannot exceed 59");
  ExpectInvalidArgument([] { Components(10, 0, 60.0f, LatLon::NORTH, false); },
                        "seconds: 0 <= seconds < 60");
  ExpectInvalidArgument([] { Components(10, 0, -0.5f, LatLon::NORTH, false); },
                        "seconds: 0 <= seconds < 60");
  // The cast yields a value that names no hemisphere, as a number from outside might.
  ExpectInvalidArgument([] { Components(10, 0, 0.0f, static_cast<LatLon::EHemisphere>(4), false); },
                        "Invalid value for hemisphere");
  // The limit applies to the whole angle: 90 degrees passes alone, but half a second more does
  // not.
  EXPECT_THROW(Components(90, 0, 0.5f, LatLon::SOUTH, false), std::invalid_argument);
  EXPECT_NO_THROW(Components(180, 0, 0.0f, LatLon::EAST, false));
}

TEST(HostlinkLatLon, Setters) {
  Components minutes(0, true, false);
  // The fraction becomes seconds: 12.5 minutes is 12 minutes 30 seconds, or 125000 units.
  minutes.SetMinutesAsFloat(12.5f);
  EXPECT_EQ(minutes.GetMinutes(), 12u);
  EXPECT_FLOAT_EQ(minutes.GetSeconds(), 30.0f);
  EXPECT_EQ(minutes.GetNumeric(), 125000);

  Components fresh(true, false);
  fresh.SetDegrees(0); // unchanged value: stays invalid
  EXPECT_FALSE(fresh.IsValid());
  // Setting a changed part makes the component valid, with the parts not yet set counting as zero:
  // 5 * 600000 = 3000000.
  fresh.SetDegrees(5);
  EXPECT_EQ(fresh.GetNumeric(), 3000000);

  // A fresh longitude takes longitude bounds.
  Components freshLongitude(false, true);
  freshLongitude.SetDegrees(100);
  EXPECT_EQ(freshLongitude.ToString(), "100 00.0000 E");

  Components failed(1000, true, false);
  // A refused SetMinutes leaves the component invalid, so a caller that catches the exception
  // cannot go on using the old value.
  EXPECT_THROW(failed.SetMinutes(60), std::invalid_argument);
  EXPECT_FALSE(failed.IsValid());

  Components numeric(0, false, true);
  numeric.SetNumeric(-600000);
  EXPECT_EQ(numeric.ToString(), "001 00.0000 W");
}

TEST(HostlinkLatLon, Hemisphere) {
  Components locked(600000, true, true);
  // East would turn a latitude into a longitude, which the lock forbids; south stays within
  // latitude and just flips the sign.
  ExpectInvalidArgument([&] { locked.SetHemisphere(LatLon::EAST); },
                        "Cannot change locked component type");
  EXPECT_TRUE(locked.IsLatitude());
  EXPECT_EQ(locked.GetNumeric(), 600000);
  locked.SetHemisphere(LatLon::SOUTH);
  EXPECT_EQ(locked.GetNumeric(), -600000);

  Components unlocked(600000, true, false);
  // Without the lock the kind changes and the magnitude is kept: 600000 is still one degree.
  unlocked.SetHemisphere(LatLon::EAST);
  EXPECT_TRUE(unlocked.IsLongitude());
  EXPECT_EQ(unlocked.ToString(), "001 00.0000 E");

  // An integer from outside that names no hemisphere changes nothing, locked or not.
  for (const int value : {4, -1, 255}) {
    SCOPED_TRACE(value);
    for (const bool lock : {false, true}) {
      Components component(600000, true, lock);
      ExpectInvalidArgument(
          [&] { component.SetHemisphere(static_cast<LatLon::EHemisphere>(value)); },
          "Invalid value for hemisphere");
      // Unlike a refused SetMinutes, a refused hemisphere keeps the component valid with its old
      // kind and value.
      EXPECT_TRUE(component.IsValid());
      EXPECT_TRUE(component.IsLatitude());
      EXPECT_EQ(component.GetNumeric(), 600000);
    }
  }
}

TEST(HostlinkLatLon, KindChecks) {
  const Components latitude(1, true, false);
  const Components longitude(2, false, false);
  ExpectInvalidArgument([&] { LatLon(longitude, longitude); },
                        "The latitude component is not configured as latitude");
  ExpectInvalidArgument([&] { LatLon(latitude, latitude); },
                        "The longitude component is not configured as longitude");
  // Both components come in unlocked, yet the position's own are locked, so a latitude held by a
  // position cannot later become a longitude.
  LatLon position(latitude, longitude);
  EXPECT_TRUE(position.GetLatitude().IsLocked());
  ExpectInvalidArgument([&] { position.SetLatitude(longitude); },
                        "SetLatitude was passed a non-latitude value");
  ExpectInvalidArgument([&] { position.SetLongitude(latitude); },
                        "SetLongitude was passed a non-longitude value");
  // Replacing a component with an unlocked one must not lose the lock.
  position.SetLatitude(Components(28533000, true, false));
  EXPECT_TRUE(position.GetLatitude().IsLocked());
  EXPECT_EQ(position.GetLatitude().ToString(), "047 33.3000 N");
}

} // namespace
} // namespace Brinewright::Hostlink
