// Command text from shore, the board and operators, through a real driver controller's
// parser: keyword, verb and arguments (the data request's time selection among them),
// multi-line requests and run files. The input up to its first NUL byte is the request; what
// follows is the content of the file "run" in the working directory, which a request reaches
// with "MAG --run run". Commands are parsed, never run. A request may be refused with any
// std::exception (the program's request path turns each into the request's error; a date
// that boost cannot hold, for one, is refused with boost's own exception).
#include "MagnetometerController.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/DummyLogger.h"

#include "TarvoTesting/TempDir.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <unistd.h>

using namespace Brinewright;
using namespace Brinewright::Magnetometer;

namespace {

struct World {
  Testing::TempDir scratch;
  MagnetometerControllerSettings settings;
  TarvoFramework::ObjectBroker broker{false};
  TarvoFramework::DummyLogger logger;
  MagnetometerController controller{
      settings, broker, logger, nullptr, nullptr, scratch.File("persistent.xml"), AlarmSinkPtr()};
};

World *world = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  static World shared;
  world = &shared;
  // Run files are named relative to the working directory.
  if (chdir(shared.scratch.Path().c_str()) != 0)
    std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  const std::size_t end = input.find('\0');
  world->scratch.Write("run", end == std::string::npos ? std::string() : input.substr(end + 1));
  MagnetometerController::ParsingContext context(world->controller, input.substr(0, end),
                                                 MagnetometerCommandID("", ""));
  try {
    if (!world->controller.ParseCommandBuffer(context))
      std::abort();
  } catch (const std::exception &) {
  }
  return 0;
}
