// The particle-size program: a server of ISensorWithEvents under
// the name from "Laserdiff-config.xml" in the working directory. Every
// argument goes to the ORB.
#include "LaserdiffProgram.h"
#include "LaserdiffProgramSettings.h"

#include "Tidings/ServeSensorProgram.h"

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
  return Tidings::ServeSensorProgram<LaserdiffProgram>(argc, argv, LoadSettings);
}
