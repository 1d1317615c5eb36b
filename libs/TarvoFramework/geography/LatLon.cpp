/*
 * Keeps a latitude or longitude as degree parts and as one signed integer, and converts between
 * the two in both directions. Two static conversion functions do the arithmetic and the checks;
 * constructors and setters store the new input, call one of them, and mark the component valid
 * only once it returns. An exception on the way therefore leaves an existing component invalid,
 * and its getters then refuse to answer. A position joins two such components, locks each to its
 * kind, and hands their decimal degrees to Geodetic for distances.
 */
#include "TarvoFramework/geography/LatLon.h"

#include "TarvoFramework/geography/Geodetic.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace Brinewright {
namespace TarvoFramework {

namespace {

const long unitsPerDegree = 600000;
const long unitsPerMinute = 10000;
// This is 10000 / 60 in single precision, so a product with it is seldom whole; ComputeNumeric
// rounds the result rather than truncating it.
const float unitsPerSecond = 166.66667f;

const char *const latitudeRangeText = "degrees, minutes and seconds cannot exceed 90 for latitude";
const char *const longitudeRangeText =
    "degrees, minutes and seconds cannot exceed 180 for longitude";

const char *const hemisphereText = "Invalid value for hemisphere";

// Relies on the four enumerators being consecutive, from NORTH to WEST.
bool IsHemisphere(LatLon::EHemisphere hemisphere) {
  return hemisphere >= LatLon::NORTH && hemisphere <= LatLon::WEST;
}

bool IsLatitudeHemisphere(LatLon::EHemisphere hemisphere) {
  return hemisphere == LatLon::NORTH || hemisphere == LatLon::SOUTH;
}

bool IsNegativeHemisphere(LatLon::EHemisphere hemisphere) {
  return hemisphere == LatLon::SOUTH || hemisphere == LatLon::WEST;
}

// The limit itself is allowed only with zero minutes and seconds: 90 0 0 passes as a latitude, 90
// 0 0.006 does not. Minutes above 59 below the limit are not noticed here; ComputeNumeric tests
// those first.
void CheckRange(bool isLatitude, unsigned int degrees, unsigned int minutes, float seconds) {
  const unsigned int limit = isLatitude ? 90 : 180;
  if (degrees > limit || (degrees == limit && (minutes != 0 || seconds != 0)))
    throw std::invalid_argument(isLatitude ? latitudeRangeText : longitudeRangeText);
}

} // namespace

const std::string LatLon::invalidFixMessage = "Fix is invalid";

LatLon::Component::Component(bool isLatitude, bool locked)
    : valid(false), isLatitude(isLatitude), locked(locked), hemisphere(isLatitude ? NORTH : EAST) {}

// Validity and both forms are taken over as they stand, so a copy of an invalid component is
// invalid too.
LatLon::Component::Component(const Component &other, bool locked) : Component(other) {
  this->locked = locked;
}

LatLon::Component::Component(std::int32_t numeric, bool isLatitude, bool locked)
    : Component(isLatitude, locked) {
  this->numeric = numeric;
  ComputeComponents(numeric, isLatitude, hemisphere, degrees, minutes, seconds);
  valid = true;
}

// A hemisphere outside the four values is briefly classed as a longitude here, but ComputeNumeric
// then throws and no object comes into being.
LatLon::Component::Component(unsigned int degrees, unsigned int minutes, float seconds,
                             EHemisphere hemisphere, bool locked)
    : valid(false), isLatitude(IsLatitudeHemisphere(hemisphere)), locked(locked),
      hemisphere(hemisphere), degrees(degrees), minutes(minutes), seconds(seconds) {
  ComputeNumeric(degrees, minutes, seconds, hemisphere, numeric);
  valid = true;
}

void LatLon::Component::RequireValid() const {
  if (!valid)
    throw InvalidFix(invalidFixMessage);
}

LatLon::EHemisphere LatLon::Component::GetHemisphere() const {
  RequireValid();
  return hemisphere;
}

std::int32_t LatLon::Component::GetNumeric() const {
  RequireValid();
  return numeric;
}

unsigned int LatLon::Component::GetDegrees() const {
  RequireValid();
  return degrees;
}

unsigned int LatLon::Component::GetMinutes() const {
  RequireValid();
  return minutes;
}

float LatLon::Component::GetSeconds() const {
  RequireValid();
  return seconds;
}

float LatLon::Component::GetMinutesAsFloat() const {
  RequireValid();
  return static_cast<float>(minutes) + seconds / 60;
}

// Works from the parts, not from the integer: 47 36 18 S gives -(47 + 0.6 + 0.005) = -47.605.
double LatLon::Component::GetAsDouble() const {
  RequireValid();
  const double value = degrees + minutes / 60.0 + seconds / 3600.0;
  return IsNegativeHemisphere(hemisphere) ? -value : value;
}

// Clears the flag first because ComputeNumeric may throw; the part just set then stays stored
// while the integer keeps its old value. Setters check the whole combination, so order matters:
// going from 89 30 0 to 90 0 0 needs the minutes cleared before the degrees are raised.
void LatLon::Component::RecomputeNumeric() {
  valid = false;
  ComputeNumeric(degrees, minutes, seconds, hemisphere, numeric);
  valid = true;
}

// The hemisphere follows the sign of the value, but the kind, latitude or longitude, stays.
void LatLon::Component::SetNumeric(std::int32_t value) {
  if (value == numeric)
    return;
  numeric = value;
  valid = false;
  ComputeComponents(numeric, isLatitude, hemisphere, degrees, minutes, seconds);
  valid = true;
}

void LatLon::Component::SetDegrees(unsigned int value) {
  if (value == degrees)
    return;
  degrees = value;
  RecomputeNumeric();
}

void LatLon::Component::SetMinutes(unsigned int value) {
  if (value == minutes)
    return;
  minutes = value;
  RecomputeNumeric();
}

void LatLon::Component::SetSeconds(float value) {
  if (value == seconds)
    return;
  seconds = value;
  RecomputeNumeric();
}

// Replaces minutes and seconds together: 36.3 becomes 36 minutes and about 18 seconds. Unlike
// SetMinutes, it recomputes even when the value is unchanged, so it can make an invalid component
// valid again.
void LatLon::Component::SetMinutesAsFloat(float value) {
  valid = false;
  // A negative, too large or not-a-number value must not reach the unsigned minutes.
  if (!(value >= 0))
    throw std::invalid_argument("minutes cannot be negative");
  if (value >= 60)
    throw std::invalid_argument("minutes cannot exceed 59");
  const float whole = std::floor(value);
  minutes = static_cast<unsigned int>(whole);
  seconds = (value - whole) * 60;
  RecomputeNumeric();
}

// Changes the hemisphere within the present kind, so the lock needs no check. Zero counts as north
// or east.
void LatLon::Component::SetAsDouble(double value) {
  valid = false;
  if (isLatitude)
    hemisphere = value >= 0 ? NORTH : SOUTH;
  else
    hemisphere = value >= 0 ? EAST : WEST;
  const double magnitude = std::fabs(value);
  // Also keeps an infinite or not-a-number value from becoming an unsigned number.
  if (!(magnitude <= (isLatitude ? 90 : 180)))
    throw std::invalid_argument(isLatitude ? latitudeRangeText : longitudeRangeText);
  const double wholeDegrees = std::floor(magnitude);
  const double minutesWithFraction = (magnitude - wholeDegrees) * 60;
  const double wholeMinutes = std::floor(minutesWithFraction);
  degrees = static_cast<unsigned int>(wholeDegrees);
  minutes = static_cast<unsigned int>(wholeMinutes);
  seconds = static_cast<float>((minutesWithFraction - wholeMinutes) * 60);
  // Seconds a hair below 60 round to 60 in single precision: carry them into the minutes.
  if (seconds >= 60) {
    seconds = 0;
    // For example 47.99999999999 splits into 47, 59 and 59.99999996, which a float holds as 60;
    // the carry turns this into 48 0 0. Without it ComputeNumeric would refuse the seconds.
    if (++minutes == 60) {
      minutes = 0;
      ++degrees;
    }
  }
  RecomputeNumeric();
}

// The degrees are kept, so an unlocked 120 E changed to NORTH fails the latitude range and is left
// invalid with its new kind.
void LatLon::Component::SetHemisphere(EHemisphere value) {
  if (!IsHemisphere(value))
    throw std::invalid_argument(hemisphereText);
  const bool latitudeKind = IsLatitudeHemisphere(value);
  if (locked && latitudeKind != isLatitude)
    throw std::invalid_argument("Cannot change locked component type");
  if (value == hemisphere)
    return;
  isLatitude = latitudeKind;
  hemisphere = value;
  RecomputeNumeric();
}

// For a longitude, -28563000 gives WEST, then 28563000 / 600000 = 47 degrees with 363000 left, 36
// minutes with 3000 left, and 3000 / 166.66667 = 18 seconds. The largest remainder, 9999, gives
// about 59.994, so the seconds stay below 60.
void LatLon::Component::ComputeComponents(std::int32_t numeric, bool isLatitude,
                                          EHemisphere &hemisphere, unsigned int &degrees,
                                          unsigned int &minutes, float &seconds) {
  if (isLatitude)
    hemisphere = numeric >= 0 ? NORTH : SOUTH;
  else
    hemisphere = numeric >= 0 ? EAST : WEST;
  const long value = std::labs(static_cast<long>(numeric));
  degrees = static_cast<unsigned int>(value / unitsPerDegree);
  const long rest = value % unitsPerDegree;
  minutes = static_cast<unsigned int>(rest / unitsPerMinute);
  seconds = static_cast<float>(rest % unitsPerMinute) / unitsPerSecond;
  CheckRange(isLatitude, degrees, minutes, seconds);
}

// The output is written only after all checks have passed. They also bound the result to 180 x
// 600000 = 108000000, which fits in 32 bits.
void LatLon::Component::ComputeNumeric(unsigned int degrees, unsigned int minutes, float seconds,
                                       EHemisphere hemisphere, std::int32_t &numeric) {
  if (minutes > 59)
    throw std::invalid_argument("minutes cannot exceed 59");
  if (!(seconds >= 0 && seconds < 60))
    throw std::invalid_argument("seconds: 0 <= seconds < 60");
  if (!IsHemisphere(hemisphere))
    throw std::invalid_argument(hemisphereText);
  CheckRange(IsLatitudeHemisphere(hemisphere), degrees, minutes, seconds);
  // 47 36 18 gives 28200000 + 360000 + 3000 = 28563000. Rounding can reach the next minute: 59.999
  // seconds become 10000 units, while the stored parts keep 59.999.
  const long value = static_cast<long>(degrees) * unitsPerDegree +
                     static_cast<long>(minutes) * unitsPerMinute +
                     std::lround(seconds * unitsPerSecond);
  numeric = static_cast<std::int32_t>(IsNegativeHemisphere(hemisphere) ? -value : value);
}

// The letters are indexed by the enumerator's value, so their order must match EHemisphere.
// Testing validity first also keeps GetMinutesAsFloat from throwing.
std::string LatLon::Component::ToString() const {
  if (!valid)
    return "*invalid*";
  static const char *const letters[] = {"N", "S", "E", "W"};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3u %07.4f %s", degrees,
                static_cast<double>(GetMinutesAsFloat()), letters[hemisphere]);
  return buffer;
}

