/*
 * Describes a named station by its position, optional depth, optional operating limits and free
 * key/value attributes, and tests whether a surface position lies within those limits. An optional
 * value is a pointer that is null while not set. Setters validate before they store, whereas
 * constructors accept what they are given and ValidateAll checks a whole station afterwards. The
 * limit calculations treat depth, surface distance and slant distance as a right triangle in
 * metres, with the angle measured from the vertical at the station. The station can also be
 * written as one line of text, and RunTests takes it through an XML archive.
 */
#include "TarvoFramework/geography/SubseaStation.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace Brinewright {
namespace TarvoFramework {

namespace {

const double pi = 3.141592653589793;

const std::string nameTag = "name";
const std::string latitudeTag = "latitude";
const std::string longitudeTag = "longitude";
const std::string depthTag = "depth";
const std::string angularLimitTag = "angularLimit";
const std::string slantRangeTag = "slantRange";
const std::string watchCircleTag = "watchCircle";
// These names are refused as attribute keys, because operator<< writes attributes in the same
// key=value form as the standard fields. A new standard field needs its tag here too, or an
// attribute could repeat it.
const std::string *const standardTags[] = {&nameTag,       &latitudeTag,     &longitudeTag,
                                           &depthTag,      &angularLimitTag, &slantRangeTag,
                                           &watchCircleTag};

// Numbers in messages: the stream defaults, 6 significant digits.
std::string Text(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Serves longitudes as well as latitudes: the decimal form, unlike the D M'S"H one, carries no
// hemisphere letter.
std::string TenDigits(double value) {
  return Geodetic::AngleToString(value, false, Geodetic::LATITUDE);
}

// Not-a-number values pass every range test.
void ValidateLatitudeValue(double value) {
  if (value < -90 || value > 90)
    throw std::invalid_argument("A latitude of " + Text(value) +
                                " is out of the expected range, -90..90");
}

void ValidateLongitudeValue(double value) {
  if (value < -180 || value > 180)
    throw std::invalid_argument("A longitude of " + Text(value) +
                                " is out of the expected range, -180..180");
}

// Both ends are excluded: 0 would allow no surface distance at all, and at 90 the cosine that
// ComputeWatchCircle divides by reaches zero.
void ValidateAngularRangeValue(double value) {
  if (value <= 0 || value >= 90)
    throw std::invalid_argument("Angular limit of " + Text(value) +
                                " is out of the required range of 0..90, exclusive");
}

// Zero is accepted. This check and the two after it throw std::runtime_error, while those for
// name, position, angle and attribute key throw std::invalid_argument, so a caller catching only
// one type misses the others.
void ValidateDepthValue(double value) {
  if (value < 0)
    throw std::runtime_error("Cannot configure a negative depth value (" + Text(value) + ")");
}

void ValidateSlantRangeValue(double value) {
  if (value < 0)
    throw std::runtime_error("Cannot configure a negative value for slant range (" + Text(value) +
                             ")");
}

void ValidateWatchCircleValue(double value) {
  if (value < 0)
    throw std::runtime_error("Cannot configure a negative value for watch circle (" + Text(value) +
                             ")");
}

// Compares without regard to case, so "Depth" and "DEPTH" are refused like "depth".
void ValidateAttributeKeyValue(const std::string &key) {
  for (const std::string *tag : standardTags)
    if (boost::algorithm::iequals(key, *tag))
      throw std::invalid_argument("Cannot used reserved word " + key + " for attribute key");
}

void ValidateName(const std::string &name) {
  if (name.empty())
    throw std::invalid_argument("Cannot configure a empty name");
}

// Attributes are stored under the lower-case key, so setting "Owner" and then "OWNER" leaves one
// entry with the second value.
std::string LowerCase(const std::string &key) {
  return boost::algorithm::to_lower_copy(key);
}

// Writes text as one token of the text form: in double quotes when it holds a control
// character, white space or a byte with the high bit set, with C-style escapes.
void Escape(std::ostream &out, const std::string &text) {
  const bool enclose = std::any_of(text.begin(), text.end(), [](char c) {
    // The character functions are undefined for negative values other than EOF, which a plain char
    // with the high bit set may give, hence the conversion.
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || std::iscntrl(byte) || std::isspace(byte);
  });
  if (enclose)
    out << '"';
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
    case '\t':
      out << "\\t";
      break;
    case '\n':
      out << "\\n";
      break;
    case '\v':
      out << "\\v";
      break;
    case '\f':
      out << "\\f";
      break;
    case '\r':
      out << "\\r";
      break;
    case '"':
      // A quote needs an escape only inside quotes: a"b is written unchanged, but a"b c becomes
      // "a\"b c". A backslash is doubled in both cases.
      out << (enclose ? "\\\"" : "\"");
      break;
    case '\\':
      out << "\\\\";
      break;
    default:
      // Bytes of 0x80 and above are written as they are, so UTF-8 text stays readable inside the
      // quotes.
      if (byte < 0x80 && std::iscntrl(byte))
        out << "\\x" << HexText(byte, 2);
      else
        out << c;
    }
  }
  if (enclose)
    out << '"';
}

} // namespace

