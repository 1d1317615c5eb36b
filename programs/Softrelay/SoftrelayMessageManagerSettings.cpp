/*
 * Saves a message manager's settings to an XML file and loads them back, handing the object itself
 * to the framework's helpers.
 */
#include "SoftrelayMessageManagerSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Softrelay {

void SoftrelayMessageManagerSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

void SoftrelayMessageManagerSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

} // namespace Softrelay
} // namespace Brinewright
