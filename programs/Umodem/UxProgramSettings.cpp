#include "UxProgramSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace UmodemProg {

UxProgramSettings::UxProgramSettings() {
  sensorProgramSettings.SetServerName("Ux");
}

void UxProgramSettings::Save(const std::string &fileName, bool withMD5) const {
  TarvoFramework::SaveBoostXmlWithMD5(fileName, *this, withMD5);
}

void UxProgramSettings::Load(const std::string &fileName, bool checkMD5) {
  TarvoFramework::LoadBoostXmlCheckingMD5(fileName, *this, checkMD5);
}

} // namespace UmodemProg
} // namespace Brinewright
