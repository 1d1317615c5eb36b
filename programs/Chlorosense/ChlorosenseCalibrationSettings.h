#pragma once

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <string>

namespace Brinewright {
namespace Chlorosense {

// The calibration constants the driver keeps for an instrument that does not
// keep its own: the temperature polynomial, the reference constants and the
// signal gain and offset. A value of 0.0 counts as not set.
class ChlorosenseCalibrationSettings {
public:
  const std::string &GetSerial() const { return serial; }
  void SetSerial(const std::string &value) { serial = value; }
  double GetTemperature1() const { return temperature1; }
  void SetTemperature1(double value) { temperature1 = value; }
  double GetTemperature2() const { return temperature2; }
  void SetTemperature2(double value) { temperature2 = value; }
  double GetTemperature3() const { return temperature3; }
  void SetTemperature3(double value) { temperature3 = value; }
  double GetFluoroRef1() const { return fluoroRef1; }
  void SetFluoroRef1(double value) { fluoroRef1 = value; }
  double GetFluoroRef2() const { return fluoroRef2; }
  void SetFluoroRef2(double value) { fluoroRef2 = value; }
  double GetFluoroRef3() const { return fluoroRef3; }
  void SetFluoroRef3(double value) { fluoroRef3 = value; }
  double GetFluoroSig1() const { return fluoroSig1; }
  void SetFluoroSig1(double value) { fluoroSig1 = value; }
  double GetFluoroSig2() const { return fluoroSig2; }
  void SetFluoroSig2(double value) { fluoroSig2 = value; }
  double GetFluoroSig3() const { return fluoroSig3; }
  void SetFluoroSig3(double value) { fluoroSig3 = value; }

  // The conversions can run: the temperature polynomial and the signal gain are set.
  bool IsReady() const {
    return temperature1 != 0.0 && temperature2 != 0.0 && temperature3 != 0.0 && fluoroSig2 != 0.0;
  }

  void Save(const std::string &fileName, bool withMD5) const;
  void Load(const std::string &fileName, bool checkMD5);

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("serial", serial);
    archive &make_nvp("temperature1", temperature1);
    archive &make_nvp("temperature2", temperature2);
    archive &make_nvp("temperature3", temperature3);
    archive &make_nvp("fluoroRef1", fluoroRef1);
    archive &make_nvp("fluoroRef2", fluoroRef2);
    archive &make_nvp("fluoroRef3", fluoroRef3);
    archive &make_nvp("fluoroSig1", fluoroSig1);
    archive &make_nvp("fluoroSig2", fluoroSig2);
    archive &make_nvp("fluoroSig3", fluoroSig3);
  }

  std::string serial;
  double temperature1 = 0.0; // of the squared raw temperature
  double temperature2 = 0.0; // of the raw temperature
  double temperature3 = 0.0; // offset
  double fluoroRef1 = 0.0;   // the reference constants are kept and reported only
  double fluoroRef2 = 0.0;
  double fluoroRef3 = 0.0;
  double fluoroSig1 = 0.0; // kept and reported only
  double fluoroSig2 = 0.0; // gain on signal / reference
  double fluoroSig3 = 0.0; // concentration offset
};

} // namespace Chlorosense
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Chlorosense::ChlorosenseCalibrationSettings, 1)
