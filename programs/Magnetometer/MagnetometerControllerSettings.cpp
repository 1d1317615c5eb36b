/*
 * Saves and loads the operator's settings as Boost XML; serialize skips the clock sync seconds in
 * files below class version 3 and the filter settings below version 2.
 */
#include "MagnetometerControllerSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Magnetometer {

void MagnetometerControllerSettings::Save(const std::string &fileName, bool withMD5) const {
  TarvoFramework::SaveBoostXmlWithMD5(fileName, *this, withMD5);
}

void MagnetometerControllerSettings::Load(const std::string &fileName, bool checkMD5) {
  TarvoFramework::LoadBoostXmlCheckingMD5(fileName, *this, checkMD5);
}

} // namespace Magnetometer
} // namespace Brinewright