thread_local bool SubseaStation::deferValidation = false;

SubseaStation::SubseaStation() = default;

// Neither this constructor nor the next validates: an empty name or a latitude of 95 is stored,
// and ValidateAll reports it.
SubseaStation::SubseaStation(const std::string &name) : name(name) {}

SubseaStation::SubseaStation(const std::string &name, double latitude, double longitude)
    : name(name), latitude(latitude), longitude(longitude) {}

// Gives the new station its own optional values. Copying the pointers would share them, and since
// SetOptional writes through an existing pointer, setting the depth of one station would then
// change the other.
SubseaStation::SubseaStation(const SubseaStation &other)
    : name(other.name), latitude(other.latitude), longitude(other.longitude),
      attributes(other.attributes) {
  auto copy = [](const OptionalValue &value) {
    return value ? boost::make_shared<double>(*value) : OptionalValue();
  };
  depth = copy(other.depth);
  angularLimit = copy(other.angularLimit);
  slantRangeLimit = copy(other.slantRangeLimit);
  watchCircle = copy(other.watchCircle);
}

// Builds the full copy first and then swaps it in, so a failed allocation leaves this station as
// it was. A new member has to be added here and in the copy constructor.
SubseaStation &SubseaStation::operator=(const SubseaStation &other) {
  if (this != &other) {
    SubseaStation copy(other);
    std::swap(name, copy.name);
    latitude = copy.latitude;
    longitude = copy.longitude;
    depth.swap(copy.depth);
    angularLimit.swap(copy.angularLimit);
    slantRangeLimit.swap(copy.slantRangeLimit);
    watchCircle.swap(copy.watchCircle);
    attributes.swap(copy.attributes);
  }
  return *this;
}

void SubseaStation::SetName(const std::string &value) {
  ValidateName(value);
  name = value;
}

void SubseaStation::SetLatitude(double value) {
  ValidateLatitudeValue(value);
  latitude = value;
}

void SubseaStation::SetLongitude(double value) {
  ValidateLongitudeValue(value);
  longitude = value;
}

// The result is marked valid whatever the coordinates are, as that constructor checks no ranges.
Geodetic::Location SubseaStation::GetLocation() const {
  return Geodetic::Location(latitude, longitude);
}

// Both coordinates are checked before either is stored, so a bad longitude cannot leave a new
// latitude beside the old longitude.
void SubseaStation::SetLocation(const Geodetic::Location &location) {
  if (!location.valid)
    throw std::invalid_argument("Cannot set an invalid geodetic location");
  ValidateLatitudeValue(location.latitude);
  ValidateLongitudeValue(location.longitude);
  latitude = location.latitude;
  longitude = location.longitude;
}

