/*
 * Saves and loads the settings as Boost XML, both ways through the class's one serialize template,
 * which fixes the element order.
 */
#include "NereonControllerSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Nereon {

void NereonControllerSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

void NereonControllerSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

} // namespace Nereon
} // namespace Brinewright
