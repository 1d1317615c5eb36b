// OpticsSensorSimulator [link path]: the optical sensor on a pseudo-terminal.
#include "OpticsSensorSimulator.h"
#include "SimulatorMain.h"

#include <iostream>

namespace {

// The installation's usual link, in the start directory.
const char *const DefaultLinkPath = "ttyOPTICS";

} // namespace

int main(int argc, char **argv) {
  std::cout << "main calling OpticsSensorSimulator" << std::endl;
  try {
    Brinewright::Simulators::OpticsSensorSimulator simulator(argc > 1 ? argv[1] : DefaultLinkPath);
    simulator.Run();
  } catch (const std::exception &e) {
    return Brinewright::Simulators::ReportFailure(e);
  }
}