LatLon::LatLon() : latitude(true, true), longitude(false, true) {}

LatLon::LatLon(std::int32_t latitude, std::int32_t longitude)
    : latitude(latitude, true, true), longitude(longitude, false, true) {}

// Only the kinds are checked, so invalid components are accepted and make the position invalid.
LatLon::LatLon(const Component &latitude, const Component &longitude)
    : latitude(latitude, true), longitude(longitude, true) {
  if (!latitude.IsLatitude())
    throw std::invalid_argument("The latitude component is not configured as latitude");
  if (!longitude.IsLongitude())
    throw std::invalid_argument("The longitude component is not configured as longitude");
}

void LatLon::Invalidate() {
  latitude.Invalidate();
  longitude.Invalidate();
}

// Assignment copies the lock as well, so the value goes through a locked temporary; assigning an
// unlocked component directly would unlock this one.
void LatLon::SetLatitude(const Component &component) {
  if (!component.IsLatitude())
    throw std::invalid_argument("SetLatitude was passed a non-latitude value");
  latitude = Component(component, true);
}

void LatLon::SetLongitude(const Component &component) {
  if (!component.IsLongitude())
    throw std::invalid_argument("SetLongitude was passed a non-longitude value");
  longitude = Component(component, true);
}

// Tests validity itself so that callers get std::invalid_argument, not the InvalidFix that
// GetAsDouble would throw. Geodetic answers in kilometres, hence the factor 1000.
double LatLon::ComputeDistance(const LatLon &other) const {
  if (!IsValid() || !other.IsValid())
    throw std::invalid_argument("One or more end points are invalid");
  const Geodetic::Location here(latitude.GetAsDouble(), longitude.GetAsDouble());
  const Geodetic::Location there(other.latitude.GetAsDouble(), other.longitude.GetAsDouble());
  return here.CalculateBearingAndDistanceTo(there).distance * 1000;
}

std::string LatLon::ToString() const {
  return "(" + latitude.ToString() + "," + longitude.ToString() + ")";
}

std::ostream &operator<<(std::ostream &out, const LatLon::Component &component) {
  return out << component.ToString();
}

std::ostream &operator<<(std::ostream &out, const LatLon &position) {
  return out << position.ToString();
}

} // namespace TarvoFramework
} // namespace Brinewright
