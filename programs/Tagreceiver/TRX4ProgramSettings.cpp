/*
 * Supplies the default server and event names and moves the settings to and from XML; Save and
 * Load both use the class's serialize, so they cover the same fields.
 */
#include "TRX4ProgramSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Tagreceiver {

TRX4ProgramSettings::TRX4ProgramSettings()
    : tagEventSettings("TRX4TagReport", "StringEvent", "Brinewright-Pelm") {
  sensorProgramSettings.SetServerName("TRX4");
}

void TRX4ProgramSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

void TRX4ProgramSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

} // namespace Tagreceiver
} // namespace Brinewright
