// The particle-size program: a server of ISensorWithEvents under
// the name from "Laserdiff-config.xml" in the working directory.
// The ORB takes its options; any other argument but --help is refused.
#include "LaserdiffProgram.h"
#include "LaserdiffProgramSettings.h"

#include "Tidings/server/ServeSensorProgram.h"

#include <ctime>
#include <iostream>

using namespace Brinewright;
using namespace Brinewright::Laserdiff;

namespace {

const Tidings::SensorProgramSettings &LoadSettings(LaserdiffProgramSettings &settings) {
  settings.Load("Laserdiff-config.xml", false);
  return settings.GetSensorProgramSettings();
}

} // namespace

int main(int argc, char **argv) {
  tzset();
  std::cout << "Laserdiff compiled at " << __DATE__ << " " << __TIME__ << std::endl;
  return Tidings::ServeSensorProgram<LaserdiffProgram>(
      TarvoFramework::ServerUsage{"Laserdiff",
                                  "the laser-diffraction particle-size instrument program",
                                  "Laserdiff-config.xml", ""},
      argc, argv, LoadSettings);
}
