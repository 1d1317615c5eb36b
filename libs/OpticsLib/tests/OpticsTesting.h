#pragma once

#include "OpticsLib/EcoSensorSettings.h"

#include "TarvoTesting/TempDir.h"

#include <string>

// What the optics tests share: the sensor's menu and the settings file with the power verbs
// switched on (the one setting without a setter).
namespace OpticsTesting {

// The menu the sensor prints after "!!!!!" and "$mnu\r".
inline const std::string SensorMenu = "Ser ECO-123\r\nVer 4.2\r\nAve 1\r\nPkt 0\r\n";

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
