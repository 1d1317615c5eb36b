#pragma once

#include "Tidings/server/SensorProgramSettings.h"

namespace Brinewright {
namespace Tidings {

// The two parts that the settings file of every program built on SensorProgram holds: the
// sensor-program settings and the settings of the program's controller. A program's settings
// class derives from it, adds its own events, and writes both parts itself as the elements
// "sensorProgramSettings" and "controllerSettings", where its file has them.
template <class ControllerSettings> class ProgramSettingsBase {
public:
  // Not const: the program's event transceiver works on these settings.
  SensorProgramSettings &GetSensorProgramSettings() { return sensorProgramSettings; }
  const SensorProgramSettings &GetSensorProgramSettings() const { return sensorProgramSettings; }
  void SetSensorProgramSettings(const SensorProgramSettings &value) {
    sensorProgramSettings = value;
  }
  ControllerSettings &GetControllerSettings() { return controllerSettings; }
  const ControllerSettings &GetControllerSettings() const { return controllerSettings; }
  void SetControllerSettings(const ControllerSettings &value) { controllerSettings = value; }

protected:
  ~ProgramSettingsBase() = default;

  SensorProgramSettings sensorProgramSettings;
  ControllerSettings controllerSettings;
};

} // namespace Tidings
} // namespace Brinewright
