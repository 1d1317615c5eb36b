// nereonsim: a simulated motion wave sensor on a pseudo-terminal, for the
// demo and for trying the driver by hand. Switched on at start; runs until
// interrupted.
#include "NereonSimulator.h"

#include <boost/program_options.hpp>

#include <csignal>
#include <iostream>
#include <memory>

namespace po = boost::program_options;
using Brinewright::NereonSim::NereonSimulator;

int main(int argc, char *argv[]) {
  try {
    po::options_description options("nereonsim options");
    options.add_options()("help",
                          "this text")("link", po::value<std::string>()->required(),
                                       "path of the symbolic link to the sensor's serial device")(
        "hs", po::value<double>()->default_value(2.0), "significant wave height, m")(
        "period", po::value<double>()->default_value(8.0),
        "wave period, s")("from", po::value<double>()->default_value(45.0),
                          "direction the waves come from, degrees (0 north, 90 east)")(
        "line-ms", po::value<unsigned>()->default_value(500),
        "wall-clock milliseconds between motion lines (each is 0.5 s of sensor time)")(
        "silent", "answer nothing and send no lines")(
        "gps-link", po::value<std::string>(),
        "path of a second link, a GPS receiver's line that stays quiet");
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

    NereonSimulator simulator(values["link"].as<std::string>());
    simulator.SetSea(values["hs"].as<double>(), values["period"].as<double>(),
                     values["from"].as<double>());
    simulator.SetLinePeriod(NereonSimulator::Millis(values["line-ms"].as<unsigned>()));
    simulator.SetSilent(values.count("silent") > 0);
    simulator.PowerOn();
    // The driver opens its GPS port at start; this line gives it one.
    std::unique_ptr<Brinewright::SimLine::SimulatorLine> gpsLine;
    if (values.count("gps-link"))
      gpsLine = std::make_unique<Brinewright::SimLine::SimulatorLine>(
          values["gps-link"].as<std::string>(), 4096);

    std::cout << "nereonsim: sensor on " << simulator.LinkPath() << std::endl;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::cout << "nereonsim: stopped by signal " << signal << std::endl;
    return 0;
  } catch (const std::exception &e) {
    std::cerr << argv[0] << ": " << e.what() << std::endl;
    return 1;
  }
}
