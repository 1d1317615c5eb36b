// gpssim: a simulated GPS receiver on a pseudo-terminal, for the demo and for trying the GPS
// listener by hand. Runs until interrupted.
#include "GPSSimulator.h"

#include <boost/program_options.hpp>

#include <csignal>
#include <iostream>

namespace po = boost::program_options;
using Brinewright::GPSSim::GPSSimulator;

int main(int argc, char *argv[]) {
  try {
    po::options_description options("gpssim options");
    options.add_options()("help",
                          "this text")("link", po::value<std::string>()->required(),
                                       "path of the symbolic link to the receiver's serial device")(
        "latitude", po::value<double>()->default_value(47.6062), "degrees, north positive")(
        "longitude", po::value<double>()->default_value(-122.3321), "degrees, east positive");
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

    GPSSimulator simulator(values["link"].as<std::string>(), values["latitude"].as<double>(),
                           values["longitude"].as<double>());
    std::cout << "gpssim: receiver on " << simulator.LinkPath() << std::endl;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::cout << "gpssim: stopped by signal " << signal << std::endl;
    return 0;
  } catch (const std::exception &e) {
    std::cerr << argv[0] << ": " << e.what() << std::endl;
    return 1;
  }
}
