#include "InertialModes.h"
#include "InertialProgram.h"
#include "InertialProgramSettings.h"

#include "Tidings/server/ServeSensorProgram.h"

#include <ctime>

namespace Brinewright {
namespace Inertial {

const char *const ProgramMessageSpecification =
    "AHRS:100ms,beaconedTimestamp,eulerAngles,scaledAccelerometerVector,scaledGyroVector,"
    "scaledMagnetometerVector,orientationmatrix|GPS:4hz,utcTime,llhPosition,nedVelocity";

const Inertial3DXGXXLib::BenchDefaults &BenchDefaults() {
  static const Inertial3DXGXXLib::BenchDefaults defaults{"InertialTest", "/dev/ttyUSB1",
                                                         ProgramMessageSpecification};
  return defaults;
}

std::string TakeMessageSpecification(ArgumentList &arguments) {
  return Inertial3DXGXXLib::TakeMessageSpecification(arguments, ProgramMessageSpecification);
}

namespace {

const Tidings::SensorProgramSettings &LoadSettings(InertialProgramSettings &settings) {
  settings.Load(InertialProgram::settingsFileName, false);
  return settings.GetSensorProgramSettings();
}

} // namespace

CORBAServer::CORBAServer(ArgumentList arguments) {
  tzset();
  const std::string specification = TakeMessageSpecification(arguments);
  std::vector<char *> argumentVector = Tidings::ArgumentVector(arguments);
  exitStatus = Tidings::ServeSensorProgram<InertialProgram>(
      TarvoFramework::ServerUsage{"Inertial", "the inertial sensor program", "Inertial-config.xml",
                                  "Inertial TEST1|ENCODER|DECODER ..."},
      static_cast<int>(arguments.size()), argumentVector.data(), LoadSettings,
      [&specification](TarvoFramework::ObjectBroker &broker, InertialProgramSettings &settings,
                       TarvoFramework::Logger &logger) {
        return InertialProgram(broker, settings, InertialProgram::stateFileName, logger,
                               specification);
      });
}

} // namespace Inertial
} // namespace Brinewright
