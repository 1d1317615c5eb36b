// tagsim: a simulated acoustic tag receiver on a pseudo-terminal, for the demo
// and for trying the driver by hand. Runs until interrupted.
#include "SimulatorMain.h"
#include "TagSimulator.h"

#include <iostream>

namespace po = boost::program_options;
namespace Simulators = Brinewright::Simulators;
using Brinewright::TagSim::TagSimulator;

namespace {

void Serve(const po::variables_map &values) {
  TagSimulator simulator(values["link"].as<std::string>());
  if (values.count("unanswered"))
    simulator.SetUnanswered(values["unanswered"].as<std::string>());
  simulator.SetDetectionPeriod(TagSimulator::Millis(1000 * values["period"].as<unsigned>()),
                               values["tag"].as<std::string>());

  std::cout << "tagsim: receiver on " << simulator.LinkPath() << std::endl;
  Simulators::AwaitStopSignal("tagsim");
}

} // namespace

int main(int argc, char *argv[]) {
  po::options_description options("tagsim options");
  options.add_options()("help",
                        "this text")("link", po::value<std::string>()->required(),
                                     "path of the symbolic link to the receiver's serial device")(
      "period", po::value<unsigned>()->default_value(0), "seconds between detections; 0: none")(
      "tag", po::value<std::string>()->default_value("A69-1601-1234"), "the detected tag's code")(
      "unanswered", po::value<std::string>(), "a command word left without answer");
  return Simulators::RunSimulator(argc, argv, options, Serve);
}
