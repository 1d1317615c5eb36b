// The fluorometer program: a server of ISensorWithEvents under the name from
// "Chlorosense-config.xml" in the working directory.
#include "ChlorosenseProgram.h"
#include "ChlorosenseProgramSettings.h"

#include "Tidings/server/ServeSensorProgram.h"

#include <ctime>

using namespace Brinewright;
using namespace Brinewright::Chlorosense;

namespace {

const Tidings::SensorProgramSettings &LoadSettings(ChlorosenseProgramSettings &settings) {
  settings.Load(ChlorosenseControllerSettings::programSettingsFile, false);
  return settings.GetSensorProgramSettings();
}

} // namespace

int main(int argc, char **argv) {
  tzset();
  return Tidings::ServeSensorProgram<ChlorosenseProgram>(
      TarvoFramework::ServerUsage{"Chlorosense", "the single-channel fluorometer program",
                                  "Chlorosense-config.xml", ""},
      argc, argv, LoadSettings);
}
