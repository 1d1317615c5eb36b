#include "LaserdiffControllerSettings.h"

#include "TarvoFramework/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Laserdiff {

void LaserdiffControllerSettings::Save(const std::string &path, bool withChecksum) const {
  TarvoFramework::SaveBoostXml(path, *this);
  if (withChecksum)
    TarvoFramework::CreateBoostXmlMD5(path, true);
}

void LaserdiffControllerSettings::Load(const std::string &path, bool withChecksum) {
  if (withChecksum && !TarvoFramework::CheckBoostXmlMD5(path, false))
    return;
  TarvoFramework::LoadBoostXml(path, *this, false);
}

} // namespace Laserdiff
} // namespace Brinewright
