// chlorosim: a simulated fluorometer on a pseudo-terminal, for the demo and
// for trying the driver by hand. Runs until interrupted.
#include "ChlorosenseSimulator.h"
#include "SimulatorMain.h"

#include <iostream>

namespace po = boost::program_options;
namespace Simulators = Brinewright::Simulators;
using Brinewright::ChloroSim::ChlorosenseSimulator;

namespace {

void Serve(const po::variables_map &values) {
  // The period has to go in through the constructor, because the simulator keeps it as a constant;
  // the other options have setters.
  ChlorosenseSimulator simulator(values["link"].as<std::string>(),
                                 ChlorosenseSimulator::Millis(values["period"].as<unsigned>()));
  simulator.SetPromptedData(values.count("prompted") > 0);
  simulator.SetSilent(values.count("silent") > 0);
  // std::endl flushes, so a script that reads this output through a pipe sees the link path at
  // once and not only when the program ends.
  std::cout << "chlorosim: instrument on " << simulator.LinkPath() << std::endl;
  Simulators::AwaitStopSignal("chlorosim");
}

} // namespace

int main(int argc, char *argv[]) {
  po::options_description options("chlorosim options");
  options.add_options()("help",
                        "this text")("link", po::value<std::string>()->required(),
                                     "path of the symbolic link to the instrument's serial device")(
      "period", po::value<unsigned>()->default_value(1000), "data line period, ms")(
      "prompted", "data lines follow the prompt")("silent", "answer nothing");
  // Serve is handed over as a callback and fetches the values by the names given above, "period"
  // as unsigned; as<>() throws if name or type differ.
  return Simulators::RunSimulator(argc, argv, options, Serve);
}
