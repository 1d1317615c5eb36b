#pragma once

#include "Tidings/events/TelemetryEventBase.h"

#include <cstdint>
#include <string>

class MagnetometerData;

namespace Brinewright {
namespace Tidings {

// The magnetometer's per-minute telemetry: the filtered field of the past
// minute and the readings of one data record. The property names are labels
// with units, as shore shows them. Every item is optional; a getter without
// argument throws PropertyNotFound when the item is absent, the getter with an
// out argument returns false and leaves the argument alone.
class MagMessageEvent : public TelemetryEventBase {
public:
  static const std::string filteredMagFieldTag;
  static const std::string dateTag;
  static const std::string timeTag;
  static const std::string magFieldTag;
  static const std::string signalStrengthTag;
  static const std::string depthTag;
  static const std::string leakTag;
  static const std::string measurementTimeTag;
  static const std::string signalQualityTag;

  using TelemetryEventBase::TelemetryEventBase;
  MagMessageEvent(const MagMessageEvent &other) = default;

  using TelemetryEventBase::Describe;
  // The telemetry description, then " FilteredMagField=... Date=... Time=...
  // MagField=... SignalStrength=... Depth=... Leak=... MeasurementTime=...
  // SignalQuality=...", each item only when present; floating values in the
  // stream's current format, the small integers as numbers.
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  // Date, time, field, signal strength, depth, leak, measurement time and
  // signal quality of the record; the filtered field and the telemetry items
  // are left as they are.
  void SetMagnetometerData(const MagnetometerData &record);

  void ClearFilteredMagField();
  float GetFilteredMagField() const;
  bool HasFilteredMagField() const;
  bool GetFilteredMagField(float &value) const;
  void SetFilteredMagField(float value);

  void ClearDate();
  std::string GetDate() const;
  bool HasDate() const;
  bool GetDate(std::string &value) const;
  void SetDate(const std::string &value);

  void ClearTime();
  std::string GetTime() const;
  bool HasTime() const;
  bool GetTime(std::string &value) const;
  void SetTime(const std::string &value);

  void ClearMagField();
  float GetMagField() const;
  bool HasMagField() const;
  bool GetMagField(float &value) const;
  void SetMagField(float value);

  void ClearSignalStrength();
  std::uint8_t GetSignalStrength() const;
  bool HasSignalStrength() const;
  bool GetSignalStrength(std::uint8_t &value) const;
  void SetSignalStrength(std::uint8_t value);

  void ClearDepth();
  float GetDepth() const;
  bool HasDepth() const;
  bool GetDepth(float &value) const;
  void SetDepth(float value);

  void ClearLeak();
  std::uint8_t GetLeak() const;
  bool HasLeak() const;
  bool GetLeak(std::uint8_t &value) const;
  void SetLeak(std::uint8_t value);

  void ClearMeasurementTime();
  std::uint16_t GetMeasurementTime() const;
  bool HasMeasurementTime() const;
  bool GetMeasurementTime(std::uint16_t &value) const;
  void SetMeasurementTime(std::uint16_t value);

  void ClearSignalQuality();
  std::uint8_t GetSignalQuality() const;
  bool HasSignalQuality() const;
  bool GetSignalQuality(std::uint8_t &value) const;
  void SetSignalQuality(std::uint8_t value);

private:
  void SetSingleFloat(const std::string &tag, float value);
  void SetString(const std::string &tag, const std::string &value);
  void SetUInt8(const std::string &tag, std::uint8_t value);
  void SetUInt16(const std::string &tag, std::uint16_t value);
};

} // namespace Tidings
} // namespace Brinewright
