// nereonsim: a simulated motion wave sensor on a pseudo-terminal, for the
// demo and for trying the driver by hand. Switched on at start; runs until
// interrupted.
#include "NereonSimulator.h"
#include "SimulatorMain.h"

#include <iostream>
#include <memory>

namespace po = boost::program_options;
namespace Simulators = Brinewright::Simulators;
using Brinewright::NereonSim::NereonSimulator;

namespace {

void Serve(const po::variables_map &values) {
  NereonSimulator simulator(values["link"].as<std::string>());
  simulator.SetSea(values["hs"].as<double>(), values["period"].as<double>(),
                   values["from"].as<double>());
  simulator.SetLinePeriod(NereonSimulator::Millis(values["line-ms"].as<unsigned>()));
  simulator.SetSilent(values.count("silent") > 0);
  simulator.PowerOn();
  // The driver opens its GPS port at start; this line gives it one.
  std::unique_ptr<Simulators::SimulatorLine> gpsLine;
  if (values.count("gps-link"))
    gpsLine = std::make_unique<Simulators::SimulatorLine>(
        values["gps-link"].as<std::string>(), Brinewright::TarvoFramework::ISerialPort::BR_9600,
        4096);

  std::cout << "nereonsim: sensor on " << simulator.LinkPath() << std::endl;
  Simulators::AwaitStopSignal("nereonsim");
}

} // namespace

int main(int argc, char *argv[]) {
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
  return Simulators::RunSimulator(argc, argv, options, Serve);
}
