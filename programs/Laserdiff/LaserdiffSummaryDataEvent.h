#pragma once

#include "Tidings/events/TelemetryEventBase.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <ostream>
#include <string>

namespace Brinewright {
namespace Tidings {

// One reported particle-size sample for the board link's telemetry: volume
// concentration and mean size, with the sample number, the instrument's
// serial number and the time stamp of the background it was computed with.
class LaserdiffSummaryDataEvent : public TelemetryEventBase {
public:
  static const std::string LaserdiffSummaryDataNameTag;
  static const std::string VolumeTag;
  static const std::string SizeTag;
  static const std::string SampleCountTag;
  static const std::string SerialNumberTag;
  static const std::string BackgroundFileDateLengthTag;
  static const std::string BackgroundFileDateTag;

  explicit LaserdiffSummaryDataEvent(TarvoFramework::IObjectBroker &broker);
  LaserdiffSummaryDataEvent(const EventSettings &settings, TarvoFramework::IObjectBroker &broker);
  LaserdiffSummaryDataEvent(const LaserdiffSummaryDataEvent &other) = default;

  using TelemetryEventBase::Describe;
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  std::string GetLaserdiffSummaryDataName() const;
  bool HasLaserdiffSummaryDataName() const;
  void ClearLaserdiffSummaryDataName();
  void SetVolume(float value);
  float GetVolume() const;
  void SetSize(float value);
  float GetSize() const;
  void SetSampleCount(std::uint32_t value);
  std::uint32_t GetSampleCount() const;
  // Keeps the low 16 bits: 70000 is carried as 4464.
  void SetSerialNumber(std::uint32_t value);
  std::uint16_t GetSerialNumber() const;
  // The length of the date modulo 256.
  void SetBackgroundFileDateLength(std::uint8_t value);
  std::uint8_t GetBackgroundFileDateLength() const;
  void SetBackgroundFileDate(std::string value);
  std::string GetBackgroundFileDate() const;
};

} // namespace Tidings
} // namespace Brinewright
