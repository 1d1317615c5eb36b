// The magnetometer program: a server of ISensorWithEvents under the name from
// "Magnetometer-config.xml" in the working directory, or, with the first
// argument "test", "testtimecode", "testtimecode2" or "testwriter" (any
// letter case), one of the bench modes.
#include "MagnetometerBenchModes.h"
#include "MagnetometerProgram.h"
#include "MagnetometerProgramSettings.h"

#include "TarvoFramework/values/RunTimeTypeName.h"
#include "Tidings/server/ServeSensorProgram.h"

#include <ctime>
#include <iostream>
#include <typeinfo>

using namespace Brinewright;
using namespace Brinewright::Magnetometer;

namespace {

const Tidings::SensorProgramSettings &LoadSettings(MagnetometerProgramSettings &settings) {
  settings.Load("Magnetometer-config.xml", false);
  return settings.GetSensorProgramSettings();
}

MagnetometerProgram MakeProgram(TarvoFramework::ObjectBroker &broker,
                                MagnetometerProgramSettings &settings,
                                TarvoFramework::Logger &logger) {
  return MagnetometerProgram(broker, settings, logger,
                             MagnetometerProgram::persistentSettingsFileName);
}

} // namespace

int main(int argc, char **argv) {
  tzset();
  try {
    bool ran = false;
    const int result = RunBenchMode(argc, argv, ran);
    if (ran)
      return result;
    return Tidings::ServeSensorProgram<MagnetometerProgram>(
        TarvoFramework::ServerUsage{"Magnetometer", "the magnetometer program",
                                    "Magnetometer-config.xml",
                                    "Magnetometer test|testtimecode|testtimecode2|testwriter ..."},
        argc, argv, LoadSettings, MakeProgram);
  } catch (const std::exception &e) {
    std::cerr << std::endl
              << argv[0] << ": caught " << TarvoFramework::RunTimeTypeName(typeid(e)) << " '"
              << e.what() << "'" << std::endl;
    return 1;
  }
}
