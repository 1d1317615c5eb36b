#pragma once

#include <string>

namespace Brinewright {
namespace TarvoFramework {

// Great-circle geography on a sphere of radius 6371.0071809 km. Angles are in degrees
// (latitude positive north, longitude positive east, bearing clockwise from true north)
// except where a name ends in Rad; distances are in kilometres.
namespace Geodetic {

enum Hemisphere { NORTH = 0, SOUTH = 1, EAST = 2, WEST = 3 };
// Fixed underlying type: a value from outside (settings, a cast) may be neither, and the
// functions taking one refuse it rather than meet undefined behaviour.
enum HemisphereOrientation : int { LATITUDE = 0, LONGITUDE = 1 };

struct BearingAndDistance {
  BearingAndDistance() = default;
  BearingAndDistance(double bearing, double distance) : bearing(bearing), distance(distance) {}

  // "bearing=<b> distance=<d>", each with 10 significant digits.
  std::string ToString() const;

  double bearing = 0;  // degrees clockwise from true north
  double distance = 0; // kilometres
};

struct Location {
  // (0, 0), not valid.
  Location() = default;
  // Valid; the ranges are not checked.
  Location(double latitude, double longitude)
      : latitude(latitude), longitude(longitude), valid(true) {}

  BearingAndDistance CalculateBearingAndDistanceTo(const Location &other) const;
  BearingAndDistance CalculateBearingAndDistanceFrom(const Location &other) const;
  // Replaces this location by OffsetLocation(*this, offset).
  void MoveLocation(const BearingAndDistance &offset);
  // "(lat=<latitude>,lon=<longitude>)" in the decimal or the DMS form; "INVALID" when not
  // valid.
  std::string ToString(bool dms) const;

  double latitude = 0;
  double longitude = 0;
  bool valid = false;
};

// Into [-pi, pi].
double DegreesToRadians(double degrees);
// Into [0, 360).
double RadianstoDegrees(double radians);
// Into (-180, 180].
double RadianstoDegrees(double radians, HemisphereOrientation orientation);

// Central angles in radians; the angles given in degrees.
double LawOfCosinesCARad(double lat1, double lon1, double lat2, double lon2);
double HaversineCARad(double lat1, double lon1, double lat2, double lon2);

// Great-circle distance in metres between two positions in 1/600000-degree
// units (a ten-thousandth of a minute of arc), on a sphere of radius
// 6366818.1220786 m; below 0.1 m gives 0. A bearing pointer that is not null
// receives the initial bearing in degrees (0 to 360, below 0.1 given as 0).
double Distance1(long lat1, long lon1, long lat2, long lon2, double *bearing);
// The same for positions in degrees, truncated to the 1/600000-degree units first.
double Distance2(double lat1, double lon1, double lat2, double lon2, double *bearing);
double CalculateCentralAngleRad(const Location &a, const Location &b);
double CalculateCentralAngle(const Location &a, const Location &b);

// Initial bearing from point 1 to point 2, in [0, 360); 0 for coincident points.
double CalculateInitialBearing(double lat1, double lon1, double lat2, double lon2);
double CalculateInitialBearing(const Location &a, const Location &b);
BearingAndDistance CalculateBearingAndDistance(const Location &from, const Location &to);
// The location reached from start along the bearing (a negative distance travels the
// reverse bearing); start itself for a distance below 0.000001 km.
Location OffsetLocation(const Location &start, const BearingAndDistance &offset);

// Whole degrees, whole minutes and seconds, each with the sign of angle.
void AngleToDMS(double angle, double &degrees, double &minutes, double &seconds);
// The signed angle; std::runtime_error beyond 90 (NORTH, SOUTH) or 180 (EAST, WEST).
double DMSToAngle(double degrees, double minutes, double seconds, Hemisphere hemisphere);
// Decimal form (10 significant digits), or D M'S"H.
std::string AngleToString(double angle, bool dms, HemisphereOrientation orientation);
// Parses D M'S"H (each part a non-negative number, H one of N/S for LATITUDE, E/W for
// LONGITUDE).
void StringToDMS(const std::string &text, double &degrees, double &minutes, double &seconds,
                 Hemisphere &hemisphere, HemisphereOrientation orientation);
// A decimal number or the DMS form, within +-90 for LATITUDE, +-180 for LONGITUDE.
double StringToAngle(const std::string &text, HemisphereOrientation orientation);

} // namespace Geodetic
} // namespace TarvoFramework
} // namespace Brinewright
