/*
 * Converts and stores a latitude or longitude in two forms, parts and a signed integer, and pairs
 * two of them into a position. Each setter changes one form and recomputes the other through the
 * framework's arithmetic, with valid_ set only once that has succeeded. Getters of a component's
 * value first check valid_ and throw InvalidFix without it. A position holds locked copies, so its
 * latitude cannot turn into a longitude or the reverse.
 */
#include "HostlinkLib/LatLon.h"

#include "TarvoFramework/LatLon.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Brinewright::Hostlink {

namespace {

bool IsLatitudeHemisphere(LatLon::EHemisphere h) {
  return h == LatLon::NORTH || h == LatLon::SOUTH;
}

// The question mark covers a value cast from outside the enumeration.
const char *HemisphereLetter(LatLon::EHemisphere h) {
  switch (h) {
  case LatLon::NORTH:
    return "N";
  case LatLon::SOUTH:
    return "S";
  case LatLon::EAST:
    return "E";
  case LatLon::WEST:
    return "W";
  }
  return "?";
}

} // namespace

const std::string LatLon::invalidFixMessage = "Fix is invalid";

// The arithmetic is the framework's: both forms count in 1/10000 of a minute and
// number their hemispheres alike.
void LatLon::Components::ComputeComponents(int32_t numeric, bool isLatitude,
                                           EHemisphere &hemisphere, uint32_t &degrees,
                                           uint32_t &minutes, float &seconds) {
  TarvoFramework::LatLon::EHemisphere h;
  // The framework fills unsigned int variables by reference; the results are copied over
  // afterwards, so a throw leaves hemisphere, degrees and minutes of the caller untouched.
  unsigned int d = 0, m = 0;
  TarvoFramework::LatLon::Component::ComputeComponents(numeric, isLatitude, h, d, m, seconds);
  hemisphere = static_cast<EHemisphere>(h);
  degrees = d;
  minutes = m;
}

int32_t LatLon::Components::ComputeNumeric(uint32_t degrees, uint32_t minutes, float seconds,
                                           EHemisphere hemisphere) {
  std::int32_t numeric = 0;
  TarvoFramework::LatLon::Component::ComputeNumeric(
      degrees, minutes, seconds, static_cast<TarvoFramework::LatLon::EHemisphere>(hemisphere),
      numeric);
  return numeric;
}

// A fresh longitude gets an east hemisphere so that setting its parts later
// checks them against the longitude's bounds.
LatLon::Components::Components(bool isLatitude, bool locked)
    : valid_(false), isLatitude_(isLatitude), locked_(locked),
      hemisphere_(isLatitude ? NORTH : EAST), degrees_(0), minutes_(0), seconds_(0.0f),
      numeric_(0) {}

// Copies everything, validity included, and then replaces the lock alone.
LatLon::Components::Components(const Components &other, bool locked) : Components(other) {
  locked_ = locked;
}

LatLon::Components::Components(int32_t numeric, bool isLatitude, bool locked)
    : Components(isLatitude, locked) {
  numeric_ = numeric;
  RecomputeParts();
}

// The delegated constructor picks the kind and a default hemisphere, which the body replaces with
// the one given. A throw from the recomputation means that no object comes into being.
LatLon::Components::Components(uint32_t degrees, uint32_t minutes, float seconds,
                               EHemisphere hemisphere, bool locked)
    : Components(IsLatitudeHemisphere(hemisphere), locked) {
  hemisphere_ = hemisphere;
  degrees_ = degrees;
  minutes_ = minutes;
  seconds_ = seconds;
  RecomputeNumeric();
}

void LatLon::Components::CheckValid() const {
  if (!valid_)
    throw InvalidFix(invalidFixMessage);
}

// The flag is cleared before the conversion, so if that throws the component stays invalid: the
// new part is kept, numeric_ still has its old value, and the getters throw until a later
// recomputation succeeds.
void LatLon::Components::RecomputeNumeric() {
  valid_ = false;
  numeric_ = ComputeNumeric(degrees_, minutes_, seconds_, hemisphere_);
  valid_ = true;
}

// Works the other way round, with numeric_ as the source. The kind is an input here, while the
// hemisphere is derived along with the other parts.
void LatLon::Components::RecomputeParts() {
  valid_ = false;
  ComputeComponents(numeric_, isLatitude_, hemisphere_, degrees_, minutes_, seconds_);
  valid_ = true;
}

LatLon::EHemisphere LatLon::Components::GetHemisphere() const {
  CheckValid();
  return hemisphere_;
}

int32_t LatLon::Components::GetNumeric() const {
  CheckValid();
  return numeric_;
}

uint32_t LatLon::Components::GetDegrees() const {
  CheckValid();
  return degrees_;
}

