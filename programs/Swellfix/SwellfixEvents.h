/*
 * Gives typed access to properties that the event base stores by string key. The telemetry and
 * spectrum events add no data members: a setter and its getter meet only through a shared tag and
 * a matching value type. The raw-data event goes one step further and forwards to the accessors of
 * its base, which work with the names passed at construction.
 */
#pragma once

#include "Tidings/events/NereonRawDataEvent.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace Brinewright {
namespace Tidings {

// The GPS wave program's telemetry events: the sea state of a sampling period, its energy
// spectrum, and a raw recorded line. Getters of absent properties raise the event base's
// property-not-found exception; Describe writes "missing" for them.

class SwellfixTelemEvent : public NereonEventBase {
public:
  static const std::string nameTag, hsTag, taTag, tpTag, dpTag, samplesTag, fsTag, sampleGapsTag;

  using NereonEventBase::Describe;
  using NereonEventBase::NereonEventBase;
  // An override hides the base's other Describe overloads by name; the using declaration above
  // keeps them callable on this class.
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  void SetSwellfixTelemName(const std::string &value) { SetText(nameTag, value); }
  std::string GetSwellfixTelemName() const { return GetText(nameTag); }
  // Ask this before GetSwellfixTelemName when the name may not have been set, since the getter
  // raises an exception then.
  bool HasSwellfixTelemName() const { return ContainsProperty(nameTag); }
  void ClearSwellfixTelemName() { ClearPropertyIfPresent(nameTag); }
  void SetHs(double value) { SetDouble(hsTag, value); }
  double GetHs() const { return GetDouble(hsTag); }
  void SetTa(double value) { SetDouble(taTag, value); }
  double GetTa() const { return GetDouble(taTag); }
  void SetTp(double value) { SetDouble(tpTag, value); }
  double GetTp() const { return GetDouble(tpTag); }
  void SetDp(double value) { SetDouble(dpTag, value); }
  double GetDp() const { return GetDouble(dpTag); }
  // The count must fit 16 signed bits, at most 32767. Half an hour at 4 samples per second gives
  // 1800 * 4 = 7200, which fits; a much longer or faster period might not.
  void SetSamples(std::int16_t value) { SetInt16(samplesTag, value); }
  std::int16_t GetSamples() const { return GetInt16(samplesTag); }
  void SetFs(double value) { SetDouble(fsTag, value); }
  double GetFs() const { return GetDouble(fsTag); }
  void SetSampleGaps(std::int16_t value) { SetInt16(sampleGapsTag, value); }
  std::int16_t GetSampleGaps() const { return GetInt16(sampleGapsTag); }
};

// Carries a spectrum as two separate vectors. The setters do not compare their lengths, so a
// caller whose readers pair E and F by index must supply vectors that match.
class SwellfixSpectrumEvent : public NereonEventBase {
public:
  static const std::string nameTag, samplesTag, energyTag, frequencyTag;

  using NereonEventBase::Describe;
  using NereonEventBase::NereonEventBase;
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  void SetSwellfixSpectrumName(const std::string &value) { SetText(nameTag, value); }
  std::string GetSwellfixSpectrumName() const { return GetText(nameTag); }
  bool HasSwellfixSpectrumName() const { return ContainsProperty(nameTag); }
  void ClearSwellfixSpectrumName() { ClearPropertyIfPresent(nameTag); }
  void SetSamples(std::int16_t value) { SetInt16(samplesTag, value); }
  std::int16_t GetSamples() const { return GetInt16(samplesTag); }
  void SetE(const std::vector<double> &value) { SetVector(energyTag, value); }
  boost::shared_ptr<std::vector<double>> GetE() const { return GetVector(energyTag); }
  void SetF(const std::vector<double> &value) { SetVector(frequencyTag, value); }
  boost::shared_ptr<std::vector<double>> GetF() const { return GetVector(frequencyTag); }
};

// The wave-sensor program's raw-data event under this program's property names and label.
class SwellfixRawDataEvent : public NereonRawDataEvent {
public:
  // Handed to the base by both constructors. As a static object of another source file it may not
  // be initialised yet while other files' static objects are constructed, so no such object should
  // build this event.
  static const Names swellfixNames;

  explicit SwellfixRawDataEvent(TarvoFramework::IObjectBroker &broker);
  SwellfixRawDataEvent(const EventSettings &settings, TarvoFramework::IObjectBroker &broker);

  boost::shared_ptr<IEventBase> Duplicate() const override;

  // These four only rename the base's accessors, so code that holds the event as a
  // NereonRawDataEvent reads and changes the same name property.
  void SetSwellfixRawDataName(const std::string &value) { SetNereonRawDataName(value); }
  std::string GetSwellfixRawDataName() const { return GetNereonRawDataName(); }
  bool HasSwellfixRawDataName() const { return HasNereonRawDataName(); }
  void ClearSwellfixRawDataName() { ClearNereonRawDataName(); }
};

} // namespace Tidings
} // namespace Brinewright
