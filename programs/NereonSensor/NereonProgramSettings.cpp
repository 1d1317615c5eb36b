/*
 * Both directions go through the one serialize template in the header, so a file is read in the
 * same element order it was written.
 */
#include "NereonProgramSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Nereon {

NereonProgramSettings::NereonProgramSettings() = default;

void NereonProgramSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

void NereonProgramSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

} // namespace Nereon
} // namespace Brinewright
