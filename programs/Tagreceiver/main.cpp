// The acoustic tag receiver program: a server of ISensorWithEvents under
// the name from "Tagreceiver-config.xml" in the working directory.
// The ORB takes its options; any other argument but --help is refused.
#include "TRX4Program.h"
#include "TRX4ProgramSettings.h"

#include "Tidings/server/ServeSensorProgram.h"

#include <ctime>
#include <iostream>

using namespace Brinewright;
using namespace Brinewright::Tagreceiver;

namespace {

const Tidings::SensorProgramSettings &LoadSettings(TRX4ProgramSettings &settings) {
  settings.Load("Tagreceiver-config.xml");
  return settings.GetSensorProgramSettings();
}

} // namespace

int main(int argc, char **argv) {
  tzset();
  std::cout << "Tagreceiver compiled at " << __DATE__ << " " << __TIME__ << std::endl;
  return Tidings::ServeSensorProgram<TRX4Program>(
      TarvoFramework::ServerUsage{"Tagreceiver", "the acoustic tag receiver program",
                                  "Tagreceiver-config.xml", ""},
      argc, argv, LoadSettings);
}
