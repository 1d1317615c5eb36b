// The wave-sensor program: a server of ICommandablePayloadDeviceWithEvents
// under the name from "NereonSensor-config.xml" in the working directory.
#include "NereonProgram.h"
#include "NereonProgramSettings.h"

#include "Tidings/server/ServeSensorProgram.h"

#include <ctime>

using namespace Brinewright;
using namespace Brinewright::Nereon;

namespace {

typedef POA_Brinewright::Tarvo::ICommandablePayloadDeviceWithEvents_tie<NereonProgram> Servant;

// The program's own settings name the server.
const NereonProgramSettings &LoadSettings(NereonProgramSettings &settings) {
  settings.Load(Brinewright::Nereon::nereonSettingsFileName);
  return settings;
}

} // namespace

int main(int argc, char **argv) {
  tzset();
  return Tidings::ServeSensorProgram<NereonProgram, Servant>(
      TarvoFramework::ServerUsage{"NereonSensor", "the wave-sensor program",
                                  "NereonSensor-config.xml", ""},
      argc, argv, LoadSettings);
}
