/*
 * Stores the auto-start flag as Boost XML through the framework's MD5 helpers; both methods hand
 * over the whole object, and its private serialize names the single element in the file.
 */
#include "MagnetometerControllerPersistentSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Magnetometer {

void MagnetometerControllerPersistentSettings::Save(const std::string &fileName,
                                                    bool withMD5) const {
  TarvoFramework::SaveBoostXmlWithMD5(fileName, *this, withMD5);
}

void MagnetometerControllerPersistentSettings::Load(const std::string &fileName, bool checkMD5) {
  TarvoFramework::LoadBoostXmlCheckingMD5(fileName, *this, checkMD5);
}

} // namespace Magnetometer
} // namespace Brinewright
