// ctdsim: a simulated CTD instrument on a pseudo-terminal, for the demo and
// for trying the driver by hand. Runs until interrupted.
#include "CtdSimulator.h"

#include <boost/program_options.hpp>

#include <csignal>
#include <iostream>

namespace po = boost::program_options;
using Brinewright::CtdSim::CtdSimulator;

int main(int argc, char *argv[]) {
  try {
    po::options_description options("ctdsim options");
    options.add_options()("help", "this text")(
        "link", po::value<std::string>()->required(),
        "path of the symbolic link to the instrument's serial device")(
        "baud", po::value<unsigned>()->default_value(9600), "the instrument's line speed")(
        "serial", po::value<std::string>()->default_value("01906001"),
        "serial number")("no-oxygen", "no oxygen sensor fitted")(
        "period-ms", po::value<unsigned>()->default_value(0),
        "sample period in milliseconds in place of the interval the driver sets")(
        "silent", "answer nothing and send no samples");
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

    CtdSimulator simulator(values["link"].as<std::string>(), values["baud"].as<unsigned>());
    simulator.SetSerialNumber(values["serial"].as<std::string>());
    simulator.SetOxygenSensor(values.count("no-oxygen") == 0);
    simulator.SetSamplePeriod(CtdSimulator::Millis(values["period-ms"].as<unsigned>()));
    simulator.SetSilent(values.count("silent") > 0);

    std::cout << "ctdsim: instrument on " << simulator.LinkPath() << std::endl;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::cout << "ctdsim: stopped by signal " << signal << std::endl;
    return 0;
  } catch (const std::exception &e) {
    std::cerr << argv[0] << ": " << e.what() << std::endl;
    return 1;
  }
}
