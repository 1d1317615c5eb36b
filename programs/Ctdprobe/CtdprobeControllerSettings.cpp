/*
 * Stores the controller's settings as Boost XML through the class's serialize, without the MD5
 * check that guards the run-time state.
 */
#include "CtdprobeControllerSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Ctdprobe {

void CtdprobeControllerSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

void CtdprobeControllerSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

} // namespace Ctdprobe
} // namespace Brinewright
