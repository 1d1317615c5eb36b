#include "MagnetometerProgramSettings.h"

#include "TarvoFramework/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Magnetometer {

MagnetometerProgramSettings::MagnetometerProgramSettings()
    : rawDataEventSettings("MagnetometerRawData", "MagMessageEvent", "Brinewright-Pelm") {
  sensorProgramSettings.SetServerName("Magnetometer");
}

void MagnetometerProgramSettings::Save(const std::string &fileName, bool withMD5) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
  if (withMD5)
    TarvoFramework::CreateBoostXmlMD5(fileName, true);
}

void MagnetometerProgramSettings::Load(const std::string &fileName, bool checkMD5) {
  if (checkMD5 && !TarvoFramework::CheckBoostXmlMD5(fileName, false))
    return;
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

} // namespace Magnetometer
} // namespace Brinewright
