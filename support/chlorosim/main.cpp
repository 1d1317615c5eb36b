// chlorosim: a simulated fluorometer on a pseudo-terminal, for the demo and
// for trying the driver by hand. Runs until interrupted.
#include "ChlorosenseSimulator.h"

#include <boost/program_options.hpp>

#include <csignal>
#include <iostream>

namespace po = boost::program_options;
using Brinewright::ChloroSim::ChlorosenseSimulator;

int main(int argc, char *argv[]) {
  try {
    po::options_description options("chlorosim options");
    options.add_options()("help", "this text")(
        "link", po::value<std::string>()->required(),
        "path of the symbolic link to the instrument's serial device")(
        "period", po::value<unsigned>()->default_value(1000), "data line period, ms")(
        "prompted", "data lines follow the prompt")("silent", "answer nothing");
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

    ChlorosenseSimulator simulator(values["link"].as<std::string>(),
                                   ChlorosenseSimulator::Millis(values["period"].as<unsigned>()));
    simulator.SetPromptedData(values.count("prompted") > 0);
    simulator.SetSilent(values.count("silent") > 0);
    std::cout << "chlorosim: instrument on " << simulator.LinkPath() << std::endl;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::cout << "chlorosim: stopped by signal " << signal << std::endl;
    return 0;
  } catch (const std::exception &e) {
    std::cerr << argv[0] << ": " << e.what() << std::endl;
    return 1;
  }
}
