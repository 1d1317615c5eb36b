#pragma once

#include "UxControllerSettings.h"

#include "Tidings/events/EventSettings.h"
#include "Tidings/server/SensorProgramSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/version.hpp>

#include <string>

namespace Brinewright {
namespace UmodemProg {

// The program's settings file "Umodem-config.xml": the report and relay events, the server and
// its registration, and the controller with the modem's driver.
class UxProgramSettings {
public:
  UxProgramSettings();

  const Tidings::EventSettings &GetReportEventSettings() const { return reportEventSettings; }
  void SetReportEventSettings(const Tidings::EventSettings &value) { reportEventSettings = value; }
  const Tidings::EventSettings &GetQuillonOutgoingEventSettings() const {
    return outgoingEventSettings;
  }
  void SetQuillonOutgoingEventSettings(const Tidings::EventSettings &value) {
    outgoingEventSettings = value;
  }
  const Tidings::EventSettings &GetQuillonIncomingEventSettings() const {
    return incomingEventSettings;
  }
  void SetQuillonIncomingEventSettings(const Tidings::EventSettings &value) {
    incomingEventSettings = value;
  }
  // Not const: the program's event transceiver works on these settings.
  Tidings::SensorProgramSettings &GetSensorProgramSettings() { return sensorProgramSettings; }
  const Tidings::SensorProgramSettings &GetSensorProgramSettings() const {
    return sensorProgramSettings;
  }
  void SetSensorProgramSettings(const Tidings::SensorProgramSettings &value) {
    sensorProgramSettings = value;
  }
  const UxControllerSettings &GetControllerSettings() const { return controllerSettings; }
  void SetControllerSettings(const UxControllerSettings &value) { controllerSettings = value; }

  // With the MD5 flag, "<file>.md5" is written after the file.
  void Save(const std::string &fileName, bool withMD5) const;
  // Reads the file (an empty one is filled with the defaults first) and leaves
  // "<file>.upgraded" beside a file that differs from the current form. With the MD5 flag a
  // file whose "<file>.md5" does not match raises std::runtime_error and changes nothing.
  void Load(const std::string &fileName, bool checkMD5);

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("reportEventSettings", reportEventSettings);
    archive &make_nvp("outgoingEventSettings", outgoingEventSettings);
    archive &make_nvp("incomingEventSettings", incomingEventSettings);
    archive &make_nvp("sensorProgramSettings", sensorProgramSettings);
    archive &make_nvp("controllerSettings", controllerSettings);
  }

  Tidings::EventSettings reportEventSettings;
  Tidings::EventSettings outgoingEventSettings;
  Tidings::EventSettings incomingEventSettings;
  Tidings::SensorProgramSettings sensorProgramSettings;
  UxControllerSettings controllerSettings;
};

} // namespace UmodemProg
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::UmodemProg::UxProgramSettings, 3)
