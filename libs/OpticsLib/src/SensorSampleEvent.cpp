/*
 * Stores one sensor sample as named event properties: a column count under its own tag, and the
 * columns under "col" plus a number or key. The constructors write the count, so GetTotalColumns
 * has a value to read on a new event. The setters go through SetTagged, and the getters build the
 * same tag to read a value back. A column that InRange refuses, or an empty key, is ignored on
 * writing and reads as zero or an empty string.
 */
#include "OpticsLib/SensorSampleEvent.h"

#include <cerrno>
#include <cstdlib>
#include <ostream>

namespace Brinewright {
namespace EcoSensorLib {

using Tidings::EventPropertyValue;

const std::string SensorSampleEvent::TotalColumnsTag = "ECOSensorSampleTotalColumns";

namespace {

const std::string ColumnPrefix = "col";

// Whether the rest of a property name is a column number: a 16-bit number with an
// optional sign, as the sample columns are numbered.
bool IsColumnKey(const std::string &key) {
  if (key.empty())
    return false;
  // A sign is skipped but must be followed by a digit: "-7" passes, "+" alone does not.
  std::size_t digits = key[0] == '+' || key[0] == '-' ? 1 : 0;
  if (digits == key.size())
    return false;
  for (std::size_t i = digits; i < key.size(); ++i)
    if (key[i] < '0' || key[i] > '9')
      return false;
  // strtol reports overflow through errno and never clears it, so an old error would otherwise
  // reject a good key.
  errno = 0;
  const long value = std::strtol(key.c_str(), nullptr, 10);
  // The limits are the same on both sides of zero: "-65535" passes and "65536" fails.
  return errno == 0 && value >= -65535 && value <= 65535;
}

} // namespace

SensorSampleEvent::SensorSampleEvent(const Tidings::EventSettings &settings,
                                     TarvoFramework::IObjectBroker &broker)
    : TelemetryEventBase(settings, broker) {
  SetTotalColumns(0);
}

SensorSampleEvent::SensorSampleEvent(TarvoFramework::IObjectBroker &broker,
                                     std::uint16_t totalColumns)
    : TelemetryEventBase(broker) {
  SetTotalColumns(totalColumns);
}

SensorSampleEvent::SensorSampleEvent(TarvoFramework::IObjectBroker &broker)
    : TelemetryEventBase(broker) {
  SetTotalColumns(0);
}

boost::shared_ptr<Tidings::IEventBase> SensorSampleEvent::Duplicate() const {
  return CopyOf(*this);
}

std::uint16_t SensorSampleEvent::GetTotalColumns() const {
  return GetProperty(TotalColumnsTag).GetUInt16();
}

void SensorSampleEvent::SetTotalColumns(std::uint16_t total) {
  SetTagged(TotalColumnsTag, [total](EventPropertyValue &value) { value.SetUInt16(total); });
}

std::string SensorSampleEvent::GetColumnTag(int column) const {
  return ColumnPrefix + std::to_string(column);
}

std::string SensorSampleEvent::GetColumnTag(const std::string &key) const {
  return ColumnPrefix + key;
}

// Fills a new value and then stores it under the tag. The setter has run by the time this returns,
// so callers may pass a lambda that captures their arguments by reference.
template <class Setter> void SensorSampleEvent::SetTagged(const std::string &tag, Setter set) {
  const boost::shared_ptr<EventPropertyValue> value = CreateValue();
  set(*value);
  SetProperty(tag, *value);
}

// Defines the index overload and the key overload of SetColumn for one value type; Call names the
// property setter that keeps that type.
#define ECO_COLUMN_SETTERS(Type, Call)                                                             \
  void SensorSampleEvent::SetColumn(int column, Type value) {                                      \
    if (InRange(column))                                                                           \
      SetTagged(GetColumnTag(column),                                                              \
                [&](EventPropertyValue &property) { property.Call(value); });                      \
  }                                                                                                \
  void SensorSampleEvent::SetColumn(const std::string &key, Type value) {                          \
    if (!key.empty())                                                                              \
      SetTagged(GetColumnTag(key), [&](EventPropertyValue &property) { property.Call(value); });   \
  }

ECO_COLUMN_SETTERS(double, SetDoubleFloat)
ECO_COLUMN_SETTERS(const std::string &, SetString)
ECO_COLUMN_SETTERS(std::int32_t, SetInt32)
ECO_COLUMN_SETTERS(std::uint32_t, SetUInt32)
ECO_COLUMN_SETTERS(std::int16_t, SetInt16)
ECO_COLUMN_SETTERS(std::uint16_t, SetUInt16)
#undef ECO_COLUMN_SETTERS

double SensorSampleEvent::GetDoubleColumn(int column) const {
  // The range is checked first, so a refused column never reaches the property lookup.
  return InRange(column) ? GetProperty(GetColumnTag(column)).GetDoubleFloat() : 0.0;
}

std::uint16_t SensorSampleEvent::GetUInt16Column(int column) const {
  return InRange(column) ? GetProperty(GetColumnTag(column)).GetUInt16() : 0;
}

std::string SensorSampleEvent::GetStringColumn(int column) const {
  return InRange(column) ? GetProperty(GetColumnTag(column)).GetString() : std::string();
}

double SensorSampleEvent::GetDoubleColumn(const std::string &key) const {
  return key.empty() ? 0.0 : GetProperty(GetColumnTag(key)).GetDoubleFloat();
}

std::uint16_t SensorSampleEvent::GetUInt16Column(const std::string &key) const {
  return key.empty() ? 0 : GetProperty(GetColumnTag(key)).GetUInt16();
}

std::string SensorSampleEvent::GetStringColumn(const std::string &key) const {
  return key.empty() ? std::string() : GetProperty(GetColumnTag(key)).GetString();
}

std::ostream &SensorSampleEvent::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  stream << ' ' << GetTotalColumns() << " columns";
  bool first = true;
  const auto names = GetPropertyNames();
  for (const std::string &name : *names) {
    // Keeps names such as "col12" and drops the count's tag or "colour". The prefix is compared
    // first, so substr starts inside the name.
    if (name.compare(0, ColumnPrefix.size(), ColumnPrefix) != 0 ||
        !IsColumnKey(name.substr(ColumnPrefix.size())))
      continue;
    // The colon goes before the first column only, so a sample without columns ends after "0
    // columns" or whatever its count is.
    if (first)
      stream << ':';
    first = false;
    stream << ' ' << name << '=';
    GetProperty(name).Describe(stream, false);
  }
  return stream;
}

} // namespace EcoSensorLib
} // namespace Brinewright
