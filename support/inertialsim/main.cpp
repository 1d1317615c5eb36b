// inertialsim: a simulated 3DM-GX inertial and GPS sensor on a pseudo-terminal, for the
// demo and for trying the inertial programs by hand. Runs until interrupted.
#include "InertialSimulator.h"

#include <boost/program_options.hpp>

#include <csignal>
#include <iostream>

namespace po = boost::program_options;
using Brinewright::InertialSim::InertialSimulator;

int main(int argc, char *argv[]) {
  try {
    po::options_description options("inertialsim options");
    options.add_options()("help", "this text")("link", po::value<std::string>()->required(),
                                               "path of the symbolic link to the sensor's serial "
                                               "device")("silent",
                                                         "answer nothing and stream nothing");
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

    InertialSimulator simulator(values["link"].as<std::string>());
    simulator.SetSilent(values.count("silent") > 0);
    std::cout << "inertialsim: sensor on " << simulator.LinkPath() << std::endl;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::cout << "inertialsim: stopped by signal " << signal << std::endl;
    return 0;
  } catch (const std::exception &e) {
    std::cerr << argv[0] << ": " << e.what() << std::endl;
    return 1;
  }
}
