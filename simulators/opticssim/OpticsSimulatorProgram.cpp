// OpticsSensorSimulator [link path]: the optical sensor on a pseudo-terminal.
#include "OpticsSensorSimulator.h"

#include <boost/core/demangle.hpp>
#include <iostream>
#include <typeinfo>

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
    std::cerr << "\nCaught exception " << boost::core::demangle(typeid(e).name()) << ": "
              << e.what() << std::endl;
    return 1;
  }
}