uint32_t LatLon::Components::GetMinutes() const {
  CheckValid();
  return minutes_;
}

float LatLon::Components::GetSeconds() const {
  CheckValid();
  return seconds_;
}

float LatLon::Components::GetMinutesAsFloat() const {
  CheckValid();
  return static_cast<float>(minutes_) + seconds_ / 60.0f;
}

// The parts are unsigned, so the sign comes from the hemisphere: 121 degrees 45 minutes west gives
// -(121 + 45 / 60) = -121.75.
double LatLon::Components::GetAsDouble() const {
  CheckValid();
  const double value = degrees_ + minutes_ / 60.0 + seconds_ / 3600.0;
  return hemisphere_ == SOUTH || hemisphere_ == WEST ? -value : value;
}

void LatLon::Components::SetNumeric(int32_t numeric) {
  if (numeric == numeric_)
    return;
  numeric_ = numeric;
  RecomputeParts();
}

void LatLon::Components::SetDegrees(uint32_t degrees) {
  if (degrees == degrees_)
    return;
  degrees_ = degrees;
  RecomputeNumeric();
}

void LatLon::Components::SetMinutes(uint32_t minutes) {
  if (minutes == minutes_)
    return;
  minutes_ = minutes;
  RecomputeNumeric();
}

void LatLon::Components::SetSeconds(float seconds) {
  if (seconds == seconds_)
    return;
  seconds_ = seconds;
  RecomputeNumeric();
}

void LatLon::Components::SetMinutesAsFloat(float minutes) {
  // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
  if (!(minutes >= 0.0f && minutes < 60.0f)) {
    valid_ = false;
    throw std::invalid_argument(minutes >= 60.0f ? "minutes cannot exceed 59"
                                                 : "minutes cannot be negative");
  }
  // 30.5 minutes become 30 minutes and 0.5 * 60 = 30 seconds.
  const float whole = std::floor(minutes);
  minutes_ = static_cast<uint32_t>(whole);
  seconds_ = (minutes - whole) * 60.0f;
  RecomputeNumeric();
}

void LatLon::Components::SetHemisphere(EHemisphere hemisphere) {
  const bool toLatitude = IsLatitudeHemisphere(hemisphere);
  // The lock forbids a change of kind but not of sign: a locked latitude may go from north to
  // south, but not to east.
  if (locked_ && toLatitude != isLatitude_)
    throw std::invalid_argument("Cannot change locked component type");
  if (hemisphere == hemisphere_)
    return;
  isLatitude_ = toLatitude;
  hemisphere_ = hemisphere;
  RecomputeNumeric();
}

std::string LatLon::Components::ToString() const {
  if (!valid_)
    return "*invalid*";
  // 36 degrees 30 minutes north prints as "036 30.0000 N"; the seconds appear as the fraction of
  // the minutes.
  char text[64];
  std::snprintf(text, sizeof text, "%.3u %07.4f %s", degrees_, GetMinutesAsFloat(),
                HemisphereLetter(hemisphere_));
  return text;
}

// Both start invalid, so the position is valid only after both have been given valid values.
LatLon::LatLon() : latitude_(true, true), longitude_(false, true) {}

LatLon::LatLon(int32_t latitude, int32_t longitude)
    : latitude_(latitude, true, true), longitude_(longitude, false, true) {}

LatLon::LatLon(const Components &latitude, const Components &longitude)
    : latitude_(latitude, true), longitude_(longitude, true) {
  // The kind is checked on the arguments after the members have been copied; a throw here still
  // abandons the whole object.
  if (!latitude.IsLatitude())
    throw std::invalid_argument("The latitude component is not configured as latitude");
  if (!longitude.IsLongitude())
    throw std::invalid_argument("The longitude component is not configured as longitude");
}

// The position's components stay locked to their kind, whatever the lock of
// the component given.
void LatLon::SetLatitude(const Components &latitude) {
  if (!latitude.IsLatitude())
    throw std::invalid_argument("SetLatitude was passed a non-latitude value");
  latitude_ = Components(latitude, true);
}

void LatLon::SetLongitude(const Components &longitude) {
  if (!longitude.IsLongitude())
    throw std::invalid_argument("SetLongitude was passed a non-longitude value");
  longitude_ = Components(longitude, true);
}

void LatLon::Invalidate() {
  latitude_.Invalidate();
  longitude_.Invalidate();
}

std::string LatLon::ToString() const {
  return "(" + latitude_.ToString() + "," + longitude_.ToString() + ")";
}

std::ostream &operator<<(std::ostream &os, const LatLon::Components &component) {
  return os << component.ToString();
}

std::ostream &operator<<(std::ostream &os, const LatLon &position) {
  return os << position.ToString();
}

} // namespace Brinewright::Hostlink
