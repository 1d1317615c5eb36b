/*
 * Hands the name "Hydrolink" to the server settings base, and loads and saves the whole object as
 * Boost XML through the class's serialize template.
 */
#include "HydrolinkProgramSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Hydrolink {

HydrolinkProgramSettings::HydrolinkProgramSettings() : ServerSettingsBase("Hydrolink") {}

void HydrolinkProgramSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

void HydrolinkProgramSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

} // namespace Hydrolink
} // namespace Brinewright
