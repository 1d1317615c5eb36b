// OpticsSensorSimulator [link path]: the optical sensor on a pseudo-terminal, until SIGTERM
// or SIGINT ends it with status 0.
#include "OpticsSensorSimulator.h"
#include "SimulatorMain.h"

#include <cstdlib>
#include <iostream>
#include <thread>

namespace Simulators = Brinewright::Simulators;

namespace {

// The installation's usual link, in the start directory.
const char *const DefaultLinkPath = "ttyOPTICS";

} // namespace

int main(int argc, char **argv) {
  if (Simulators::AsksForUsage(
          argc, argv,
          std::string("Usage: OpticsSensorSimulator [LINK]\n"
                      "OpticsSensorSimulator poses as the optical sensor on a pseudo-terminal "
                      "whose name is the symbolic link LINK (default ") +
              DefaultLinkPath + "), until SIGTERM or SIGINT ends it.\n"))
    return 0;
  std::cout << "main calling OpticsSensorSimulator" << std::endl;
  try {
    // Blocked before any thread starts and taken below: the process monitor's stop ends
    // the simulator in order, not by the signal's default action.
    Simulators::BlockStopSignals();
    Simulators::OpticsSensorSimulator simulator(argc > 1 ? argv[1] : DefaultLinkPath);
    std::thread running([&simulator] {
      try {
        simulator.Run();
      } catch (const std::exception &e) {
        std::_Exit(Simulators::ReportFailure(e));
      }
    });
    Simulators::AwaitStopSignal("OpticsSensorSimulator");
    simulator.Stop();
    running.join();
  } catch (const std::exception &e) {
    return Simulators::ReportFailure(e);
  }
  return 0;
}
