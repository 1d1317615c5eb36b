#pragma once

#include "InertialControllerSettings.h"

#include "Tidings/server/SensorProgramSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/version.hpp>

#include <string>

namespace Brinewright {
namespace Inertial {

// The program's settings file "Inertial-config.xml": the server and its events and
// registration, and the sensor's port and power verbs.
class InertialProgramSettings {
public:
  // The sensor-program defaults, served as "AHRU".
  InertialProgramSettings();

  // Not const: the program's event transceiver works on these settings.
  Tidings::SensorProgramSettings &GetSensorProgramSettings() { return sensorProgramSettings; }
  const Tidings::SensorProgramSettings &GetSensorProgramSettings() const {
    return sensorProgramSettings;
  }
  void SetSensorProgramSettings(const Tidings::SensorProgramSettings &value) {
    sensorProgramSettings = value;
  }
  InertialControllerSettings &GetControllerSettings() { return controllerSettings; }
  const InertialControllerSettings &GetControllerSettings() const { return controllerSettings; }
  void SetControllerSettings(const InertialControllerSettings &value) {
    controllerSettings = value;
  }

  // With the MD5 flag, "<file>.md5" is written after the file.
  void Save(const std::string &fileName, bool withMD5) const;
  // Without the MD5 flag, reads the file (an empty one is filled with the defaults first)
  // and leaves "<file>.upgraded" beside a file that differs from the current form. With
  // it, a file whose "<file>.md5" does not match is refused with std::runtime_error.
  void Load(const std::string &fileName, bool checkMD5);

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("sensorProgramSettings", sensorProgramSettings);
    archive &make_nvp("controllerSettings", controllerSettings);
  }

  Tidings::SensorProgramSettings sensorProgramSettings;
  InertialControllerSettings controllerSettings;
};

} // namespace Inertial
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Inertial::InertialProgramSettings, 1)
