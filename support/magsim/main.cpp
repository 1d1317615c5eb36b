// magsim: a simulated towed magnetometer on a pseudo-terminal, for the demo
// and for trying the driver by hand. Runs until interrupted.
#include "MagnetometerSimulator.h"
#include "SimulatorMain.h"

#include <iostream>

namespace po = boost::program_options;
namespace Simulators = Brinewright::Simulators;
using Brinewright::MagSim::MagnetometerSimulator;

namespace {

void Serve(const po::variables_map &values) {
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
  Simulators::AwaitStopSignal("magsim");
}

} // namespace

int main(int argc, char *argv[]) {
  po::options_description options("magsim options");
  options.add_options()("help",
                        "this text")("link", po::value<std::string>()->required(),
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
  return Simulators::RunSimulator(argc, argv, options, Serve);
}
