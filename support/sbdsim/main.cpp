// sbdsim: a simulated Iridium SBD modem on a pseudo-terminal, for the demo and
// for trying the driver by hand. Runs until interrupted.
#include "SBDModemSimulator.h"
#include "SimulatorMain.h"

#include <iostream>

namespace po = boost::program_options;
namespace Simulators = Brinewright::Simulators;
using Brinewright::SBDSim::SBDModemSimulator;

namespace {

// The simulator is a local, so the modem exists only while this function runs and AwaitStopSignal
// holds it here. The constructor publishes the link before the settings below are made; the line
// naming the link is printed after them, so whoever waits for that line finds the modem fully set
// up.
void Serve(const po::variables_map &values) {
  SBDModemSimulator simulator(values["link"].as<std::string>());
  simulator.SetModel(values["model"].as<std::string>());
  simulator.SetSignal(values["signal"].as<unsigned>());
  simulator.SetAnswerDelay(SBDModemSimulator::Millis(values["answer-delay"].as<unsigned>()));
  // A switch without a value: its presence alone counts.
  simulator.SetSilent(values.count("silent") > 0);
  // Unlike the options with defaults, this one may be missing from the map, and as() on a missing
  // value would throw. Messages are queued in command-line order.
  if (values.count("mt"))
    for (const std::string &message : values["mt"].as<std::vector<std::string>>())
      simulator.QueueMT(message);

  std::cout << "sbdsim: modem on " << simulator.LinkPath() << std::endl;
  Simulators::AwaitStopSignal("sbdsim");
}

} // namespace

int main(int argc, char *argv[]) {
  po::options_description options("sbdsim options");
  options.add_options()("help",
                        "this text")("link", po::value<std::string>()->required(),
                                     "path of the symbolic link to the modem's serial device")(
      "model", po::value<std::string>()->default_value("IRIDIUM 9600 Family SBD Transceiver"),
      "model text (AT+CGMM)")("signal", po::value<unsigned>()->default_value(4), "signal bars")(
      "answer-delay", po::value<unsigned>()->default_value(0), "answer delay, ms")(
      "mt", po::value<std::vector<std::string>>(),
      "a message waiting at the gateway (may be given more than once)")("silent", "answer nothing");
  return Simulators::RunSimulator(argc, argv, options, Serve);
}
