#include "InertialModes.h"
#include "InertialProgram.h"
#include "InertialProgramSettings.h"

#include "Tidings/ServeSensorProgram.h"

#include <ctime>

namespace Brinewright {
namespace Inertial {

using Inertial3DXGXXLib::Inertial3DMGXXCustomMessages;

const Inertial3DXGXXLib::BenchDefaults &BenchDefaults() {
  static const Inertial3DXGXXLib::BenchDefaults defaults{
      "InertialTest", "/dev/ttyUSB1", Inertial3DMGXXCustomMessages::DefaultSpecification};
  return defaults;
}

std::string TakeMessageSpecification(ArgumentList &arguments) {
  return Inertial3DXGXXLib::TakeMessageSpecification(
      arguments, Inertial3DMGXXCustomMessages::DefaultSpecification);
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
      static_cast<int>(arguments.size()), argumentVector.data(), LoadSettings,
      [&specification](TarvoFramework::ObjectBroker &broker, InertialProgramSettings &settings,
                       TarvoFramework::Logger &logger) {
        return InertialProgram(broker, settings, InertialProgram::stateFileName, logger,
                               specification);
      });
}

} // namespace Inertial
} // namespace Brinewright
