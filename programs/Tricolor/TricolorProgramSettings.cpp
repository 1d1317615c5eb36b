/*
 * Supplies the default names of the server and its two events, and saves and loads the settings as
 * XML.
 */
#include "TricolorProgramSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Tricolor {

// These event settings also remain in force after loading a version 1 file, which carries none.
TricolorProgramSettings::TricolorProgramSettings()
    : headerEventSettings("TricolorSampleHeader", "TricolorEvent", "Brinewright-Pelm"),
      dataEventSettings("TricolorSampleData", "TricolorEvent", "Brinewright-Pelm") {
  sensorProgramSettings.SetServerName("Tricolor");
}

void TricolorProgramSettings::Save(const std::string &fileName, bool withMD5) const {
  TarvoFramework::SaveBoostXmlWithMD5(fileName, *this, withMD5);
}

void TricolorProgramSettings::Load(const std::string &fileName, bool checkMD5) {
  TarvoFramework::LoadBoostXmlCheckingMD5(fileName, *this, checkMD5);
}

} // namespace Tricolor
} // namespace Brinewright
