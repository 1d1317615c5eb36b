/*
 * Ties the filter choice to its XML file through the shared Boost helpers, which work on the
 * fields the header's serialize names.
 */
#include "MagnetometerDataFilterSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Magnetometer {

void MagnetometerDataFilterSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

void MagnetometerDataFilterSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

} // namespace Magnetometer
} // namespace Brinewright
