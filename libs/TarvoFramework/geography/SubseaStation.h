#pragma once

#include "TarvoFramework/geography/Geodetic.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>
#include <boost/shared_ptr.hpp>

#include <iosfwd>
#include <map>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// A named station below the sea surface: position in degrees, depth in metres, optional
// limits on where a surface position may lie relative to it (watch circle and slant range
// in metres, angle from the vertical at the station in degrees) and free text attributes
// (keys in lower case; the words of the text form are reserved). A value type.
class SubseaStation {
public:
  using AttributesMap = std::map<std::string, std::string>;

  SubseaStation();
  explicit SubseaStation(const std::string &name);
  // Nothing is validated.
  SubseaStation(const std::string &name, double latitude, double longitude);
  // Copies get optional values of their own.
  SubseaStation(const SubseaStation &other);
  SubseaStation &operator=(const SubseaStation &other);

  const std::string &GetName() const { return name; }
  // std::invalid_argument for an empty name.
  void SetName(const std::string &name);

  double GetLatitude() const { return latitude; }
  double GetLongitude() const { return longitude; }
  void SetLatitude(double value);
  void SetLongitude(double value);
  Geodetic::Location GetLocation() const;
  // Both values change, or neither.
  void SetLocation(const Geodetic::Location &location);

  // Optional values: Get without an argument throws std::runtime_error when unset; Get with
  // an argument returns false and leaves it alone. Setters check the range first.
  bool HasDepth() const { return bool(depth); }
  double GetDepth() const;
  bool GetDepth(double &value) const;
  void SetDepth(double value);
  void ClearDepth() { depth.reset(); }

  bool HasAngularLimit() const { return bool(angularLimit); }
  double GetAngularLimit() const;
  bool GetAngularLimit(double &value) const;
  void SetAngularLimit(double value);
  void ClearAngularLimit() { angularLimit.reset(); }

  bool HasSlantRangeLimit() const { return bool(slantRangeLimit); }
  double GetSlantRangeLimit() const;
  bool GetSlantRangeLimit(double &value) const;
  void SetSlantRangeLimit(double value);
  void ClearSlantRangeLimit() { slantRangeLimit.reset(); }

  bool HasWatchCircle() const { return bool(watchCircle); }
  double GetWatchCircle() const;
  bool GetWatchCircle(double &value) const;
  void SetWatchCircle(double value);
  void ClearWatchCircle() { watchCircle.reset(); }

  // Keys are looked up in lower case; a reserved word as key throws std::invalid_argument
  // (except in the two-argument GetAttribute).
  void SetAttribute(const std::string &key, const std::string &value);
  std::string GetAttribute(const std::string &key) const;
  bool GetAttribute(const std::string &key, std::string &value) const;
  bool HasAttribute(const std::string &key) const;
  // Erases the entry of exactly this key.
  void ClearAttribute(const std::string &key);
  void ClearAttributes() { attributes.clear(); }
  const AttributesMap &GetAttributesMap() const { return attributes; }

  // Every range test, first failure thrown.
  void ValidateAll() const;
  // Whether the surface position satisfies the limits; a violation throws
  // std::runtime_error with throwOnViolation. Without a depth or without any limit: true.
  bool CheckLimits(const Geodetic::Location &position, bool throwOnViolation) const;
  // The largest horizontal distance (m) that the slant-range and angular limits allow.
  double ComputeWatchCircle() const;
  // Degrees from the vertical at the station.
  double ComputeAngleFromSurfaceDistance(double metres) const;
  double ComputeAngleFromSlantDistance(double metres) const;

  // "name=... latitude=... longitude=..." then the set limits and the attributes.
  std::string ToString() const;

  // %.15e.
  static std::string DoubleToStr(double value);
  // The whole text as one number; boost::bad_lexical_cast otherwise.
  static double StrToDouble(const std::string &text);

  // Writes station "stn1" to an XML archive, prints it and reads it back.
  static void RunTests();

private:
  friend class boost::serialization::access;
  friend class SubseaStationCollection;
  friend std::ostream &operator<<(std::ostream &out, const SubseaStation &station);

  // While one lives on a thread, loads on that thread leave validation to their caller.
  // Boost leaks an object loaded through a pointer whose load throws, so the collection
  // reads its stations this way and validates them afterwards.
  class DeferredValidation {
  public:
    DeferredValidation() { deferValidation = true; }
    ~DeferredValidation() { deferValidation = false; }
    DeferredValidation(const DeferredValidation &) = delete;
    DeferredValidation &operator=(const DeferredValidation &) = delete;
  };
  static thread_local bool deferValidation;

  using OptionalValue = boost::shared_ptr<double>;

  static std::string OptionalToText(const OptionalValue &value);
  static void OptionalFromText(const std::string &text, OptionalValue &value);
  static void SetOptional(OptionalValue &target, double value);

  template <class Archive> void save(Archive &archive, const unsigned int /*version*/) const {
    using boost::serialization::make_nvp;
    archive << BOOST_SERIALIZATION_NVP(name);
    archive << BOOST_SERIALIZATION_NVP(latitude);
    archive << BOOST_SERIALIZATION_NVP(longitude);
    std::string text = OptionalToText(depth);
    archive << make_nvp("depth", text);
    text = OptionalToText(angularLimit);
    archive << make_nvp("angularLimit", text);
    text = OptionalToText(slantRangeLimit);
    archive << make_nvp("slantRangeLimit", text);
    text = OptionalToText(watchCircle);
    archive << make_nvp("watchCircle", text);
    archive << BOOST_SERIALIZATION_NVP(attributes);
  }

  template <class Archive> void load(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive >> BOOST_SERIALIZATION_NVP(name);
    archive >> BOOST_SERIALIZATION_NVP(latitude);
    archive >> BOOST_SERIALIZATION_NVP(longitude);
    std::string text;
    archive >> make_nvp("depth", text);
    OptionalFromText(text, depth);
    archive >> make_nvp("angularLimit", text);
    OptionalFromText(text, angularLimit);
    archive >> make_nvp("slantRangeLimit", text);
    OptionalFromText(text, slantRangeLimit);
    archive >> make_nvp("watchCircle", text);
    OptionalFromText(text, watchCircle);
    archive >> BOOST_SERIALIZATION_NVP(attributes);
    if (!deferValidation)
      ValidateAll();
  }
  BOOST_SERIALIZATION_SPLIT_MEMBER()

  std::string name;
  double latitude = 0;
  double longitude = 0;
  OptionalValue depth;
  OptionalValue angularLimit;
  OptionalValue slantRangeLimit;
  OptionalValue watchCircle;
  AttributesMap attributes;
};

std::ostream &operator<<(std::ostream &out, const SubseaStation &station);

} // namespace TarvoFramework
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::TarvoFramework::SubseaStation, 1)
