// The shore-communications program: a server of ISensorWithEvents under the
// name from "Shorecomm-config.xml" in the working directory.
#include "SLProgram.h"
#include "SLProgramSettings.h"

#include "Tidings/server/ServeSensorProgram.h"

#include <ctime>

using namespace Brinewright;
using namespace Brinewright::Shorecomm;

namespace {

const Tidings::SensorProgramSettings &LoadSettings(SLProgramSettings &settings) {
  // False skips the digest check, so the file needs no matching ".md5" beside it.
  settings.Load("Shorecomm-config.xml", false);
  return settings.GetSensorProgramSettings();
}

SLProgram MakeProgram(TarvoFramework::ObjectBroker &broker, SLProgramSettings &settings,
                      TarvoFramework::Logger &logger) {
  // The mutex and condition variable make SLProgram impossible to copy or move. Returning the
  // unnamed object builds it directly in the caller's place; a named local would not compile.
  return SLProgram(broker, settings, "Shorecomm-persist-config.xml", logger);
}

} // namespace

int main(int argc, char **argv) {
  // Reads the time zone from the environment before the server starts, as localtime_r need not do
  // so itself.
  tzset();
  return Tidings::ServeSensorProgram<SLProgram>(
      TarvoFramework::ServerUsage{"Shorecomm", "the shore communications program",
                                  "Shorecomm-config.xml", ""},
      argc, argv, LoadSettings, MakeProgram, [](SLProgram &program) { program.Startup(); });
}
