// sbdsim: a simulated Iridium SBD modem on a pseudo-terminal, for the demo and
// for trying the driver by hand. Runs until interrupted.
#include "SBDModemSimulator.h"

#include <boost/program_options.hpp>

#include <csignal>
#include <iostream>

namespace po = boost::program_options;
using Brinewright::SBDSim::SBDModemSimulator;

int main(int argc, char *argv[]) {
  try {
    po::options_description options("sbdsim options");
    options.add_options()("help",
                          "this text")("link", po::value<std::string>()->required(),
                                       "path of the symbolic link to the modem's serial device")(
        "model", po::value<std::string>()->default_value("IRIDIUM 9600 Family SBD Transceiver"),
        "model text (AT+CGMM)")("signal", po::value<unsigned>()->default_value(4), "signal bars")(
        "answer-delay", po::value<unsigned>()->default_value(0), "answer delay, ms")(
        "mt", po::value<std::vector<std::string>>(),
        "a message waiting at the gateway (may be given more than once)")("silent",
                                                                          "answer nothing");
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

    SBDModemSimulator simulator(values["link"].as<std::string>());
    simulator.SetModel(values["model"].as<std::string>());
    simulator.SetSignal(values["signal"].as<unsigned>());
    simulator.SetAnswerDelay(SBDModemSimulator::Millis(values["answer-delay"].as<unsigned>()));
    simulator.SetSilent(values.count("silent") > 0);
    if (values.count("mt"))
      for (const std::string &message : values["mt"].as<std::vector<std::string>>())
        simulator.QueueMT(message);

    std::cout << "sbdsim: modem on " << simulator.LinkPath() << std::endl;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::cout << "sbdsim: stopped by signal " << signal << std::endl;
    return 0;
  } catch (const std::exception &e) {
    std::cerr << argv[0] << ": " << e.what() << std::endl;
    return 1;
  }
}
