// ctdsim: a simulated CTD instrument on a pseudo-terminal, for the demo and
// for trying the driver by hand. Runs until interrupted.
#include "CtdSimulator.h"
#include "SimulatorMain.h"

#include <iostream>

namespace po = boost::program_options;
namespace Simulators = Brinewright::Simulators;
using Brinewright::CtdSim::CtdSimulator;

namespace {

void Serve(const po::variables_map &values) {
  CtdSimulator simulator(values["link"].as<std::string>(), values["baud"].as<unsigned>());
  simulator.SetSerialNumber(values["serial"].as<std::string>());
  simulator.SetOxygenSensor(values.count("no-oxygen") == 0);
  simulator.SetSamplePeriod(CtdSimulator::Millis(values["period-ms"].as<unsigned>()));
  simulator.SetSilent(values.count("silent") > 0);

  std::cout << "ctdsim: instrument on " << simulator.LinkPath() << std::endl;
  Simulators::AwaitStopSignal("ctdsim");
}

} // namespace

int main(int argc, char *argv[]) {
  po::options_description options("ctdsim options");
  options.add_options()("help",
                        "this text")("link", po::value<std::string>()->required(),
                                     "path of the symbolic link to the instrument's serial device")(
      "baud", po::value<unsigned>()->default_value(9600),
      "the instrument's line speed")("serial", po::value<std::string>()->default_value("01906001"),
                                     "serial number")("no-oxygen", "no oxygen sensor fitted")(
      "period-ms", po::value<unsigned>()->default_value(0),
      "sample period in milliseconds in place of the interval the driver sets")(
      "silent", "answer nothing and send no samples");
  return Simulators::RunSimulator(argc, argv, options, Serve);
}
