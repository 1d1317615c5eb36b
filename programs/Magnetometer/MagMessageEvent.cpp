/*
 * Keeps each magnetometer reading as a property of the event, stored under a text label and read
 * back by the same label. The public setters hand label and value to one of four typed helpers,
 * which wrap the value in an EventPropertyValue and put it into the property set inherited from
 * the base. No reading has a member variable of its own, so presence tests, getters, clearing and
 * description all depend on that set. SetMagnetometerData fills eight items from one record, and
 * Describe prints those that are present.
 */
#include "MagMessageEvent.h"

#include "MagnetometerData.h"

#include <ostream>

namespace Brinewright {
namespace Tidings {

// The texts are the keys of the property set as well as labels, so a change here renames the
// property for whoever looks it up by text. They are built at program start; a static initialiser
// in another source file must not count on them being ready.
const std::string MagMessageEvent::filteredMagFieldTag = "Filtered Mag Field (nT)";
const std::string MagMessageEvent::dateTag = "Date YY.JJJ";
const std::string MagMessageEvent::timeTag = "Time HH:MM:SS.s";
const std::string MagMessageEvent::magFieldTag = "Mag Field (nT)";
const std::string MagMessageEvent::signalStrengthTag = "Signal Strength";
const std::string MagMessageEvent::depthTag = "Depth (m)";
const std::string MagMessageEvent::leakTag = "Leak";
const std::string MagMessageEvent::measurementTimeTag = "Measurement Time (ms)";
const std::string MagMessageEvent::signalQualityTag = "Signal Quality";

// Lets a holder of an IEventBase pointer copy the event without knowing its concrete type.
boost::shared_ptr<IEventBase> MagMessageEvent::Duplicate() const {
  return FreshCopyOf(*this);
}

// The setters run unconditionally: the record is not asked whether a reading is missing, and all
// eight items count as present afterwards, even those whose value is zero or an empty text.
void MagMessageEvent::SetMagnetometerData(const MagnetometerData &record) {
  SetDate(record.getRawDate());
  SetTime(record.getRawTime());
  SetMagField(record.getRawMagField());
  SetSignalStrength(record.getRawSignalStrength());
  SetDepth(record.getRawDepth());
  SetLeak(record.getRawLeak());
  SetMeasurementTime(record.getRawMeasurementTime());
  SetSignalQuality(record.getRawSignalQuality());
}

// The type chosen here must match the one the item's getter asks for: a label written through this
// helper is read with GetSingleFloat. Changing an item's type means changing its setter and getter
// together.
void MagMessageEvent::SetSingleFloat(const std::string &tag, float value) {
  EventPropertyValue property(objectBroker);
  property.SetSingleFloat(value);
  SetProperty(tag, property);
}

void MagMessageEvent::SetString(const std::string &tag, const std::string &value) {
  EventPropertyValue property(objectBroker);
  property.SetString(value);
  SetProperty(tag, property);
}

void MagMessageEvent::SetUInt8(const std::string &tag, std::uint8_t value) {
  EventPropertyValue property(objectBroker);
  property.SetUInt8(value);
  SetProperty(tag, property);
}

void MagMessageEvent::SetUInt16(const std::string &tag, std::uint16_t value) {
  EventPropertyValue property(objectBroker);
  property.SetUInt16(value);
  SetProperty(tag, property);
}

// ---- Filtered field -----------------------------------------------------------

void MagMessageEvent::ClearFilteredMagField() {
  // SetMagnetometerData does not touch this item, so an event that is filled again keeps its old
  // filtered value until it is cleared here or set anew.
  ClearPropertyIfPresent(filteredMagFieldTag);
}
float MagMessageEvent::GetFilteredMagField() const {
  return GetProperty(filteredMagFieldTag).GetSingleFloat();
}
bool MagMessageEvent::HasFilteredMagField() const {
  return ContainsProperty(filteredMagFieldTag);
}
// The presence test must come first, because the getter without argument throws for an absent
// item. The call below picks that overload, so there is no recursion. The other items follow the
// same pattern.
bool MagMessageEvent::GetFilteredMagField(float &value) const {
  if (!HasFilteredMagField())
    return false;
  value = GetFilteredMagField();
  return true;
}
void MagMessageEvent::SetFilteredMagField(float value) {
  SetSingleFloat(filteredMagFieldTag, value);
}

// ---- Date ---------------------------------------------------------------------

void MagMessageEvent::ClearDate() {
  ClearPropertyIfPresent(dateTag);
}
// Returns a copy, which stays valid when the property is later changed or cleared.
std::string MagMessageEvent::GetDate() const {
  return GetProperty(dateTag).GetString();
}
bool MagMessageEvent::HasDate() const {
  return ContainsProperty(dateTag);
}
bool MagMessageEvent::GetDate(std::string &value) const {
  if (!HasDate())
    return false;
  value = GetDate();
  return true;
}
// The text is stored as given, without parsing. The caller keeps to the form named in the label,
// two-digit year and day of the year: 15 March 2021 is day 31 + 28 + 15 = 74, so "21.074".
void MagMessageEvent::SetDate(const std::string &value) {
  SetString(dateTag, value);
}

// ---- Time ---------------------------------------------------------------------

void MagMessageEvent::ClearTime() {
  ClearPropertyIfPresent(timeTag);
}
std::string MagMessageEvent::GetTime() const {
  return GetProperty(timeTag).GetString();
}
bool MagMessageEvent::HasTime() const {
  return ContainsProperty(timeTag);
}
bool MagMessageEvent::GetTime(std::string &value) const {
  if (!HasTime())
    return false;
  value = GetTime();
  return true;
}
// As with the date, the form named in the label is not checked here.
void MagMessageEvent::SetTime(const std::string &value) {
  SetString(timeTag, value);
}

// ---- Field --------------------------------------------------------------------

void MagMessageEvent::ClearMagField() {
  ClearPropertyIfPresent(magFieldTag);
}
float MagMessageEvent::GetMagField() const {
  return GetProperty(magFieldTag).GetSingleFloat();
}
bool MagMessageEvent::HasMagField() const {
  return ContainsProperty(magFieldTag);
}
bool MagMessageEvent::GetMagField(float &value) const {
  if (!HasMagField())
    return false;
  value = GetMagField();
  return true;
}
// Separate from the filtered field although both are in nT: the two have their own labels, and
// setting one leaves the other alone.
void MagMessageEvent::SetMagField(float value) {
  SetSingleFloat(magFieldTag, value);
}

// ---- Signal strength ----------------------------------------------------------

void MagMessageEvent::ClearSignalStrength() {
  ClearPropertyIfPresent(signalStrengthTag);
}
std::uint8_t MagMessageEvent::GetSignalStrength() const {
  return GetProperty(signalStrengthTag).GetUInt8();
}
bool MagMessageEvent::HasSignalStrength() const {
  return ContainsProperty(signalStrengthTag);
}
bool MagMessageEvent::GetSignalStrength(std::uint8_t &value) const {
  if (!HasSignalStrength())
    return false;
  value = GetSignalStrength();
  return true;
}
// A wider integer is narrowed silently at the call, so the caller must keep to 0 to 255; 300 would
// arrive as 300 - 256 = 44.
void MagMessageEvent::SetSignalStrength(std::uint8_t value) {
  SetUInt8(signalStrengthTag, value);
}

// ---- Depth --------------------------------------------------------------------

void MagMessageEvent::ClearDepth() {
  ClearPropertyIfPresent(depthTag);
}
float MagMessageEvent::GetDepth() const {
  return GetProperty(depthTag).GetSingleFloat();
}
bool MagMessageEvent::HasDepth() const {
  return ContainsProperty(depthTag);
}
bool MagMessageEvent::GetDepth(float &value) const {
  if (!HasDepth())
    return false;
  value = GetDepth();
  return true;
}
void MagMessageEvent::SetDepth(float value) {
  SetSingleFloat(depthTag, value);
}

// ---- Leak ---------------------------------------------------------------------

void MagMessageEvent::ClearLeak() {
  ClearPropertyIfPresent(leakTag);
}
std::uint8_t MagMessageEvent::GetLeak() const {
  return GetProperty(leakTag).GetUInt8();
}
// Tells a leak reading of 0 from no reading at all: after SetLeak(0) this is true, after ClearLeak
// it is false.
bool MagMessageEvent::HasLeak() const {
  return ContainsProperty(leakTag);
}
bool MagMessageEvent::GetLeak(std::uint8_t &value) const {
  if (!HasLeak())
    return false;
  value = GetLeak();
  return true;
}
void MagMessageEvent::SetLeak(std::uint8_t value) {
  SetUInt8(leakTag, value);
}

// ---- Measurement time ---------------------------------------------------------

void MagMessageEvent::ClearMeasurementTime() {
  ClearPropertyIfPresent(measurementTimeTag);
}
std::uint16_t MagMessageEvent::GetMeasurementTime() const {
  return GetProperty(measurementTimeTag).GetUInt16();
}
bool MagMessageEvent::HasMeasurementTime() const {
  return ContainsProperty(measurementTimeTag);
}
bool MagMessageEvent::GetMeasurementTime(std::uint16_t &value) const {
  if (!HasMeasurementTime())
    return false;
  value = GetMeasurementTime();
  return true;
}
// Sixteen bits of milliseconds reach 65535, a little over 65 seconds. A larger argument wraps:
// 70000 would be stored as 70000 - 65536 = 4464.
void MagMessageEvent::SetMeasurementTime(std::uint16_t value) {
  SetUInt16(measurementTimeTag, value);
}

// ---- Signal quality -----------------------------------------------------------

void MagMessageEvent::ClearSignalQuality() {
  ClearPropertyIfPresent(signalQualityTag);
}
std::uint8_t MagMessageEvent::GetSignalQuality() const {
  return GetProperty(signalQualityTag).GetUInt8();
}
bool MagMessageEvent::HasSignalQuality() const {
  return ContainsProperty(signalQualityTag);
}
bool MagMessageEvent::GetSignalQuality(std::uint8_t &value) const {
  if (!HasSignalQuality())
    return false;
  value = GetSignalQuality();
  return true;
}
void MagMessageEvent::SetSignalQuality(std::uint8_t value) {
  SetUInt8(signalQualityTag, value);
}

// ---- Description --------------------------------------------------------------

std::ostream &MagMessageEvent::Describe(std::ostream &stream) const {
  // The qualified name selects the base version; an unqualified call would enter this override
  // again without end.
  TelemetryEventBase::Describe(stream);
  // Each getter is called just after its presence test, since it would throw otherwise. Each piece
  // brings its own leading space, so absent items leave no gap: with a depth of 2.5 and a leak of
  // 0 alone, " Depth=2.5 Leak=0" is added.
  if (HasFilteredMagField())
    stream << " FilteredMagField=" << GetFilteredMagField();
  if (HasDate())
    stream << " Date=" << GetDate();
  if (HasTime())
    stream << " Time=" << GetTime();
  if (HasMagField())
    stream << " MagField=" << GetMagField();
  // The 8-bit items are numbers, not characters.
  if (HasSignalStrength())
    stream << " SignalStrength=" << static_cast<unsigned>(GetSignalStrength());
  if (HasDepth())
    stream << " Depth=" << GetDepth();
  if (HasLeak())
    stream << " Leak=" << static_cast<unsigned>(GetLeak());
  // No cast is needed here, as a 16-bit integer already prints as a number.
  if (HasMeasurementTime())
    stream << " MeasurementTime=" << GetMeasurementTime();
  if (HasSignalQuality())
    stream << " SignalQuality=" << static_cast<unsigned>(GetSignalQuality());
  return stream;
}

} // namespace Tidings
} // namespace Brinewright
