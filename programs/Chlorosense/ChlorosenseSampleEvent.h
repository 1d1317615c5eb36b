/*
 * Declares the event that carries one reading, as typed accessors over properties held by the base
 * classes. The class has no data members except the static tags, so copying and storage rest
 * wholly on its bases.
 */
#pragma once

#include "ChlorosenseEventBase.h"

namespace Brinewright {
namespace Tidings {

// One converted fluorometer reading.
class ChlorosenseSampleEvent : public ChlorosenseEventBase {
public:
  // Public, so that code holding the event through a more general type can still name a property
  // without these accessors.
  static const std::string ChlorosenseSampleNameTag;
  static const std::string TemperatureTag;
  static const std::string FluoroRefTag;
  static const std::string FluoroSigTag;
  static const std::string ConcentrationTag;
  static const std::string DegreeCTag;
  static const std::string SerialTag;
  static const std::string VersionTag;
  static const std::string TemperatureParamTag;
  static const std::string FluoroRefParamTag;
  static const std::string FluoroSigParamTag;

  using ChlorosenseEventBase::ChlorosenseEventBase;
  // An inherited constructor list does not bring in the copy constructor, so it is declared here.
  // Declaring it also means there is no implicit move constructor: moving an event copies it.
  ChlorosenseSampleEvent(const ChlorosenseSampleEvent &other) = default;

  using TelemetryEventBase::Describe;
  // This override would hide the base's other Describe overloads; the using declaration above
  // keeps them callable.
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  void SetChlorosenseSampleName(const std::string &value);
  std::string GetChlorosenseSampleName() const;
  bool HasChlorosenseSampleName() const;
  void ClearChlorosenseSampleName();
  void SetFluoroSig(double value);
  double GetFluoroSig() const;
  void SetFluoroRef(double value);
  double GetFluoroRef() const;
  void SetTemperature(double value);
  double GetTemperature() const;
  void SetConcentration(double value);
  double GetConcentration() const;
  void SetDegreeC(double value);
  double GetDegreeC() const;
  void SetSerial(const std::string &value);
  std::string GetSerial() const;
  void SetVersion(const std::string &value);
  std::string GetVersion() const;
  void SetTemperatureParam(const std::vector<double> &values);
  boost::shared_ptr<std::vector<double>> GetTemperatureParam() const;
  void SetFluoroRefParam(const std::vector<double> &values);
  boost::shared_ptr<std::vector<double>> GetFluoroRefParam() const;
  void SetFluoroSigParam(const std::vector<double> &values);
  boost::shared_ptr<std::vector<double>> GetFluoroSigParam() const;
};

} // namespace Tidings
} // namespace Brinewright
