/*
 * Reads and writes the settings object as a whole through the shared XML helpers; the element
 * order comes from serialize in the header.
 */
#include "LogtapProgramSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Logtap {

LogtapProgramSettings::LogtapProgramSettings() : ServerSettingsBase("Logtap") {}

void LogtapProgramSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

void LogtapProgramSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

} // namespace Logtap
} // namespace Brinewright
