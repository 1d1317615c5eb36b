#include "TricolorControllerSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Tricolor {

void TricolorControllerSettings::Save(const std::string &fileName, bool withMD5) const {
  TarvoFramework::SaveBoostXmlWithMD5(fileName, *this, withMD5);
}

void TricolorControllerSettings::Load(const std::string &fileName, bool checkMD5) {
  TarvoFramework::LoadBoostXmlCheckingMD5(fileName, *this, checkMD5);
}

} // namespace Tricolor
} // namespace Brinewright
