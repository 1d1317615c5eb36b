// The CTD program: a server of ISensorWithEvents under the name from
// "Ctdprobe-config.xml" in the working directory.
#include "CtdprobeProgram.h"
#include "CtdprobeProgramSettings.h"

#include "Tidings/server/ServeSensorProgram.h"

#include <ctime>

using namespace Brinewright;
using namespace Brinewright::Ctdprobe;

namespace {

const Tidings::SensorProgramSettings &LoadSettings(CtdprobeProgramSettings &settings) {
  settings.Load("Ctdprobe-config.xml");
  return settings.GetSensorProgramSettings();
}

} // namespace

int main(int argc, char **argv) {
  tzset();
  // The program's launch hook runs once it is registered.
  return Tidings::ServeSensorProgram<CtdprobeProgram>(
      TarvoFramework::ServerUsage{"Ctdprobe",
                                  "the conductivity-temperature-depth instrument program",
                                  "Ctdprobe-config.xml", ""},
      argc, argv, LoadSettings, Tidings::MakeProgram<CtdprobeProgram>(),
      [](CtdprobeProgram &program) { program.Launch(); });
}
