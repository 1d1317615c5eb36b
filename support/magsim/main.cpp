// magsim: a simulated towed magnetometer on a pseudo-terminal, for the demo
// and for trying the driver by hand. Runs until interrupted.
#include "MagnetometerSimulator.h"

#include <boost/program_options.hpp>

#include <csignal>
#include <iostream>

namespace po = boost::program_options;
using Brinewright::MagSim::MagnetometerSimulator;

int main(int argc, char *argv[]) {
  try {
    po::options_description options("magsim options");
    options.add_options()("help", "this text")(
        "link", po::value<std::string>()->required(),
        "path of the symbolic link to the instrument's serial device")(
        "offset", po::value<double>()->default_value(0.0),
        "seconds the instrument clock runs ahead of the system clock")(
        "field", po::value<double>()->default_value(52123.4567), "magnetic field, nT")(
        "flags", po::value<std::string>()->default_value(""), "warning letters (W, P, M, G)")(
        "zero-pressure", po::value<unsigned>()->default_value(12), "zero-pressure reading, mV")(
        "answer-delay", po::value<unsigned>()->default_value(0), "answer delay, ms")(
        "silent", "answer nothing and send no records")("split", "send each record in two bursts")(
        "join", "send two records per burst")("nul", po::value<unsigned>()->default_value(0),
                                              "records that carry a NUL character");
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

    MagnetometerSimulator simulator(values["link"].as<std::string>());
    simulator.SetClockOffset(values["offset"].as<double>());
    simulator.SetField(values["field"].as<double>());
    simulator.SetFlags(values["flags"].as<std::string>());
    simulator.SetZeroPressure(values["zero-pressure"].as<unsigned>());
    simulator.SetAnswerDelay(MagnetometerSimulator::Millis(values["answer-delay"].as<unsigned>()));
    simulator.SetSilent(values.count("silent") > 0);
    if (values.count("split"))
      simulator.SetRecordDelivery(MagnetometerSimulator::RecordDelivery::Split);
    else if (values.count("join"))
      simulator.SetRecordDelivery(MagnetometerSimulator::RecordDelivery::Joined);
    simulator.CorruptNextRecords(values["nul"].as<unsigned>());

    std::cout << "magsim: instrument on " << simulator.LinkPath() << std::endl;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::cout << "magsim: stopped by signal " << signal << std::endl;
    return 0;
  } catch (const std::exception &e) {
    std::cerr << argv[0] << ": " << e.what() << std::endl;
    return 1;
  }
}
