// inertialsim: a simulated 3DM-GX inertial and GPS sensor on a pseudo-terminal, for the
// demo and for trying the inertial programs by hand. Runs until interrupted.
#include "InertialSimulator.h"
#include "SimulatorMain.h"

#include <iostream>

namespace po = boost::program_options;
namespace Simulators = Brinewright::Simulators;
using Brinewright::InertialSim::InertialSimulator;

namespace {

void Serve(const po::variables_map &values) {
  InertialSimulator simulator(values["link"].as<std::string>());
  simulator.SetSilent(values.count("silent") > 0);
  std::cout << "inertialsim: sensor on " << simulator.LinkPath() << std::endl;
  Simulators::AwaitStopSignal("inertialsim");
}

} // namespace

int main(int argc, char *argv[]) {
  po::options_description options("inertialsim options");
  options.add_options()("help",
                        "this text")("link", po::value<std::string>()->required(),
                                     "path of the symbolic link to the sensor's serial device")(
      "silent", "answer nothing and stream nothing");
  return Simulators::RunSimulator(argc, argv, options, Serve);
}
