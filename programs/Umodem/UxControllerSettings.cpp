#include "UxControllerSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace UmodemProg {

void UxControllerSettings::Save(const std::string &fileName, bool withChecksum) const {
  TarvoFramework::SaveBoostXmlWithMD5(fileName, *this, withChecksum);
}

void UxControllerSettings::Load(const std::string &fileName, bool checkChecksum) {
  TarvoFramework::LoadBoostXmlIfMD5Matches(fileName, *this, checkChecksum);
}

} // namespace UmodemProg
} // namespace Brinewright