// Overwrites in place when a value exists, which is correct only while no other station holds the
// same pointer.
void SubseaStation::SetOptional(OptionalValue &target, double value) {
  if (target)
    *target = value;
  else
    target = boost::make_shared<double>(value);
}

double SubseaStation::GetDepth() const {
  if (!depth)
    throw std::runtime_error("Depth was not set");
  return *depth;
}

// For callers that treat a missing depth as normal: returns false and leaves the argument
// untouched, where the other form throws. The angular, slant range and watch circle getters come
// in the same pairs.
bool SubseaStation::GetDepth(double &value) const {
  if (depth)
    value = *depth;
  return bool(depth);
}

// A rejected value leaves the previous depth in place, as the check runs first; the other optional
// setters do the same.
void SubseaStation::SetDepth(double value) {
  ValidateDepthValue(value);
  SetOptional(depth, value);
}

double SubseaStation::GetAngularLimit() const {
  if (!angularLimit)
    throw std::runtime_error("Angular limit was not set");
  return *angularLimit;
}

bool SubseaStation::GetAngularLimit(double &value) const {
  if (angularLimit)
    value = *angularLimit;
  return bool(angularLimit);
}

void SubseaStation::SetAngularLimit(double value) {
  ValidateAngularRangeValue(value);
  SetOptional(angularLimit, value);
}

double SubseaStation::GetSlantRangeLimit() const {
  if (!slantRangeLimit)
    throw std::runtime_error("Slant range limit was not set");
  return *slantRangeLimit;
}

bool SubseaStation::GetSlantRangeLimit(double &value) const {
  if (slantRangeLimit)
    value = *slantRangeLimit;
  return bool(slantRangeLimit);
}

void SubseaStation::SetSlantRangeLimit(double value) {
  ValidateSlantRangeValue(value);
  SetOptional(slantRangeLimit, value);
}

double SubseaStation::GetWatchCircle() const {
  if (!watchCircle)
    throw std::runtime_error("Watch circle was not set");
  return *watchCircle;
}

bool SubseaStation::GetWatchCircle(double &value) const {
  if (watchCircle)
    value = *watchCircle;
  return bool(watchCircle);
}

// Zero is a limit in force, not a way to switch it off: CheckLimits then objects to a surface
// distance above 0.
void SubseaStation::SetWatchCircle(double value) {
  ValidateWatchCircleValue(value);
  SetOptional(watchCircle, value);
}

void SubseaStation::SetAttribute(const std::string &key, const std::string &value) {
  ValidateAttributeKeyValue(key);
  attributes[LowerCase(key)] = value;
}

// Throws for a reserved key as well as for a missing one.
std::string SubseaStation::GetAttribute(const std::string &key) const {
  ValidateAttributeKeyValue(key);
  const auto found = attributes.find(LowerCase(key));
  if (found == attributes.end())
    throw std::invalid_argument("Attribute '" + key + "' was not found");
  return found->second;
}

// Does not refuse reserved keys. When nothing is found it returns false and leaves the argument
// unchanged.
bool SubseaStation::GetAttribute(const std::string &key, std::string &value) const {
  const auto found = attributes.find(LowerCase(key));
  if (found == attributes.end())
    return false;
  value = found->second;
  return true;
}

// A reserved key such as "depth" throws here instead of giving false.
bool SubseaStation::HasAttribute(const std::string &key) const {
  ValidateAttributeKeyValue(key);
  return attributes.count(LowerCase(key)) != 0;
}

void SubseaStation::ClearAttribute(const std::string &key) {
  attributes.erase(key);
}

