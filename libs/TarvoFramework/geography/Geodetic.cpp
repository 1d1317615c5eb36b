#include "TarvoFramework/geography/Geodetic.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace Brinewright {
namespace TarvoFramework {
namespace Geodetic {

namespace {

// The constants of the system's stored and exchanged results, used as written.
const double sphereRadius = 6371.0071809; // km
const double fullTurn = 6.28318530718;
const double halfTurn = 3.14159265359;
const double smallDistance = 0.000001; // km

// Stream defaults: 6 significant digits.
template <class T> std::string Text(const T &value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

std::string TenDigits(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.10g", value);
  return buffer;
}

double FractionalPart(double value) {
  double whole;
  return std::modf(value, &whole);
}

void RequireValid(const Location &a, const Location &b, const char *operation) {
  if (!a.valid || !b.valid)
    throw std::invalid_argument(std::string(operation) + ": one or more invalid parameters");
}

const char *HemisphereName(Hemisphere hemisphere) {
  static const char *const names[] = {"NORTH", "SOUTH", "EAST", "WEST"};
  return names[hemisphere];
}

bool ToDouble(const std::string &text, double &value) {
  return boost::conversion::try_lexical_convert(text, value);
}

} // namespace

std::string BearingAndDistance::ToString() const {
  return "bearing=" + TenDigits(bearing) + " distance=" + TenDigits(distance);
}

BearingAndDistance Location::CalculateBearingAndDistanceTo(const Location &other) const {
  return CalculateBearingAndDistance(*this, other);
}

BearingAndDistance Location::CalculateBearingAndDistanceFrom(const Location &other) const {
  return CalculateBearingAndDistance(other, *this);
}

void Location::MoveLocation(const BearingAndDistance &offset) {
  *this = OffsetLocation(*this, offset);
}

std::string Location::ToString(bool dms) const {
  if (!valid)
    return "INVALID";
  return "(lat=" + AngleToString(latitude, dms, LATITUDE) +
         ",lon=" + AngleToString(longitude, dms, LONGITUDE) + ")";
}

double DegreesToRadians(double degrees) {
  double radians = FractionalPart(degrees / 360) * fullTurn;
  if (radians < -halfTurn)
    radians += fullTurn;
  else if (radians > halfTurn)
    radians -= fullTurn;
  return radians;
}

double RadianstoDegrees(double radians) {
  double degrees = FractionalPart(radians / fullTurn) * 360;
  if (degrees < 0)
    degrees += 360;
  // A tiny negative value rounds to 360 when it is lifted; that is north, 0.
  if (degrees >= 360)
    degrees -= 360;
  return degrees;
}

double RadianstoDegrees(double radians, HemisphereOrientation orientation) {
  double degrees = FractionalPart(radians / fullTurn) * 360;
  if (orientation != LATITUDE && orientation != LONGITUDE)
    throw std::invalid_argument("Invalid argument (" + Text(static_cast<int>(orientation)) +
                                ") given for orientation: expected LATITUDE or LONGITUDE");
  if (degrees > 180)
    degrees -= 360;
  else if (degrees <= -180)
    degrees += 360;
  return degrees;
}

double LawOfCosinesCARad(double lat1, double lon1, double lat2, double lon2) {
  const double phi1 = DegreesToRadians(lat1);
  const double phi2 = DegreesToRadians(lat2);
  const double deltaLambda = DegreesToRadians(lon2) - DegreesToRadians(lon1);
  // A point is 0 from itself; the formula leaves rounding noise of some centimetres there.
  if (phi1 == phi2 && deltaLambda == 0)
    return 0;
  const double cosine =
      std::cos(phi1) * std::cos(phi2) * std::cos(deltaLambda) + std::sin(phi1) * std::sin(phi2);
  // Rounding can put the cosine of (nearly) coincident points just beyond 1.
  return std::acos(std::max(-1.0, std::min(1.0, cosine)));
}

double HaversineCARad(double lat1, double lon1, double lat2, double lon2) {
  const double phi1 = DegreesToRadians(lat1);
  const double phi2 = DegreesToRadians(lat2);
  const double deltaLambda = DegreesToRadians(lon2) - DegreesToRadians(lon1);
  const double sinHalfPhi = std::sin((phi2 - phi1) / 2);
  const double sinHalfLambda = std::sin(deltaLambda / 2);
  const double a =
      sinHalfPhi * sinHalfPhi + std::cos(phi1) * std::cos(phi2) * sinHalfLambda * sinHalfLambda;
  return 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

double CalculateCentralAngleRad(const Location &a, const Location &b) {
  RequireValid(a, b, "CalculateCentralAngleRad");
  return LawOfCosinesCARad(a.latitude, a.longitude, b.latitude, b.longitude);
}

double CalculateCentralAngle(const Location &a, const Location &b) {
  RequireValid(a, b, "CalculateCentralAngle");
  return RadianstoDegrees(LawOfCosinesCARad(a.latitude, a.longitude, b.latitude, b.longitude));
}

double CalculateInitialBearing(double lat1, double lon1, double lat2, double lon2) {
  const double phi1 = DegreesToRadians(lat1);
  const double phi2 = DegreesToRadians(lat2);
  const double deltaLambda = DegreesToRadians(lon2) - DegreesToRadians(lon1);
  return RadianstoDegrees(std::atan2(std::sin(deltaLambda) * std::cos(phi2),
                                     std::cos(phi1) * std::sin(phi2) -
                                         std::sin(phi1) * std::cos(phi2) * std::cos(deltaLambda)));
}

double CalculateInitialBearing(const Location &a, const Location &b) {
  RequireValid(a, b, "CalculateInitialBearing");
  return CalculateInitialBearing(a.latitude, a.longitude, b.latitude, b.longitude);
}

BearingAndDistance CalculateBearingAndDistance(const Location &from, const Location &to) {
  RequireValid(from, to, "CalculateBearingAndDistance");
  BearingAndDistance result;
  result.bearing = CalculateInitialBearing(from, to);
  result.distance = CalculateCentralAngleRad(from, to) * sphereRadius;
  return result;
}

Location OffsetLocation(const Location &start, const BearingAndDistance &offset) {
  if (std::fabs(offset.distance) < smallDistance)
    return start;
  double theta = DegreesToRadians(offset.bearing);
  double distance = offset.distance;
  if (distance < 0) {
    theta = DegreesToRadians(offset.bearing + 180);
    distance = -distance;
  }
  const double phi1 = DegreesToRadians(start.latitude);
  const double lambda1 = DegreesToRadians(start.longitude);
  const double delta = distance / sphereRadius;
  const double phi2 = std::asin(std::cos(phi1) * std::sin(delta) * std::cos(theta) +
                                std::sin(phi1) * std::cos(delta));
  const double lambda2 = lambda1 + std::atan2(std::sin(theta) * std::sin(delta) * std::cos(phi1),
                                              std::cos(delta) - std::sin(phi2) * std::sin(phi1));
  return Location(RadianstoDegrees(phi2, LATITUDE), RadianstoDegrees(lambda2, LONGITUDE));
}

void AngleToDMS(double angle, double &degrees, double &minutes, double &seconds) {
  double fraction = std::modf(angle, &degrees);
  const double minutesWithFraction = fraction * 60;
  fraction = std::modf(minutesWithFraction, &minutes);
  seconds = fraction * 60;
}

double DMSToAngle(double degrees, double minutes, double seconds, Hemisphere hemisphere) {
  double sign = 1;
  double bound = 90;
  switch (hemisphere) {
  case NORTH:
    break;
  case SOUTH:
    sign = -1;
    break;
  case EAST:
    bound = 180;
    break;
  case WEST:
    sign = -1;
    bound = 180;
    break;
  default:
    throw std::invalid_argument("Unexpected argument (" + Text(static_cast<int>(hemisphere)) +
                                ") for hemisphere: expected NORTH, SOUTH, EAST or WEST");
  }
  const double angle = (minutes / 60 + degrees + seconds / 3600) * sign;
  if (angle < -bound || angle > bound)
    throw std::runtime_error("Resulting angle (" + Text(angle) +
                             ") is out of range for hemisphere (" + HemisphereName(hemisphere) +
                             ")");
  return angle;
}

std::string AngleToString(double angle, bool dms, HemisphereOrientation orientation) {
  if (!dms)
    return TenDigits(angle);
  const char *letter = nullptr;
  if (orientation == LATITUDE)
    letter = angle < 0 ? "S" : "N";
  else if (orientation == LONGITUDE)
    letter = angle < 0 ? "W" : "E";
  else
    throw std::invalid_argument("Unexpected argument (" + Text(static_cast<int>(orientation)) +
                                ") given for orientation: expected LATITUDE or LONGITUDE");
  double degrees, minutes, seconds;
  AngleToDMS(std::fabs(angle), degrees, minutes, seconds);
  std::ostringstream out;
  out << degrees << " " << minutes << "'" << std::setprecision(8) << seconds << "\"" << letter;
  return out.str();
}

void StringToDMS(const std::string &text, double &degrees, double &minutes, double &seconds,
                 Hemisphere &hemisphere, HemisphereOrientation orientation) {
  const std::string::size_type space = text.find(' ');
  const std::string::size_type quote =
      space == std::string::npos ? std::string::npos : text.find('\'', space);
  const std::string::size_type doubleQuote =
      quote == std::string::npos ? std::string::npos : text.find('"', quote);
  if (doubleQuote == std::string::npos || doubleQuote + 1 == text.size())
    throw std::invalid_argument("Invalid format, expected hours minutes'seconds\" N/S/E/W");

  const std::string letter = boost::algorithm::trim_copy(text.substr(doubleQuote + 1));
  if (orientation == LATITUDE) {
    if (letter == "N" || letter == "n")
      hemisphere = NORTH;
    else if (letter == "S" || letter == "s")
      hemisphere = SOUTH;
    else
      throw std::invalid_argument("Unexpected hemisphere (" + letter +
                                  ") expected for latitude: expected N or S");
  } else if (orientation == LONGITUDE) {
    if (letter == "E" || letter == "e")
      hemisphere = EAST;
    else if (letter == "W" || letter == "w")
      hemisphere = WEST;
    else
      throw std::invalid_argument("Unexpected hemisphere (" + letter +
                                  ") expected for longitude: expected E or W");
  } else {
    throw std::invalid_argument("Unexpected argument (" + Text(static_cast<int>(orientation)) +
                                ") given for orientation: must be LATITUDE or LONGITUDE");
  }

  struct Part {
    const char *name;
    std::string text;
    double &value;
  } parts[] = {{"degrees", text.substr(0, space), degrees},
               {"minutes", text.substr(space + 1, quote - space - 1), minutes},
               {"seconds", text.substr(quote + 1, doubleQuote - quote - 1), seconds}};
  for (Part &part : parts) {
    const std::string trimmed = boost::algorithm::trim_copy(part.text);
    if (!ToDouble(trimmed, part.value)) {
      degrees = minutes = seconds = 0;
      throw std::invalid_argument("Unable to convert " + std::string(part.name) + " (" + trimmed +
                                  ") to double");
    }
  }
  if (degrees < 0 || minutes < 0 || seconds < 0)
    throw std::invalid_argument("Negative numbers cannot be specified for component values");
}

double StringToAngle(const std::string &text, HemisphereOrientation orientation) {
  double angle = 0;
  if (!ToDouble(text, angle)) {
    double degrees, minutes, seconds;
    Hemisphere hemisphere = NORTH;
    StringToDMS(text, degrees, minutes, seconds, hemisphere, orientation);
    angle = DMSToAngle(degrees, minutes, seconds, hemisphere);
  }
  if (orientation == LATITUDE) {
    if (std::fabs(angle) > 90)
      throw std::invalid_argument("An angle of " + Text(angle) + " is out of range for latitude");
  } else if (orientation == LONGITUDE) {
    if (std::fabs(angle) > 180)
      throw std::invalid_argument("An angle of " + Text(angle) + " is out of range for longitude");
  } else {
    throw std::invalid_argument("Unexpected argument (" + Text(static_cast<int>(orientation)) +
                                ") given for orientation: expected LATITUDE or LONGITUDE");
  }
  return angle;
}

namespace {

// The 1/600000-degree unit and the sphere of the instruments' export selection.
const double unitDegreesToRadians = 0.0174532925199433;
const double unitRadiansToDegrees = 57.29577951308232;
const double exportEarthRadius = 6366818.1220786; // metres
const double unitsPerDegree = 600000.0;

} // namespace

double Distance1(long lat1, long lon1, long lat2, long lon2, double *bearing) {
  const double dLat = static_cast<double>(lat2 - lat1);
  const double dLon = static_cast<double>(lon2 - lon1);
  const double e = std::sin(dLat * unitDegreesToRadians / unitsPerDegree * 0.5);
  const double f = std::cos(lat1 * unitDegreesToRadians / unitsPerDegree);
  const double g = std::cos(lat2 * unitDegreesToRadians / unitsPerDegree);
  const double h = std::sin(dLon * unitDegreesToRadians / unitsPerDegree * 0.5);
  const double a = f * g * h * h + e * e;
  double distance = 2.0 * std::atan2(std::sqrt(a), std::sqrt(1.0 - a)) * exportEarthRadius;
  if (distance < 0.1)
    distance = 0.0;
  if (bearing) {
    double beta = std::atan2(dLon * f, dLat) * unitRadiansToDegrees;
    if (beta < 0.0)
      beta += 360.0;
    *bearing = beta < 0.1 ? 0.0 : beta;
  }
  return distance;
}

double Distance2(double lat1, double lon1, double lat2, double lon2, double *bearing) {
  auto units = [](double degrees) {
    return static_cast<long>(static_cast<std::int32_t>(degrees * unitsPerDegree));
  };
  return Distance1(units(lat1), units(lon1), units(lat2), units(lon2), bearing);
}

} // namespace Geodetic
} // namespace TarvoFramework
} // namespace Brinewright
