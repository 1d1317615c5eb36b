/*
 * Maps the items of a GPS fix onto named, typed event properties and back. Setters fill an
 * EventPropertyValue and store it under the item's tag; getters look the tag up again and read the
 * same type. Time, position and course each spread over several tags, and such a group counts as
 * present only when every one of its tags is there. Describe relies on these presence tests to
 * decide what to print, since a plain getter throws on an absent property.
 */
#include "Tidings/events/GPSSampleEvent.h"

#include "Tidings/events/UtcText.h"

namespace Brinewright {
namespace Tidings {

// These strings are the names under which the items are stored and found. If one changes, an event
// that still carries the old name looks as if the item were absent.
const std::string GPSSampleEvent::timeTagSeconds = "GPS-TimeSec";
const std::string GPSSampleEvent::timeTagMicroseconds = "GPS-TimeUSec";
const std::string GPSSampleEvent::latitudeTag = "GPS-Latitude";
const std::string GPSSampleEvent::longitudeTag = "GPS-Longitude";
const std::string GPSSampleEvent::numSatellitesTag = "GPS-NumSatellites";
const std::string GPSSampleEvent::degreesTrueTag = "GPS-DegreesTrue";
const std::string GPSSampleEvent::degreesMagneticTag = "GPS-DegreesMagnetic";
const std::string GPSSampleEvent::speedKnotsTag = "GPS-SpeedKnots";
const std::string GPSSampleEvent::speedKmhTag = "GPS-SpeedKmh";
const std::string GPSSampleEvent::sentencesTag = "GPS-NMEASentences";
const std::string GPSSampleEvent::rmsAccuracyTag = "GPS-RMSAccuracy";
const std::string GPSSampleEvent::elevationTag = "GPS-Elevation";
const std::string GPSSampleEvent::magneticDeclinationTag = "GPS-MagneticDeclination";
const std::string GPSSampleEvent::simulatedTag = "GPS-Simulated";
const std::string GPSSampleEvent::sourceNameTag = "GPS-SourceName";

boost::shared_ptr<IEventBase> GPSSampleEvent::Duplicate() const {
  return FreshCopyOf(*this);
}

// The floating-point setters all come through here, so their items share one stored type, the one
// GetDoubleFloat reads back.
void GPSSampleEvent::SetDouble(const std::string &tag, double value) {
  EventPropertyValue property(objectBroker);
  property.SetDoubleFloat(value);
  SetProperty(tag, property);
}

// Because value is written only on success, a caller can preset it with a fallback and ignore the
// result.
bool GPSSampleEvent::GetOptionalDouble(const std::string &tag, double &value) const {
  if (!ContainsProperty(tag))
    return false;
  value = GetProperty(tag).GetDoubleFloat();
  return true;
}

// ---- Time -------------------------------------------------------------------

void GPSSampleEvent::SetTime(const timeval &time) {
  // One property object serves both halves: it holds the seconds when stored first and is then
  // refilled with the microseconds. Each SetUInt32 must therefore stay directly before its own
  // SetProperty. A time of 10.25 seconds is stored as 10 and 250000.
  EventPropertyValue property(objectBroker);
  property.SetUInt32(static_cast<unsigned int>(time.tv_sec));
  SetProperty(timeTagSeconds, property);
  property.SetUInt32(static_cast<unsigned int>(time.tv_usec));
  SetProperty(timeTagMicroseconds, property);
}

timeval GPSSampleEvent::GetTime() const {
  timeval time{};
  time.tv_sec = GetProperty(timeTagSeconds).GetUInt32();
  time.tv_usec = GetProperty(timeTagMicroseconds).GetUInt32();
  return time;
}

bool GPSSampleEvent::GetTime(timeval &time) const {
  // Testing both halves first keeps the throwing overload below from meeting a missing one.
  if (!HasTime())
    return false;
  time = GetTime();
  return true;
}

// Seconds without microseconds are no time, because GetTime needs both.
bool GPSSampleEvent::HasTime() const {
  return ContainsProperty(timeTagSeconds) && ContainsProperty(timeTagMicroseconds);
}

// Removes whichever halves exist, so it also empties a partly filled group and does nothing on an
// event without a time.
void GPSSampleEvent::ClearTime() {
  ClearPropertyIfPresent(timeTagSeconds);
  ClearPropertyIfPresent(timeTagMicroseconds);
}

// ---- Position ---------------------------------------------------------------

void GPSSampleEvent::SetGPS(double latitude, double longitude, unsigned int numSatellites) {
  // The three items are stored together, because HasGPS accepts the position only when all are
  // present. The values go in as given, without a range check.
  SetDouble(latitudeTag, latitude);
  SetDouble(longitudeTag, longitude);
  EventPropertyValue property(objectBroker);
  property.SetUInt32(numSatellites);
  SetProperty(numSatellitesTag, property);
}

double GPSSampleEvent::GetLatitude() const {
  return GetProperty(latitudeTag).GetDoubleFloat();
}
double GPSSampleEvent::GetLongitude() const {
  return GetProperty(longitudeTag).GetDoubleFloat();
}
unsigned int GPSSampleEvent::GetNumSatellites() const {
  return GetProperty(numSatellitesTag).GetUInt32();
}

// Throws when a coordinate is absent. If only the longitude is missing, latitude has already been
// overwritten by then, so test HasGPS first when the old values matter.
void GPSSampleEvent::GetGPS(double &latitude, double &longitude) const {
  latitude = GetLatitude();
  longitude = GetLongitude();
}

// Coordinates without a satellite count are not a position here, although GetGPS could still read
// them.
bool GPSSampleEvent::HasGPS() const {
  return ContainsProperty(latitudeTag) && ContainsProperty(longitudeTag) &&
         ContainsProperty(numSatellitesTag);
}

void GPSSampleEvent::ClearGPS() {
  ClearPropertyIfPresent(latitudeTag);
  ClearPropertyIfPresent(longitudeTag);
  ClearPropertyIfPresent(numSatellitesTag);
}

// ---- Course -----------------------------------------------------------------

void GPSSampleEvent::SetCourse(double degreesTrue, double degreesMagnetic, double speedKnots,
                               double speedKmh) {
  // The four figures are stored independently: nothing here derives km/h from knots or the
  // magnetic direction from the true one, so the caller must supply values that agree.
  SetDouble(degreesTrueTag, degreesTrue);
  SetDouble(degreesMagneticTag, degreesMagnetic);
  SetDouble(speedKnotsTag, speedKnots);
  SetDouble(speedKmhTag, speedKmh);
}

// Reads the items in order and throws at the first missing one, after the earlier outputs have
// been changed. HasCourse tells beforehand whether all four can be read.
void GPSSampleEvent::GetCourse(double &degreesTrue, double &degreesMagnetic, double &speedKnots,
                               double &speedKmh) const {
  degreesTrue = GetProperty(degreesTrueTag).GetDoubleFloat();
  degreesMagnetic = GetProperty(degreesMagneticTag).GetDoubleFloat();
  speedKnots = GetProperty(speedKnotsTag).GetDoubleFloat();
  speedKmh = GetProperty(speedKmhTag).GetDoubleFloat();
}

// With only three of the four items present there is no course, and Describe then prints none of
// them.
bool GPSSampleEvent::HasCourse() const {
  return ContainsProperty(degreesTrueTag) && ContainsProperty(degreesMagneticTag) &&
         ContainsProperty(speedKnotsTag) && ContainsProperty(speedKmhTag);
}

void GPSSampleEvent::ClearCourse() {
  ClearPropertyIfPresent(degreesTrueTag);
  ClearPropertyIfPresent(degreesMagneticTag);
  ClearPropertyIfPresent(speedKnotsTag);
  ClearPropertyIfPresent(speedKmhTag);
}

// ---- Sentences --------------------------------------------------------------

void GPSSampleEvent::SetSentences(const std::vector<std::string> &sentences) {
  EventPropertyValue property(objectBroker);
  property.SetStringVector(sentences);
  SetProperty(sentencesTag, property);
}

void GPSSampleEvent::GetSentences(std::vector<std::string> &sentences) const {
  sentences.clear();
  // Copies the strings out of the vector that GetStringVector points to, so the caller may change
  // its own list freely.
  sentences = *GetProperty(sentencesTag).GetStringVector();
}

bool GPSSampleEvent::HasSentences() const {
  return ContainsProperty(sentencesTag);
}
void GPSSampleEvent::ClearSentences() {
  ClearPropertyIfPresent(sentencesTag);
}

// ---- Single items -----------------------------------------------------------

void GPSSampleEvent::SetRMSAccuracy(double value) {
  SetDouble(rmsAccuracyTag, value);
}
double GPSSampleEvent::GetRMSAccuracy() const {
  return GetProperty(rmsAccuracyTag).GetDoubleFloat();
}
bool GPSSampleEvent::GetRMSAccuracy(double &value) const {
  return GetOptionalDouble(rmsAccuracyTag, value);
}
bool GPSSampleEvent::HasRMSAccuracy() const {
  return ContainsProperty(rmsAccuracyTag);
}
void GPSSampleEvent::ClearRMSAccuracy() {
  ClearPropertyIfPresent(rmsAccuracyTag);
}

void GPSSampleEvent::SetElevation(double value) {
  SetDouble(elevationTag, value);
}
double GPSSampleEvent::GetElevation() const {
  return GetProperty(elevationTag).GetDoubleFloat();
}
bool GPSSampleEvent::GetElevation(double &value) const {
  return GetOptionalDouble(elevationTag, value);
}
bool GPSSampleEvent::HasElevation() const {
  return ContainsProperty(elevationTag);
}
void GPSSampleEvent::ClearElevation() {
  ClearPropertyIfPresent(elevationTag);
}

void GPSSampleEvent::SetMagneticDeclination(double value) {
  SetDouble(magneticDeclinationTag, value);
}
double GPSSampleEvent::GetMagneticDeclination() const {
  return GetProperty(magneticDeclinationTag).GetDoubleFloat();
}
bool GPSSampleEvent::GetMagneticDeclination(double &value) const {
  return GetOptionalDouble(magneticDeclinationTag, value);
}
bool GPSSampleEvent::HasMagneticDeclination() const {
  return ContainsProperty(magneticDeclinationTag);
}
void GPSSampleEvent::ClearMagneticDeclination() {
  ClearPropertyIfPresent(magneticDeclinationTag);
}

void GPSSampleEvent::SetSimulated(bool simulated) {
  EventPropertyValue property(objectBroker);
  property.SetBoolean(simulated);
  SetProperty(simulatedTag, property);
}

bool GPSSampleEvent::GetSimulated() const {
  // The presence test must come first: && then stops before a lookup that would throw. An event
  // marked false and one never marked give the same answer.
  return ContainsProperty(simulatedTag) && GetProperty(simulatedTag).GetBoolean();
}

void GPSSampleEvent::SetSourceName(const std::string &name) {
  EventPropertyValue property(objectBroker);
  property.SetString(name);
  SetProperty(sourceNameTag, property);
}

std::string GPSSampleEvent::GetSourceName() const {
  // A stored empty name cannot be told from an absent one through this getter.
  return ContainsProperty(sourceNameTag) ? GetProperty(sourceNameTag).GetString() : "";
}

// ---- Description ------------------------------------------------------------

std::ostream &GPSSampleEvent::Describe(std::ostream &stream) const {
  // The base description comes first, then each item or group that is complete; incomplete groups
  // are skipped. The source name is not added here.
  TelemetryEventBase::Describe(stream);
  if (HasTime()) {
    const timeval time = GetTime();
    // The raw seconds are printed first, then the same instant as UTC text, which also receives
    // the microseconds.
    stream << " time=" << time.tv_sec << " (";
    WriteUtcTime(stream, time);
    stream << " UTC)";
  }
  if (HasGPS()) {
    // In the stream's default notation, precision counts significant digits, not decimals.
    // Latitude gets 9 and longitude 10 because longitude can have one more digit before the point:
    // 52.123456789 prints as 52.1234568 and 104.123456789 as 104.1234568, both with seven
    // decimals.
    stream.precision(9);
    stream << " latitude=" << GetLatitude();
    stream.precision(10);
    stream << " longitude=" << GetLongitude() << " satellites=" << GetNumSatellites();
  }
  if (HasElevation()) {
    // Five significant digits, so 1234.56 prints as 1234.6. It is set again for the accuracy
    // below, since either item can be present without the other.
    stream.precision(5);
    stream << " elevation=" << GetElevation();
  }
  if (HasRMSAccuracy()) {
    stream.precision(5);
    stream << " rmsAccuracy=" << GetRMSAccuracy();
  }
  if (HasCourse()) {
    double degreesTrue = 0, degreesMagnetic = 0, speedKnots = 0, speedKmh = 0;
    GetCourse(degreesTrue, degreesMagnetic, speedKnots, speedKmh);
    // Four significant digits for directions and speeds alike: 271.46 prints as 271.5.
    stream.precision(4);
    stream << " degreesTrue=" << degreesTrue << " degreesMagnetic=" << degreesMagnetic
           << " speedKnots=" << speedKnots << " speedKmh=" << speedKmh;
  }
  // Written with whatever precision the stream has by now.
  if (HasMagneticDeclination())
    stream << " magneticDeclination=" << GetMagneticDeclination();
  if (HasSentences()) {
    std::vector<std::string> sentences;
    GetSentences(sentences);
    // The count comes before the list, so an empty list still shows up, as "sentences (0) = { }".
    stream << " sentences (" << sentences.size() << ") = {";
    for (const auto &sentence : sentences)
      stream << " '" << sentence << "'";
    stream << " }";
  }
  if (GetSimulated())
    stream << " SIMULATED";
  return stream;
}

} // namespace Tidings
} // namespace Brinewright
