/*
 * Saves and loads the controller settings as Boost XML, both through the class's serialize
 * template, whose names and order therefore fix the file's layout.
 */
#include "LaserdiffControllerSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Laserdiff {

void LaserdiffControllerSettings::Save(const std::string &path, bool withChecksum) const {
  TarvoFramework::SaveBoostXmlWithMD5(path, *this, withChecksum);
}

void LaserdiffControllerSettings::Load(const std::string &path, bool withChecksum) {
  // Without the flag the check is short-circuited, so no checksum is looked at before loading.
  if (withChecksum && !TarvoFramework::CheckBoostXmlMD5(path, false))
    return;
  TarvoFramework::LoadBoostXml(path, *this, false);
}

} // namespace Laserdiff
} // namespace Brinewright
