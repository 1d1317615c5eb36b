// gpssim: a simulated GPS receiver on a pseudo-terminal, for the demo and for trying the GPS
// listener by hand. Runs until interrupted.
#include "GPSSimulator.h"
#include "SimulatorMain.h"

#include <iostream>

namespace po = boost::program_options;
namespace Simulators = Brinewright::Simulators;
using Brinewright::GPSSim::GPSSimulator;

namespace {

void Serve(const po::variables_map &values) {
  GPSSimulator simulator(values["link"].as<std::string>(), values["latitude"].as<double>(),
                         values["longitude"].as<double>());
  std::cout << "gpssim: receiver on " << simulator.LinkPath() << std::endl;
  Simulators::AwaitStopSignal("gpssim");
}

} // namespace

int main(int argc, char *argv[]) {
  po::options_description options("gpssim options");
  options.add_options()("help",
                        "this text")("link", po::value<std::string>()->required(),
                                     "path of the symbolic link to the receiver's serial device")(
      "latitude", po::value<double>()->default_value(47.6062), "degrees, north positive")(
      "longitude", po::value<double>()->default_value(-122.3321), "degrees, east positive");
  return Simulators::RunSimulator(argc, argv, options, Serve);
}
