// atmodemsim: a simulated AT-command acoustic modem on a pseudo-terminal, for the demo and
// for trying the driver by hand. Runs until interrupted.
#include "AtModemSimulator.h"
#include "SimulatorMain.h"

#include <iostream>

namespace po = boost::program_options;
namespace Simulators = Brinewright::Simulators;
using Brinewright::AtModemSim::AtModemSimulator;

namespace {

// The simulator is a local, so it exists until AwaitStopSignal returns and Serve ends. Options
// that take no argument are read by count() alone, since only their presence matters.
void Serve(const po::variables_map &values) {
  const bool switched = values.count("power-file") > 0;
  // With a power file the second argument is false and the file is left to switch the modem;
  // without one it is true, as the help text promises a modem that is always on.
  AtModemSimulator simulator(values["link"].as<std::string>(), !switched);
  if (switched)
    simulator.WatchPowerFile(values["power-file"].as<std::string>());
  simulator.SetGuardTime(AtModemSimulator::Millis(values["guard-ms"].as<unsigned>()));
  simulator.SetAnswerDelay(AtModemSimulator::Millis(values["answer-delay"].as<unsigned>()));
  simulator.SetSilent(values.count("silent") > 0);
  simulator.SetRemoteSilent(values.count("remote-silent") > 0);
  // The option is worded as a negative, so the test is reversed: echo stays on unless --no-echo
  // was given.
  simulator.SetEcho(values.count("no-echo") == 0);

  std::cout << "atmodemsim: modem on " << simulator.LinkPath() << std::endl;
  Simulators::AwaitStopSignal("atmodemsim");
}

} // namespace

int main(int argc, char *argv[]) {
  po::options_description options("atmodemsim options");
  options.add_options()("help",
                        "this text")("link", po::value<std::string>()->required(),
                                     "path of the symbolic link to the modem's serial device")(
      "power-file", po::value<std::string>(),
      "file whose content (1 or on) switches the modem; without it the modem is always on")(
      "guard-ms", po::value<unsigned>()->default_value(500), "escape guard time, ms")(
      "answer-delay", po::value<unsigned>()->default_value(0), "answer delay (busy), ms")(
      "silent", "answer nothing")("remote-silent", "the remote modem answers nothing")(
      "no-echo", "the remote modem does not echo data");
  // Serve looks the values up by these names and types, and as<>() throws on a mismatch, so an
  // option renamed or retyped above must change there too.
  return Simulators::RunSimulator(argc, argv, options, Serve);
}
