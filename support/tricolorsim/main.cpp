// tricolorsim: a simulated three-channel fluorometer on a pseudo-terminal, for
// the demo and for trying the driver by hand. Runs until interrupted.
#include "TricolorSimulator.h"

#include <boost/program_options.hpp>

#include <csignal>
#include <iostream>

namespace po = boost::program_options;
using Brinewright::TricolorSim::TricolorSimulator;

int main(int argc, char *argv[]) {
  try {
    po::options_description options("tricolorsim options");
    options.add_options()("help", "this text")(
        "link", po::value<std::string>()->required(),
        "path of the symbolic link to the instrument's serial device")(
        "period", po::value<unsigned>()->default_value(1000),
        "sampling period, ms")("sampling", "start sampling without a start request")(
        "off", "start switched off: answer nothing")("silent", "answer nothing and send no frames")(
        "bad-check", "send wrong check bytes")("split", "send each sample frame in two bursts")(
        "join", "send two sample frames per burst");
    po::variables_map values;
    po::store(po::parse_command_line(argc, argv, options), values);
    if (values.count("help")) {
      std::cout << options << std::endl;
      return 0;
    }
    po::notify(values);

    // Taken by sigwait below, not by a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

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
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::cout << "tricolorsim: stopped by signal " << signal << std::endl;
    return 0;
  } catch (const std::exception &e) {
    std::cerr << argv[0] << ": " << e.what() << std::endl;
    return 1;
  }
}
