#pragma once

#include "Tidings/events/TelemetryEventBase.h"

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Ctdprobe {

// One reading of the CTD instrument as a telemetry event: conductivity,
// temperature, pressure and the oxygen sensor's output, each as the text the
// instrument sent, as a single-precision value and as a scaled 32-bit integer
// (the form the board link sends), plus the dissolved-oxygen flag. The
// property names and integer encodings are the event's contract with its
// subscribers.
class CtdprobeSampleEvent : public Tidings::TelemetryEventBase {
public:
  static const std::string ConductivityStrTag;
  static const std::string ConductivityTag;
  static const std::string ConductivityRawTag;
  static const std::string TemperatureStrTag;
  static const std::string TemperatureTag;
  static const std::string TemperatureRawTag;
  static const std::string PressureStrTag;
  static const std::string PressureTag;
  static const std::string PressureRawTag;
  static const std::string DissolvedOxygenStrTag;
  static const std::string DissolvedOxygenTag;
  static const std::string DissolvedOxygenRawTag;
  static const std::string O2InstalledTag;

  using TelemetryEventBase::TelemetryEventBase;
  CtdprobeSampleEvent(const CtdprobeSampleEvent &other) = default;

  using TelemetryEventBase::Describe;
  // The telemetry description, the reading when complete, then " o2Installed=".
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<Tidings::IEventBase> Duplicate() const override;

  // Sets all twelve reading properties.
  void SetReading(const std::string &conductivityText, float conductivity,
                  const std::string &temperatureText, float temperature,
                  const std::string &pressureText, float pressure,
                  const std::string &dissolvedOxygenText, float dissolvedOxygen);
  // The texts and values; the event library's errors for a missing property.
  void GetReading(std::string &conductivityText, float &conductivity, std::string &temperatureText,
                  float &temperature, std::string &pressureText, float &pressure,
                  std::string &dissolvedOxygenText, float &dissolvedOxygen) const;
  // True only when all twelve reading properties are present.
  bool HasReading() const;
  void SetO2Installed(bool installed);
  // False when the property is absent.
  bool GetO2Installed() const;

  // floor((value + offset) * scale) in single precision, clamped to 32 bits;
  // nanCode for NaN.
  static std::int32_t RawValue(float value, float offset, float scale, std::int32_t nanCode);

private:
  void SetValue(const std::string &tag, float value);
  void SetText(const std::string &tag, const std::string &value);
  void SetRaw(const std::string &tag, std::int32_t value);
};

} // namespace Ctdprobe
} // namespace Brinewright
