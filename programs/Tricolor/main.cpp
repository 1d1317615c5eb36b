// The three-channel fluorometer program: a server of ISensorWithEvents under
// the name from "Tricolor-config.xml" in the working directory.
// The ORB takes its options; any other argument but --help is refused.
#include "TricolorProgram.h"
#include "TricolorProgramSettings.h"

#include "Tidings/server/ServeSensorProgram.h"

#include <ctime>
#include <iostream>

using namespace Brinewright;
using namespace Brinewright::Tricolor;

namespace {

const Tidings::SensorProgramSettings &LoadSettings(TricolorProgramSettings &settings) {
  settings.Load("Tricolor-config.xml", false);
  return settings.GetSensorProgramSettings();
}

} // namespace

int main(int argc, char **argv) {
  tzset();
  std::cout << "Tricolor compiled at " << __DATE__ << " " << __TIME__ << std::endl;
  return Tidings::ServeSensorProgram<TricolorProgram>(
      TarvoFramework::ServerUsage{"Tricolor", "the three-channel fluorometer program",
                                  "Tricolor-config.xml", ""},
      argc, argv, LoadSettings);
}
