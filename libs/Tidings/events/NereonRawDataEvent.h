#pragma once

#include "Tidings/events/TelemetryEventBase.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace Brinewright {
namespace Tidings {

// Typed views over the property map of a telemetry event, first written for the
// wave-sensor program's events and shared by other programs' events of the same shape.
// Getters of absent properties raise the event base's property-not-found exception;
// Describe writes "missing" for them.

// Typed access the four events share; their Describe pieces and CopyOf are the event
// base's.
class NereonEventBase : public TelemetryEventBase {
public:
  using TelemetryEventBase::Describe;
  using TelemetryEventBase::TelemetryEventBase;

protected:
  void SetText(const std::string &tag, const std::string &value);
  std::string GetText(const std::string &tag) const;
  void SetDouble(const std::string &tag, double value);
  double GetDouble(const std::string &tag) const;
  void SetVector(const std::string &tag, const std::vector<double> &value);
  boost::shared_ptr<std::vector<double>> GetVector(const std::string &tag) const;
  void SetInt8(const std::string &tag, std::int8_t value);
  std::int8_t GetInt8(const std::string &tag) const;
  void SetInt16(const std::string &tag, std::int16_t value);
  std::int16_t GetInt16(const std::string &tag) const;
};

// One block of raw text from an instrument. Another instrument's raw-data
// event is this class with its own property names and label: it passes
// them to the protected constructors.
class NereonRawDataEvent : public NereonEventBase {
public:
  struct Names {
    std::string nameTag;   // property of the fixed name text
    std::string rawTag;    // property of the raw text
    std::string nameLabel; // Describe's label of the name
  };
  static const Names nereonNames;

  explicit NereonRawDataEvent(TarvoFramework::IObjectBroker &broker);
  NereonRawDataEvent(const EventSettings &settings, TarvoFramework::IObjectBroker &broker);

  using NereonEventBase::Describe;
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  void SetNereonRawDataName(const std::string &value) { SetText(names.nameTag, value); }
  std::string GetNereonRawDataName() const { return GetText(names.nameTag); }
  bool HasNereonRawDataName() const { return ContainsProperty(names.nameTag); }
  void ClearNereonRawDataName() { ClearPropertyIfPresent(names.nameTag); }
  void SetRaw(const std::string &value) { SetText(names.rawTag, value); }
  std::string GetRaw() const { return GetText(names.rawTag); }

protected:
  NereonRawDataEvent(const Names &names, TarvoFramework::IObjectBroker &broker);
  NereonRawDataEvent(const Names &names, const EventSettings &settings,
                     TarvoFramework::IObjectBroker &broker);

private:
  Names names;
};

} // namespace Tidings
} // namespace Brinewright
