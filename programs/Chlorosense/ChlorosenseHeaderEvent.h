/*
 * Declares an event whose values live in the base class's property store under public tags, so the
 * class adds no data members. A producer fills it through the setters and transmits it; a consumer
 * can use the getters or look a property up by its tag.
 */
#pragma once

#include "ChlorosenseEventBase.h"

namespace Brinewright {
namespace Tidings {

// The fluorometer's identity and calibration coefficients.
class ChlorosenseHeaderEvent : public ChlorosenseEventBase {
public:
  static const std::string ChlorosenseHeaderNameTag;
  static const std::string TemperatureParamTag;
  static const std::string FluoroRefParamTag;
  static const std::string FluoroSigParamTag;
  static const std::string SerialTag;
  static const std::string VersionTag;

  using ChlorosenseEventBase::ChlorosenseEventBase;
  // Declaring the copy constructor suppresses the implicit move constructor, so moving such an
  // event copies it.
  ChlorosenseHeaderEvent(const ChlorosenseHeaderEvent &other) = default;

  using TelemetryEventBase::Describe;
  // The using-declaration above keeps the base's other Describe overloads visible, which this
  // override would otherwise hide.
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  void SetChlorosenseHeaderName(const std::string &value);
  std::string GetChlorosenseHeaderName() const;
  bool HasChlorosenseHeaderName() const;
  void ClearChlorosenseHeaderName();
  void SetTemperatureParam(const std::vector<double> &values);
  boost::shared_ptr<std::vector<double>> GetTemperatureParam() const;
  void SetFluoroRefParam(const std::vector<double> &values);
  boost::shared_ptr<std::vector<double>> GetFluoroRefParam() const;
  void SetFluoroSigParam(const std::vector<double> &values);
  boost::shared_ptr<std::vector<double>> GetFluoroSigParam() const;
  void SetSerial(const std::string &value);
  std::string GetSerial() const;
  void SetVersion(const std::string &value);
  std::string GetVersion() const;
};

} // namespace Tidings
} // namespace Brinewright
