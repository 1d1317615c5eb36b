// tagsim: a simulated acoustic tag receiver on a pseudo-terminal, for the demo
// and for trying the driver by hand. Runs until interrupted.
#include "TagSimulator.h"

#include <boost/program_options.hpp>

#include <csignal>
#include <iostream>

namespace po = boost::program_options;
using Brinewright::TagSim::TagSimulator;

int main(int argc, char *argv[]) {
  try {
    po::options_description options("tagsim options");
    options.add_options()("help",
                          "this text")("link", po::value<std::string>()->required(),
                                       "path of the symbolic link to the receiver's serial device")(
        "period", po::value<unsigned>()->default_value(0), "seconds between detections; 0: none")(
        "tag", po::value<std::string>()->default_value("A69-1601-1234"), "the detected tag's code")(
        "unanswered", po::value<std::string>(), "a command word left without answer");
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

    TagSimulator simulator(values["link"].as<std::string>());
    if (values.count("unanswered"))
      simulator.SetUnanswered(values["unanswered"].as<std::string>());
    simulator.SetDetectionPeriod(TagSimulator::Millis(1000 * values["period"].as<unsigned>()),
                                 values["tag"].as<std::string>());

    std::cout << "tagsim: receiver on " << simulator.LinkPath() << std::endl;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::cout << "tagsim: stopped by signal " << signal << std::endl;
    return 0;
  } catch (const std::exception &e) {
    std::cerr << argv[0] << ": " << e.what() << std::endl;
    return 1;
  }
}
