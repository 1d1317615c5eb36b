#include "LaserdiffProgramSettings.h"

#include "TarvoFramework/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Laserdiff {

LaserdiffProgramSettings::LaserdiffProgramSettings()
    : summaryDataEventSettings("LaserdiffSummaryDataEvent", "StringEvent", "Brinewright-Pelm") {
  sensorProgramSettings.SetServerName("Laserdiff");
}

void LaserdiffProgramSettings::Save(const std::string &fileName, bool withMD5) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
  if (withMD5)
    TarvoFramework::CreateBoostXmlMD5(fileName, true);
}

void LaserdiffProgramSettings::Load(const std::string &fileName, bool checkMD5) {
  if (checkMD5 && !TarvoFramework::CheckBoostXmlMD5(fileName, false))
    return;
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

} // namespace Laserdiff
} // namespace Brinewright
