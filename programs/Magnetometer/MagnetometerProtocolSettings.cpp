/*
 * Stores the protocol settings as a Boost XML file and reads them back; both directions go through
 * the class's single serialize template.
 */
#include "MagnetometerProtocolSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Magnetometer {

void MagnetometerProtocolSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

void MagnetometerProtocolSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

} // namespace Magnetometer
} // namespace Brinewright