// Stops at the first failure. Optional values are checked only when set, so a station with just a
// name and a position can pass.
void SubseaStation::ValidateAll() const {
  ValidateName(name);
  ValidateLatitudeValue(latitude);
  ValidateLongitudeValue(longitude);
  if (angularLimit)
    ValidateAngularRangeValue(*angularLimit);
  if (depth)
    ValidateDepthValue(*depth);
  if (slantRangeLimit)
    ValidateSlantRangeValue(*slantRangeLimit);
  if (watchCircle)
    ValidateWatchCircleValue(*watchCircle);
  for (const auto &attribute : attributes)
    ValidateAttributeKeyValue(attribute.first);
}

// Without a depth nothing is checked, the watch circle included, and the result is true. Otherwise
// the first limit exceeded decides the message, in the order watch circle, slant range, angle; a
// value equal to its limit passes.
bool SubseaStation::CheckLimits(const Geodetic::Location &position, bool throwOnViolation) const {
  if (!depth || (!angularLimit && !slantRangeLimit && !watchCircle))
    return true;
  const double surface =
      Geodetic::CalculateBearingAndDistance(GetLocation(), position).distance * 1000;
  // At depth 1000 and surface distance 500 the slant is about 1118.03 m and the angle about 26.57
  // degrees, so a slant limit of 1100 is violated while an angular limit of 30 is not.
  const double slant = std::sqrt(*depth * *depth + surface * surface);
  const double angle = ComputeAngleFromSurfaceDistance(surface);

  std::string violation;
  if (watchCircle && surface > *watchCircle)
    violation = "Surface distance from station is " + Text(surface) +
                " m, but watch circle is configured to " + Text(*watchCircle) + " m";
  else if (slantRangeLimit && slant > *slantRangeLimit)
    violation = "Slant distance to station is " + Text(slant) + " m, but limit is configured to " +
                Text(*slantRangeLimit) + " m";
  else if (angularLimit && angle > *angularLimit)
    violation = "Angle to station is " + Text(angle) + " degrees based on " + Text(surface) +
                " m surface distance, but limit is set to " + Text(*angularLimit) + " degrees";
  if (violation.empty())
    return true;
  if (throwOnViolation)
    throw std::runtime_error(violation);
  return false;
}

// Derives the largest surface distance that the slant and angular limits allow; the configured
// watch circle plays no part. With depth 1000, slant limit 1250 gives 750 and angular limit 45
// gives 1000, so the result is 750. It is 0 when neither limit can be used.
double SubseaStation::ComputeWatchCircle() const {
  if (!depth)
    return 0;
  const double d = *depth;
  // The flags tell an unused limit from a computed radius; otherwise the initial 0 of an unused
  // one would win the minimum.
  bool haveSlant = false;
  bool haveAngular = false;
  double bySlant = 0;
  double byAngle = 0;
  // The strict comparison keeps the number under the root positive; a slant limit not above the
  // depth takes no part.
  if (slantRangeLimit && d < *slantRangeLimit) {
    haveSlant = true;
    bySlant = std::sqrt(*slantRangeLimit * *slantRangeLimit - d * d);
  }
  // A depth of 0 is left out because it would give radius 0 and override the slant result. The
  // bounds on the angle keep the cosine above zero.
  if (angularLimit && d > 0 && *angularLimit > 0 && *angularLimit < 90) {
    haveAngular = true;
    const double hypotenuse = d / std::cos(*angularLimit * pi / 180);
    byAngle = std::sqrt(hypotenuse * hypotenuse - d * d);
  }
  if (haveSlant && haveAngular)
    return std::min(bySlant, byAngle);
  if (haveSlant)
    return bySlant;
  return haveAngular ? byAngle : 0;
}

// Equal distance and depth give 45 degrees. atan2 needs no division, so a depth of 0 works too: a
// positive distance then gives 90.
double SubseaStation::ComputeAngleFromSurfaceDistance(double metres) const {
  if (metres < 0)
    throw std::invalid_argument("Cannot compute angle with surface distance = " + Text(metres));
  if (!depth)
    throw std::runtime_error(
        "Cannot compute angle from surface distance when no depth is configured");
  return std::atan2(metres, *depth) * 180 / pi;
}

