/*
 * Checks the geometry of a simulated circular course: the angle reached after a time, the position
 * at that angle and the range check on the centre. Angles are in degrees, the radius in metres and
 * speed in knots, while measured distances come back in kilometres.
 */
#include "FixwatchLib/GPSEventSource.h"

#include "TarvoTesting/ThrownText.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Brinewright;
using namespace Brinewright::FixwatchLib;
using Mode = GPSEventSource::SimulationMode;
using TarvoFramework::Geodetic::Location;

namespace {

struct AngleCase {
  double radius, knots, seconds;
  bool clockwise;
  // One knot for 60 s covers 30.867 m, which on a 100 m radius is 0.30867 rad or 17.6853 degrees.
  // Full turns are removed: 18520 m on 1000 m is 1061.1178 degrees, less 720 gives 341.1178.
  double angle;
};

TEST(SimulationMode, AngleTable) {
  const AngleCase cases[] = {
      {100, 1, 60, true, 17.6853}, {100, 1, 60, false, -17.6853}, {1000, 10, 3600, true, 341.1178},
      {100, 0, 60, true, 0},       {0, 1, 60, true, 0},           {-5, 1, 60, true, 0},
      {100, 1, -1, true, 0}};
  for (const AngleCase &c : cases) {
    // The constructor takes speed before radius, the reverse of the order in AngleCase.
    const Mode mode(Location(10, 20), c.knots, c.radius, c.clockwise, 0);
    EXPECT_NEAR(mode.GetAngle(c.seconds), c.angle, 5e-5)
        << c.radius << " m " << c.knots << " kn " << c.seconds << " s";
  }
}

TEST(SimulationMode, StartAngleIsAddedOrSubtracted) {
  EXPECT_NEAR(Mode(Location(0, 0), 1, 100, true, 90).GetAngle(60), 107.6853, 5e-5);
  EXPECT_NEAR(Mode(Location(0, 0), 1, 100, false, 90).GetAngle(60), 72.3147, 5e-5);
}

TEST(SimulationMode, PositionsLieOnTheCircle) {
  const Location centre(47.5, -122.25);
  // At zero speed the angle stays at the start value, and 0 points due north.
  const Mode still(centre, 0, 500, true, 0);
  const Location north = still.GetPosition(30);
  EXPECT_NEAR(TarvoFramework::Geodetic::CalculateBearingAndDistance(centre, north).distance, 0.5,
              1e-6);
  EXPECT_NEAR(north.longitude, centre.longitude, 1e-9);
  EXPECT_GT(north.latitude, centre.latitude);

  const Location moved = Mode(centre, 1, 100, true, 0).GetPosition(60);
  const auto offset = TarvoFramework::Geodetic::CalculateBearingAndDistance(centre, moved);
  // The bearing equals the angle because both run clockwise from north.
  EXPECT_NEAR(offset.bearing, 17.6853, 1e-3);
  EXPECT_NEAR(offset.distance, 0.1, 1e-6);
}

TEST(SimulationMode, InactiveOrDegenerateModesStayAtTheCentre) {
  const Mode inactive;
  EXPECT_FALSE(inactive.active);
  EXPECT_EQ(inactive.GetAngle(100), 0);
  EXPECT_FALSE(inactive.GetPosition(100).valid);
  const Location centre(1, 2);
  const Location at = Mode(centre, 1, 0, true, 0).GetPosition(60);
  // Compared without tolerance: a zero radius must return the centre itself, not a computed point
  // near it.
  EXPECT_EQ(at.latitude, 1);
  EXPECT_EQ(at.longitude, 2);
}

TEST(SimulationMode, CentreMustBeOnTheGlobe) {
  using Testing::ThrownText;
  // NaN compares false with any bound, so a check that only looks for values outside the limits
  // would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(
      ThrownText<std::invalid_argument>([&] { GPSEventSource::CheckSimulationCentre(nan, 0); }),
      "Latitude (nan) is out of range");
  EXPECT_EQ(
      ThrownText<std::invalid_argument>([&] { GPSEventSource::CheckSimulationCentre(0, -inf); }),
      "Longitude (-inf) is out of range");
  EXPECT_EQ(
      ThrownText<std::invalid_argument>([&] { GPSEventSource::CheckSimulationCentre(91, 0); }),
      "Latitude (91) is out of range");
  // Both limits are inclusive.
  EXPECT_NO_THROW(GPSEventSource::CheckSimulationCentre(-90, 180));
}

} // namespace
