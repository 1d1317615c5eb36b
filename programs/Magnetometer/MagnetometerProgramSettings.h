#pragma once

#include "MagnetometerControllerSettings.h"

#include "Tidings/alarms/AlarmReporterSettings.h"
#include "Tidings/alarms/AlarmSettings.h"
#include "Tidings/events/EventSettings.h"
#include "Tidings/server/SensorProgramSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/version.hpp>

#include <string>

namespace Brinewright {
namespace Magnetometer {

// The program's settings file "Magnetometer-config.xml": the per-minute
// event, the server and its registration, the instrument and the alarms.
class MagnetometerProgramSettings {
public:
  MagnetometerProgramSettings();
  MagnetometerProgramSettings(const MagnetometerProgramSettings &) = default;
  MagnetometerProgramSettings &operator=(const MagnetometerProgramSettings &) = default;

  const Tidings::EventSettings &GetRawDataEventSettings() const { return rawDataEventSettings; }
  void SetRawDataEventSettings(const Tidings::EventSettings &value) {
    rawDataEventSettings = value;
  }
  // Not const: the program's event transceiver works on these settings.
  Tidings::SensorProgramSettings &GetSensorProgramSettings() { return sensorProgramSettings; }
  const Tidings::SensorProgramSettings &GetSensorProgramSettings() const {
    return sensorProgramSettings;
  }
  void SetSensorProgramSettings(const Tidings::SensorProgramSettings &value) {
    sensorProgramSettings = value;
  }
  const MagnetometerControllerSettings &GetControllerSettings() const { return controllerSettings; }
  void SetControllerSettings(const MagnetometerControllerSettings &value) {
    controllerSettings = value;
  }
  // Not const: the alarm reporter works on these settings.
  Tidings::AlarmSettings &GetAlarmSettings() { return alarmSettings; }
  const Tidings::AlarmSettings &GetAlarmSettings() const { return alarmSettings; }
  void SetAlarmSettings(const Tidings::AlarmSettings &value) { alarmSettings = value; }

  // With the MD5 flag, "<file>.md5" is written after the file.
  void Save(const std::string &fileName, bool withMD5) const;
  // Without the MD5 flag, reads the file (an empty one is filled with the
  // defaults first) and leaves "<file>.upgraded" beside a file that differs
  // from the current form. With it, reads only a file whose "<file>.md5"
  // matches and otherwise leaves the settings as they are.
  void Load(const std::string &fileName, bool checkMD5);

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int version) {
    using boost::serialization::make_nvp;
    archive &make_nvp("rawDataEventSettings", rawDataEventSettings);
    archive &make_nvp("sensorProgramSettings", sensorProgramSettings);
    archive &make_nvp("controllerSettings", controllerSettings);
    // Versions 2 and 3 had the reporter's settings here; they are dropped.
    if (version == 2 || version == 3) {
      Tidings::AlarmReporterSettings dropped;
      archive &make_nvp("alarmReporterSettings", dropped);
    }
    if (version >= 3)
      archive &make_nvp("alarmSettings", alarmSettings);
  }

  Tidings::EventSettings rawDataEventSettings;
  Tidings::SensorProgramSettings sensorProgramSettings;
  MagnetometerControllerSettings controllerSettings;
  Tidings::AlarmSettings alarmSettings;
};

} // namespace Magnetometer
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Magnetometer::MagnetometerProgramSettings, 4)
