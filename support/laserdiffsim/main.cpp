// laserdiffsim: a simulated particle-size instrument on a pseudo-terminal,
// for the demo and for trying the driver by hand. Runs until interrupted.
#include "LaserdiffSimulator.h"
#include "SimulatorMain.h"

#include <iostream>

namespace po = boost::program_options;
namespace Simulators = Brinewright::Simulators;
using Brinewright::LaserdiffSim::LaserdiffSimulator;

namespace {

void Serve(const po::variables_map &values) {
  // Built without power so that the options below are in place first: PowerOn reads AS to choose
  // between prompt and sampling, and the banner is queued with the answer delay in force at that
  // moment.
  LaserdiffSimulator simulator(values["link"].as<std::string>(), false);
  simulator.SetSerialNumber(values["serial"].as<int>());
  simulator.SetSetting("AS", values.count("autostart") ? "1" : "0");
  simulator.SetSamplePeriod(LaserdiffSimulator::Millis(values["sample-period"].as<unsigned>()));
  simulator.SetAnswerDelay(LaserdiffSimulator::Millis(values["answer-delay"].as<unsigned>()));
  // Options without a value are simply present or absent, so count() is their test; the others are
  // read with as<>(), which relies on a default or on the option being required.
  simulator.SetSilent(values.count("silent") > 0);
  simulator.SetBadNumbers(values.count("bad-numbers") > 0);
  simulator.SetShortScans(values.count("short-scans") > 0);
  simulator.SetKeepFiles(values.count("keep-files") > 0);
  // With "off" the simulator still opens its link and records what it hears, but writes nothing.
  if (!values.count("off"))
    simulator.PowerOn();

  // std::endl flushes, so a script reading this through a pipe sees the path while the simulator
  // is running.
  std::cout << "laserdiffsim: instrument on " << simulator.LinkPath() << std::endl;
  // The simulator is a local object and lives only as long as this call waits.
  Simulators::AwaitStopSignal("laserdiffsim");
}

} // namespace

int main(int argc, char *argv[]) {
  po::options_description options("laserdiffsim options");
  options.add_options()("help",
                        "this text")("link", po::value<std::string>()->required(),
                                     "path of the symbolic link to the instrument's serial device")(
      "off", "start unpowered (silent until the driver's power message would switch it on)")(
      "autostart", "sample from power-up (AS=1)")(
      "sample-period", po::value<unsigned>()->default_value(1000),
      "ms between samples")("serial", po::value<int>()->default_value(1234), "serial number")(
      "answer-delay", po::value<unsigned>()->default_value(0), "answer delay, ms")(
      "silent", "answer nothing")("bad-numbers", "bad numbers in settings and samples")(
      "short-scans", "samples and background scans of 30 values")(
      "keep-files", "answer a delete confirmation with the prompt only");
  return Simulators::RunSimulator(argc, argv, options, Serve);
}
