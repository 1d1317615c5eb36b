/*
 * Declares typed access to the parts of a GPS fix, which live as tagged properties in the event
 * base class, not in members of this class. A producer sets the items it knows; a consumer asks
 * the Has methods, or uses a getter that returns bool, before it relies on an item. Clearing a
 * group removes all of its properties, so it then counts as absent rather than zero.
 */
#pragma once

#include "Tidings/events/TelemetryEventBase.h"

#include <string>
#include <sys/time.h>
#include <vector>

namespace Brinewright {
namespace Tidings {

// One GPS fix. Every item is optional; time, position and course are set,
// tested and cleared as groups.
class GPSSampleEvent : public TelemetryEventBase {
public:
  // The tags are public, so code that knows only IEventBase can reach an item with GetProperty and
  // its tag.
  static const std::string timeTagSeconds;
  static const std::string timeTagMicroseconds;
  static const std::string latitudeTag;
  static const std::string longitudeTag;
  static const std::string numSatellitesTag;
  static const std::string degreesTrueTag;
  static const std::string degreesMagneticTag;
  static const std::string speedKnotsTag;
  static const std::string speedKmhTag;
  static const std::string sentencesTag;
  static const std::string rmsAccuracyTag;
  static const std::string elevationTag;
  static const std::string magneticDeclinationTag;
  static const std::string simulatedTag;
  static const std::string sourceNameTag;

  using TelemetryEventBase::TelemetryEventBase;
  GPSSampleEvent(const GPSSampleEvent &other) = default;

  using TelemetryEventBase::Describe;
  // The using declaration above keeps the inherited Describe overloads callable; this override
  // alone would hide them.
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  void SetTime(const timeval &time);
  // Throws PropertyNotFound unless both seconds and microseconds are present.
  timeval GetTime() const;
  // False, leaving time alone, when the event has no time.
  bool GetTime(timeval &time) const;
  bool HasTime() const;
  void ClearTime();

  void SetGPS(double latitude, double longitude, unsigned int numSatellites);
  double GetLatitude() const;
  double GetLongitude() const;
  unsigned int GetNumSatellites() const;
  void GetGPS(double &latitude, double &longitude) const;
  bool HasGPS() const;
  void ClearGPS();

  void SetCourse(double degreesTrue, double degreesMagnetic, double speedKnots, double speedKmh);
  void GetCourse(double &degreesTrue, double &degreesMagnetic, double &speedKnots,
                 double &speedKmh) const;
  bool HasCourse() const;
  void ClearCourse();

  void SetSentences(const std::vector<std::string> &sentences);
  // Empties sentences first; throws PropertyNotFound when the event has none.
  void GetSentences(std::vector<std::string> &sentences) const;
  bool HasSentences() const;
  void ClearSentences();

  void SetRMSAccuracy(double value);
  double GetRMSAccuracy() const;
  // Returns false and leaves value alone when the accuracy is absent, whereas the overload without
  // an argument throws. Elevation and magnetic declination follow the same pattern.
  bool GetRMSAccuracy(double &value) const;
  bool HasRMSAccuracy() const;
  void ClearRMSAccuracy();

  void SetElevation(double value);
  double GetElevation() const;
  bool GetElevation(double &value) const;
  bool HasElevation() const;
  void ClearElevation();

  void SetMagneticDeclination(double value);
  double GetMagneticDeclination() const;
  bool GetMagneticDeclination(double &value) const;
  bool HasMagneticDeclination() const;
  void ClearMagneticDeclination();

  void SetSimulated(bool simulated);
  // False when absent.
  bool GetSimulated() const;

  void SetSourceName(const std::string &name);
  // Empty when absent.
  std::string GetSourceName() const;

private:
  // Writes the kind of property that GetOptionalDouble reads, so the two must keep using the same
  // stored type.
  void SetDouble(const std::string &tag, double value);
  bool GetOptionalDouble(const std::string &tag, double &value) const;
};

} // namespace Tidings
} // namespace Brinewright