double SubseaStation::ComputeAngleFromSlantDistance(double metres) const {
  if (metres < 0)
    throw std::invalid_argument("Cannot compute angle with slant distance = " + Text(metres));
  if (!depth)
    throw std::runtime_error(
        "Cannot compute angle from slant distance when no depth is configured");
  // Returns early because the next step divides by the distance.
  if (metres == 0)
    return 90;
  // Depth 1000 and slant 2000 give acos(0.5) = 60 degrees. A slant shorter than the depth would
  // put the ratio above 1, where acos has no result, so it is capped and the angle becomes 0.
  return std::acos(std::min(std::fabs(*depth / metres), 1.0)) * 180 / pi;
}

std::string SubseaStation::ToString() const {
  std::ostringstream out;
  out << *this;
  return out.str();
}

// Optional values that are not set are left out. Those present use the precision of the caller's
// stream: at the default of 6 digits a depth of 1234.567 appears as 1234.57.
std::ostream &operator<<(std::ostream &out, const SubseaStation &station) {
  out << nameTag << "=";
  Escape(out, station.name);
  out << " " << latitudeTag << "=" << TenDigits(station.latitude) << " " << longitudeTag << "="
      << TenDigits(station.longitude);
  // Pairs each tag with the member it labels and fixes the output order. The entries point at the
  // station's own pointers, hence the double dereference below.
  const std::pair<const std::string *, const SubseaStation::OptionalValue *> optionals[] = {
      {&depthTag, &station.depth},
      {&angularLimitTag, &station.angularLimit},
      {&slantRangeTag, &station.slantRangeLimit},
      {&watchCircleTag, &station.watchCircle}};
  for (const auto &optional : optionals)
    if (*optional.second)
      out << " " << *optional.first << "=" << **optional.second;
  for (const auto &attribute : station.attributes) {
    out << " ";
    Escape(out, attribute.first);
    out << "=";
    Escape(out, attribute.second);
  }
  return out;
}

// Gives 16 significant digits in exponent form, such as 1.000500000000000e+03 for 1000.5, far more
// than the text form shows.
std::string SubseaStation::DoubleToStr(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15e", value);
  return buffer;
}

// The whole text must be a number: an empty string or a trailing space throws
// boost::bad_lexical_cast.
double SubseaStation::StrToDouble(const std::string &text) {
  return boost::lexical_cast<double>(text);
}

// An empty string stands for a value that is not set, and OptionalFromText reads it back that way.
std::string SubseaStation::OptionalToText(const OptionalValue &value) {
  return value ? DoubleToStr(*value) : std::string();
}

// Resets first, so empty or unreadable text also clears a value held before. The range is not
// checked here.
void SubseaStation::OptionalFromText(const std::string &text, OptionalValue &value) {
  value.reset();
  if (text.empty())
    return;
  try {
    value = boost::make_shared<double>(StrToDouble(text));
  } catch (const boost::bad_lexical_cast &) {
    // A value that does not read is taken as not set.
  }
}

// Writes a station to XML, prints it and loads it into a second one; a failure in the archive
// surfaces as an exception.
void SubseaStation::RunTests() {
  SubseaStation station("stn1", 80, 170);
  std::ostringstream text;
  {
    // The archive writes its closing tags when destroyed, so this block must end before the text
    // is read.
    boost::archive::xml_oarchive archive(text);
    archive << boost::serialization::make_nvp("rootlevel", station);
  }
  std::cout << "stream out:" << text.str() << std::endl;
  SubseaStation loaded;
  std::istringstream in(text.str());
  boost::archive::xml_iarchive archive(in);
  // The name has to match the one used for writing, because the XML archive compares tags on
  // loading.
  archive >> boost::serialization::make_nvp("rootlevel", loaded);
}

} // namespace TarvoFramework
} // namespace Brinewright
