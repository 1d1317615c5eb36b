#pragma once

#include "OpticsLib/EcoSensorSettings.h"

#include "TarvoTesting/TempDir.h"

#include <string>

// What the optics tests share: the sensor's menu and the settings file with the power verbs
// switched on (the one setting without a setter).
namespace OpticsTesting {

// The menu the sensor prints after "!!!!!" and "$mnu\r".
inline const std::string SensorMenu = "Ser ECO-123\r\nVer 4.2\r\nAve 1\r\nPkt 0\r\n";

// The host's settings for a test: the sensor on port, its samples in dir, its power switched by
// the power command with "on" and "off", its events named as the system names them. Where its
// events go is for the test to say.
inline Brinewright::EcoSensorLib::EcoSensorSettings
TestSettings(const std::string &dir, const std::string &port, const std::string &power) {
  Brinewright::EcoSensorLib::EcoSensorSettings settings;
  settings.SetGPSEventSettings({"GPSSample", "GPSSample", "Brinewright-Pelm"});
  settings.SetShutdownEventSettings({"Shutdown", "EventBase", "Brinewright-Pelm"});
  settings.SetCommandCompleteEventSettings(
      {"CommandComplete", "SendCommandCompleteEvent", "Brinewright-Pelm"});
  settings.SetSensorCmdToken("ECO");
  settings.SetSampleStart("99/");
  settings.SetOutFileName(dir + "/samples.txt");
  settings.SetWakeUpDelaySeconds(0);
  settings.SetPowerOnVerb(power + " on");
  settings.SetPowerOffVerb(power + " off");
  Brinewright::TarvoFramework::SerialPortSettings link;
  link.SetPortName(port.c_str());
  settings.SetPortSettings(link);
  return settings;
}

// Saves the settings to the file with pelmTarget set.
inline void SaveWithPowerVerbs(const Brinewright::EcoSensorLib::EcoSensorSettings &settings,
                               const std::string &path) {
  settings.Save(path);
  std::string text = Brinewright::Testing::ReadFile(path);
  const std::string off = "<pelmTarget>0</pelmTarget>";
  text.replace(text.find(off), off.size(), "<pelmTarget>1</pelmTarget>");
  Brinewright::Testing::WriteFile(path, text);
}

} // namespace OpticsTesting
