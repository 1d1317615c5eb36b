#pragma once

#include "Tidings/events/TelemetryEventBase.h"

#include <cstdint>
#include <string>

namespace Brinewright {
namespace EcoSensorLib {

// One sample of the optical sensor as numbered, typed columns. Everything is an event
// property ("ECOSensorSampleTotalColumns" and one "col<key>" per column), so the columns
// travel as ordinary properties. A column's storage type is the type given to its setter.
class SensorSampleEvent : public Tidings::TelemetryEventBase {
public:
  static const std::string TotalColumnsTag;

  SensorSampleEvent(const Tidings::EventSettings &settings, TarvoFramework::IObjectBroker &broker);
  SensorSampleEvent(TarvoFramework::IObjectBroker &broker, std::uint16_t totalColumns);
  explicit SensorSampleEvent(TarvoFramework::IObjectBroker &broker);
  SensorSampleEvent(const SensorSampleEvent &other) = default;

  using TelemetryEventBase::Describe;
  // The telemetry description, " <n> columns" and ": col<k>=<value>" for every property
  // whose key reads as a 16-bit number.
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<Tidings::IEventBase> Duplicate() const override;

  std::uint16_t GetTotalColumns() const;
  void SetTotalColumns(std::uint16_t total);

  std::string GetColumnTag(int column) const;
  std::string GetColumnTag(const std::string &key) const;

  // By number: only columns 1 to GetTotalColumns() are set.
  void SetColumn(int column, double value);
  void SetColumn(int column, const std::string &value);
  void SetColumn(int column, std::int32_t value);
  void SetColumn(int column, std::uint32_t value);
  void SetColumn(int column, std::int16_t value);
  void SetColumn(int column, std::uint16_t value);
  // By text key: any key but the empty one, whatever the total.
  void SetColumn(const std::string &key, double value);
  void SetColumn(const std::string &key, const std::string &value);
  void SetColumn(const std::string &key, std::int32_t value);
  void SetColumn(const std::string &key, std::uint32_t value);
  void SetColumn(const std::string &key, std::int16_t value);
  void SetColumn(const std::string &key, std::uint16_t value);

  // Outside the columns (or with an empty key): 0 or the empty text. A column of another
  // storage type, or one never set, fails as the property access fails.
  double GetDoubleColumn(int column) const;
  std::uint16_t GetUInt16Column(int column) const;
  std::string GetStringColumn(int column) const;
  double GetDoubleColumn(const std::string &key) const;
  std::uint16_t GetUInt16Column(const std::string &key) const;
  std::string GetStringColumn(const std::string &key) const;

private:
  bool InRange(int column) const { return column >= 1 && column <= GetTotalColumns(); }
  template <class Setter> void SetTagged(const std::string &tag, Setter set);
};

} // namespace EcoSensorLib
} // namespace Brinewright
