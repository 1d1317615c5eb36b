/*
 * Saves and loads the sensor settings as XML through the framework's helpers, which reach the
 * private fields by the class's serialize template.
 */
#include "CtdprobeSensorSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Ctdprobe {

void CtdprobeSensorSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

void CtdprobeSensorSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

} // namespace Ctdprobe
} // namespace Brinewright
