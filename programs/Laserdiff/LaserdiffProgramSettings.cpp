#include "LaserdiffProgramSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Laserdiff {

LaserdiffProgramSettings::LaserdiffProgramSettings()
    : summaryDataEventSettings("LaserdiffSummaryDataEvent", "StringEvent", "Brinewright-Pelm") {
  sensorProgramSettings.SetServerName("Laserdiff");
}

void LaserdiffProgramSettings::Save(const std::string &fileName, bool withMD5) const {
  TarvoFramework::SaveBoostXmlWithMD5(fileName, *this, withMD5);
}

void LaserdiffProgramSettings::Load(const std::string &fileName, bool checkMD5) {
  TarvoFramework::LoadBoostXmlIfMD5Matches(fileName, *this, checkMD5);
}

} // namespace Laserdiff
} // namespace Brinewright
