#include "UxControllerSettings.h"

#include "TarvoFramework/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace UmodemProg {

void UxControllerSettings::Save(const std::string &fileName, bool withChecksum) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
  if (withChecksum)
    TarvoFramework::CreateBoostXmlMD5(fileName, true);
}

void UxControllerSettings::Load(const std::string &fileName, bool checkChecksum) {
  if (checkChecksum && !TarvoFramework::CheckBoostXmlMD5(fileName, false))
    return;
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

} // namespace UmodemProg
} // namespace Brinewright
