#include "SoftrelayControllerSettings.h"

#include "TarvoFramework/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Softrelay {

void SoftrelayControllerSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

void SoftrelayControllerSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

} // namespace Softrelay
} // namespace Brinewright
