// tricolorsim: a simulated three-channel fluorometer on a pseudo-terminal, for
// the demo and for trying the driver by hand. Runs until interrupted.
#include "SimulatorMain.h"
#include "TricolorSimulator.h"

#include <iostream>

namespace po = boost::program_options;
namespace Simulators = Brinewright::Simulators;
using Brinewright::TricolorSim::TricolorSimulator;

namespace {

void Serve(const po::variables_map &values) {
  TricolorSimulator simulator(values["link"].as<std::string>(),
                              TricolorSimulator::Millis(values["period"].as<unsigned>()));
  simulator.SetPowered(values.count("off") == 0);
  simulator.SetSilent(values.count("silent") > 0);
  simulator.SetBadCheckBytes(values.count("bad-check") > 0);
  if (values.count("split"))
    simulator.SetFrameDelivery(TricolorSimulator::FrameDelivery::Split);
  else if (values.count("join"))
    simulator.SetFrameDelivery(TricolorSimulator::FrameDelivery::Joined);
  if (values.count("sampling"))
    simulator.SetSampling(true);

  std::cout << "tricolorsim: instrument on " << simulator.LinkPath() << std::endl;
  Simulators::AwaitStopSignal("tricolorsim");
}

} // namespace

int main(int argc, char *argv[]) {
  po::options_description options("tricolorsim options");
  options.add_options()("help",
                        "this text")("link", po::value<std::string>()->required(),
                                     "path of the symbolic link to the instrument's serial device")(
      "period", po::value<unsigned>()->default_value(1000),
      "sampling period, ms")("sampling", "start sampling without a start request")(
      "off", "start switched off: answer nothing")("silent", "answer nothing and send no frames")(
      "bad-check", "send wrong check bytes")("split", "send each sample frame in two bursts")(
      "join", "send two sample frames per burst");
  return Simulators::RunSimulator(argc, argv, options, Serve);
}
