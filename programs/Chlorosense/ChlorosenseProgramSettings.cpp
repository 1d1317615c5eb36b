/*
 * Supplies the default server and tag event names and moves the settings between the object and an
 * XML file, optionally with an MD5 file beside it.
 */
#include "ChlorosenseProgramSettings.h"

#include "TarvoFramework/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Chlorosense {

ChlorosenseProgramSettings::ChlorosenseProgramSettings()
    : tagEventSettings("ChlorosenseTagReport", "StringEvent", "Brinewright-Pelm") {
  sensorProgramSettings.SetServerName("Chlorosense");
}

void ChlorosenseProgramSettings::Save(const std::string &fileName, bool withMD5) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
  if (withMD5)
    TarvoFramework::CreateBoostXmlMD5(fileName, true);
}

void ChlorosenseProgramSettings::Load(const std::string &fileName, bool checkMD5) {
  // The check runs before anything is read, so a mismatch throws while the object still holds its
  // earlier values.
  if (checkMD5)
    TarvoFramework::CheckBoostXmlMD5(fileName, true);
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

} // namespace Chlorosense
} // namespace Brinewright
