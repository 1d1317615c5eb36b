#include "CmdrunnerSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Cmdrunner {

CmdrunnerSettings::CmdrunnerSettings() = default;

void CmdrunnerSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

void CmdrunnerSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

} // namespace Cmdrunner
} // namespace Brinewright
