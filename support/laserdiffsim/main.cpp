// laserdiffsim: a simulated particle-size instrument on a pseudo-terminal,
// for the demo and for trying the driver by hand. Runs until interrupted.
#include "LaserdiffSimulator.h"

#include <boost/program_options.hpp>

#include <csignal>
#include <iostream>

namespace po = boost::program_options;
using Brinewright::LaserdiffSim::LaserdiffSimulator;

int main(int argc, char *argv[]) {
  try {
    po::options_description options("laserdiffsim options");
    options.add_options()("help", "this text")(
        "link", po::value<std::string>()->required(),
        "path of the symbolic link to the instrument's serial device")(
        "off", "start unpowered (silent until the driver's power message would switch it on)")(
        "autostart", "sample from power-up (AS=1)")(
        "sample-period", po::value<unsigned>()->default_value(1000),
        "ms between samples")("serial", po::value<int>()->default_value(1234), "serial number")(
        "answer-delay", po::value<unsigned>()->default_value(0), "answer delay, ms")(
        "silent", "answer nothing")("bad-numbers", "bad numbers in settings and samples")(
        "short-scans", "samples and background scans of 30 values")(
        "keep-files", "answer a delete confirmation with the prompt only");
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

    LaserdiffSimulator simulator(values["link"].as<std::string>(), false);
    simulator.SetSerialNumber(values["serial"].as<int>());
    simulator.SetSetting("AS", values.count("autostart") ? "1" : "0");
    simulator.SetSamplePeriod(LaserdiffSimulator::Millis(values["sample-period"].as<unsigned>()));
    simulator.SetAnswerDelay(LaserdiffSimulator::Millis(values["answer-delay"].as<unsigned>()));
    simulator.SetSilent(values.count("silent") > 0);
    simulator.SetBadNumbers(values.count("bad-numbers") > 0);
    simulator.SetShortScans(values.count("short-scans") > 0);
    simulator.SetKeepFiles(values.count("keep-files") > 0);
    if (!values.count("off"))
      simulator.PowerOn();

    std::cout << "laserdiffsim: instrument on " << simulator.LinkPath() << std::endl;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::cout << "laserdiffsim: stopped by signal " << signal << std::endl;
    return 0;
  } catch (const std::exception &e) {
    std::cerr << argv[0] << ": " << e.what() << std::endl;
    return 1;
  }
}
