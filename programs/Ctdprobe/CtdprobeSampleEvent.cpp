/*
 * Packs a CTD reading into named event properties and reads it back. A producer calls SetReading,
 * which routes each quantity through SetText, SetValue and SetRaw, so text, float and scaled
 * integer come from one call. HasReading checks that the whole set is present, and Describe relies
 * on it before calling GetReading. The oxygen flag travels separately, and its absence reads as
 * false. The properties held by the event base are the only state.
 */
#include "CtdprobeSampleEvent.h"

#include <cmath>
#include <limits>
#include <ostream>

namespace Brinewright {
namespace Ctdprobe {

// These strings are the keys for both storing and looking up. In the integer keys "Raw" stands
// before the quantity, while the constants have it after.
const std::string CtdprobeSampleEvent::ConductivityStrTag = "CtdprobeSample_ConductivityStr";
const std::string CtdprobeSampleEvent::ConductivityTag = "CtdprobeSample_Conductivity";
const std::string CtdprobeSampleEvent::ConductivityRawTag = "CtdprobeSample_RawConductivity";
const std::string CtdprobeSampleEvent::TemperatureStrTag = "CtdprobeSample_TemperatureStr";
const std::string CtdprobeSampleEvent::TemperatureTag = "CtdprobeSample_Temperature";
const std::string CtdprobeSampleEvent::TemperatureRawTag = "CtdprobeSample_RawTemperature";
const std::string CtdprobeSampleEvent::PressureStrTag = "CtdprobeSample_PressureStr";
const std::string CtdprobeSampleEvent::PressureTag = "CtdprobeSample_Pressure";
const std::string CtdprobeSampleEvent::PressureRawTag = "CtdprobeSample_RawPressure";
const std::string CtdprobeSampleEvent::DissolvedOxygenStrTag = "CtdprobeSample_DissolvedOxygenStr";
const std::string CtdprobeSampleEvent::DissolvedOxygenTag = "CtdprobeSample_DissolvedOxygen";
const std::string CtdprobeSampleEvent::DissolvedOxygenRawTag = "CtdprobeSample_RawDissolvedOxygen";
const std::string CtdprobeSampleEvent::O2InstalledTag = "CtdprobeSample_O2Installed";

namespace {

// HasReading walks this list, so a property added to SetReading must be added here too, or an
// event lacking it would still count as complete. O2InstalledTag is left out because the flag is
// not part of the reading.
const std::string *const readingTags[] = {
    &CtdprobeSampleEvent::ConductivityStrTag, &CtdprobeSampleEvent::ConductivityTag,
    &CtdprobeSampleEvent::ConductivityRawTag, &CtdprobeSampleEvent::TemperatureStrTag,
    &CtdprobeSampleEvent::TemperatureTag,     &CtdprobeSampleEvent::TemperatureRawTag,
    &CtdprobeSampleEvent::PressureStrTag,     &CtdprobeSampleEvent::PressureTag,
    &CtdprobeSampleEvent::PressureRawTag,     &CtdprobeSampleEvent::DissolvedOxygenStrTag,
    &CtdprobeSampleEvent::DissolvedOxygenTag, &CtdprobeSampleEvent::DissolvedOxygenRawTag};

} // namespace

std::int32_t CtdprobeSampleEvent::RawValue(float value, float offset, float scale,
                                           std::int32_t nanCode) {
  // Must come first: NaN fails both range tests below and would reach the integer cast, which is
  // undefined for it.
  if (std::isnan(value))
    return nanCode;
  // floor rounds towards minus infinity where a plain cast would round towards zero, so -0.5
  // becomes -1. A pressure of 12.5 with offset 10 and scale 100 gives 2250.
  const float scaled = std::floor((value + offset) * scale);
  // The limit is 2^31, which a float holds exactly; the largest 32-bit integer, 2^31 - 1, has no
  // exact float. Infinite readings are clamped here and below as well.
  if (scaled >= 2147483648.0f)
    return std::numeric_limits<std::int32_t>::max();
  if (scaled <= -2147483648.0f)
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(scaled);
}

boost::shared_ptr<Tidings::IEventBase> CtdprobeSampleEvent::Duplicate() const {
  return CopyOf(*this);
}

void CtdprobeSampleEvent::SetValue(const std::string &tag, float value) {
  Tidings::EventPropertyValue property(objectBroker);
  property.SetSingleFloat(value);
  SetProperty(tag, property);
}

void CtdprobeSampleEvent::SetText(const std::string &tag, const std::string &value) {
  Tidings::EventPropertyValue property(objectBroker);
  property.SetString(value);
  SetProperty(tag, property);
}

void CtdprobeSampleEvent::SetRaw(const std::string &tag, std::int32_t value) {
  Tidings::EventPropertyValue property(objectBroker);
  property.SetInt32(value);
  SetProperty(tag, property);
}

// Each quantity has its own offset, scale and NaN code. The code equals what the formula yields
// for a reading of -99: for temperature (-99 + 5) * 10000 = -940000, for pressure (-99 + 10) * 100
// = -8900. In the integer form, NaN and -99 therefore look alike.
void CtdprobeSampleEvent::SetReading(const std::string &conductivityText, float conductivity,
                                     const std::string &temperatureText, float temperature,
                                     const std::string &pressureText, float pressure,
                                     const std::string &dissolvedOxygenText,
                                     float dissolvedOxygen) {
  SetText(ConductivityStrTag, conductivityText);
  SetValue(ConductivityTag, conductivity);
  SetRaw(ConductivityRawTag, RawValue(conductivity, 0.05f, 100000.0f, -9895000));
  SetText(TemperatureStrTag, temperatureText);
  SetValue(TemperatureTag, temperature);
  SetRaw(TemperatureRawTag, RawValue(temperature, 5.0f, 10000.0f, -940000));
  SetText(PressureStrTag, pressureText);
  SetValue(PressureTag, pressure);
  SetRaw(PressureRawTag, RawValue(pressure, 10.0f, 100.0f, -8900));
  SetText(DissolvedOxygenStrTag, dissolvedOxygenText);
  SetValue(DissolvedOxygenTag, dissolvedOxygen);
  SetRaw(DissolvedOxygenRawTag, RawValue(dissolvedOxygen, 0.0f, 10.0f, -990));
}

// The integers are not read back. Arguments are filled in order, so an error for a missing
// property leaves the earlier ones already overwritten.
void CtdprobeSampleEvent::GetReading(std::string &conductivityText, float &conductivity,
                                     std::string &temperatureText, float &temperature,
                                     std::string &pressureText, float &pressure,
                                     std::string &dissolvedOxygenText,
                                     float &dissolvedOxygen) const {
  conductivityText = GetProperty(ConductivityStrTag).GetString();
  conductivity = GetProperty(ConductivityTag).GetSingleFloat();
  temperatureText = GetProperty(TemperatureStrTag).GetString();
  temperature = GetProperty(TemperatureTag).GetSingleFloat();
  pressureText = GetProperty(PressureStrTag).GetString();
  pressure = GetProperty(PressureTag).GetSingleFloat();
  dissolvedOxygenText = GetProperty(DissolvedOxygenStrTag).GetString();
  dissolvedOxygen = GetProperty(DissolvedOxygenTag).GetSingleFloat();
}

// Tests presence, not value: a reading stored as NaN still counts.
bool CtdprobeSampleEvent::HasReading() const {
  for (const std::string *tag : readingTags)
    if (!ContainsProperty(*tag))
      return false;
  return true;
}

void CtdprobeSampleEvent::SetO2Installed(bool installed) {
  Tidings::EventPropertyValue property(objectBroker);
  property.SetBoolean(installed);
  SetProperty(O2InstalledTag, property);
}

// The presence test runs first, so an event without the flag yields false instead of a lookup
// error.
bool CtdprobeSampleEvent::GetO2Installed() const {
  return ContainsProperty(O2InstalledTag) && GetProperty(O2InstalledTag).GetBoolean();
}

std::ostream &CtdprobeSampleEvent::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  // Without this guard, describing an incomplete event would fail in GetReading; with it, the
  // reading is simply left out.
  if (HasReading()) {
    std::string conductivityText, temperatureText, pressureText, oxygenText;
    float conductivity, temperature, pressure, oxygen;
    GetReading(conductivityText, conductivity, temperatureText, temperature, pressureText, pressure,
               oxygenText, oxygen);
    stream << " conductivityStr=" << conductivityText << " conductivity=" << conductivity
           << " temperatureStr=" << temperatureText << " temperature=" << temperature
           << " pressureStr=" << pressureText << " pressure=" << pressure
           << " dissolvedOxygenStr=" << oxygenText << " dissolvedOxygen=" << oxygen;
  }
  return stream << " o2Installed=" << (GetO2Installed() ? "true" : "false");
}

} // namespace Ctdprobe
} // namespace Brinewright
