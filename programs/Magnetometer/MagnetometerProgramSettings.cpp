/*
 * Gives the settings their default names and ties them to an XML file, with an optional MD5
 * companion.
 */
#include "MagnetometerProgramSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Magnetometer {

MagnetometerProgramSettings::MagnetometerProgramSettings()
    : rawDataEventSettings("MagnetometerRawData", "MagMessageEvent", "Brinewright-Pelm") {
  sensorProgramSettings.SetServerName("Magnetometer");
}

void MagnetometerProgramSettings::Save(const std::string &fileName, bool withMD5) const {
  TarvoFramework::SaveBoostXmlWithMD5(fileName, *this, withMD5);
}

// For a file from before version 3, serialize leaves the alarm settings untouched, so they keep
// their earlier values.
void MagnetometerProgramSettings::Load(const std::string &fileName, bool checkMD5) {
  TarvoFramework::LoadBoostXmlIfMD5Matches(fileName, *this, checkMD5);
}

} // namespace Magnetometer
} // namespace Brinewright
