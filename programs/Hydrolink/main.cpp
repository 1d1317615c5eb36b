// The acoustic modem program: a server of ICommandablePayloadDeviceWithEvents under the name
// from "Hydrolink-config.xml" in the working directory. The ORB takes its options; any other
// argument but --help is refused.
#include "HydrolinkProgram.h"
#include "HydrolinkProgramSettings.h"

#include "Tidings/server/ServeSensorProgram.h"

#include <ctime>

using namespace Brinewright;
using namespace Brinewright::Hydrolink;

namespace {

typedef POA_Brinewright::Tarvo::ICommandablePayloadDeviceWithEvents_tie<HydrolinkProgram> Servant;

// The program's own settings name the server.
const HydrolinkProgramSettings &LoadSettings(HydrolinkProgramSettings &settings) {
  settings.Load("Hydrolink-config.xml");
  return settings;
}

} // namespace

int main(int argc, char **argv) {
  tzset();
  return Tidings::ServeSensorProgram<HydrolinkProgram, Servant>(
      TarvoFramework::ServerUsage{"Hydrolink", "the acoustic modem program", "Hydrolink-config.xml",
                                  ""},
      argc, argv, LoadSettings);
}
