// umodemsim: simulated acoustic micro-modems on pseudo-terminals, joined by one
// acoustic medium, for trying the driver by hand. Runs until interrupted.
#include "ModemSimulator.h"
#include "SimulatorMain.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

namespace po = boost::program_options;
namespace Simulators = Brinewright::Simulators;
using namespace Brinewright::UmodemSim;

namespace {

// Only an exact match is accepted: 9600 gives B9600, while 9601 throws std::invalid_argument with
// the number in its text. The table is needed because a termios speed code need not equal the baud
// number.
speed_t SpeedOf(unsigned baud) {
  static const std::map<unsigned, speed_t> speeds = {
      {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200},
      {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}};
  const auto found = speeds.find(baud);
  if (found == speeds.end())
    throw std::invalid_argument("--baud " + std::to_string(baud) + " is not a modem rate");
  return found->second;
}

// Turns the parsed options into one medium and one modem per link, then blocks until told to stop.
// Everything lives in locals, so returning or throwing takes the modems down.
void Serve(const po::variables_map &values) {
  // One set of faults serves all the modems. Fields without an option here, such as pieceGap,
  // withholdAcks and ignored, keep their defaults.
  ModemSimulator::Faults faults;
  // Options declared without a value are read by their presence, hence count() rather than as().
  faults.silent = values.count("silent") > 0;
  faults.echoDelay = ModemSimulator::Millis(values["echo-delay"].as<unsigned>());
  faults.changedEcho = values.count("changed-echo") > 0;
  faults.badChecksum = values.count("bad-checksum") > 0;
  faults.pieces = values["pieces"].as<unsigned>();
  faults.interjection = values["interject"].as<std::string>();
  faults.withholdResults = values.count("withhold-results") > 0;
  // Looked up before any modem exists, so a bad rate ends the run with no link published.
  const speed_t speed = SpeedOf(values["baud"].as<unsigned>());

  // Must be declared before the modems: they keep a reference to it, and locals are destroyed in
  // reverse order.
  AcousticMedium medium(values["travel-time"].as<double>(), values["loss"].as<double>(),
                        values["seed"].as<unsigned>());
  const std::vector<unsigned> testData = values["test-data"].as<std::vector<unsigned>>();
  // Held by pointer because a ModemSimulator can be neither copied nor moved, which a growing
  // vector would require.
  std::vector<std::unique_ptr<ModemSimulator>> modems;
  unsigned unitID = values["first-id"].as<unsigned>();
  for (const std::string &link : values["link"].as<std::vector<std::string>>()) {
    // IDs follow the order of the links: with first-id 5, three links become units 5, 6 and 7.
    modems.push_back(std::make_unique<ModemSimulator>(medium, link, unitID++, speed));
    ModemSimulator &modem = *modems.back();
    modem.SetFaults(faults);
    // A unit with no host of its own answers a packet request with its own test data.
    const bool sendsTestData =
        std::find(testData.begin(), testData.end(), modem.UnitID()) != testData.end();
    if (sendsTestData)
      modem.SetParameter("ASD", "1");
    // std::endl flushes, so a script reading through a pipe sees each modem announced at once.
    std::cout << "umodemsim: unit " << modem.UnitID() << " on " << link
              << (sendsTestData ? ", sending test data when asked for a packet" : "") << std::endl;
  }
  Simulators::AwaitStopSignal("umodemsim");
}

} // namespace

int main(int argc, char *argv[]) {
  po::options_description options("umodemsim options");
  // Serve reads these values with as<T>(), which throws unless T is exactly the type declared
  // here. It does so without checking for presence, so each valued option needs a default or
  // required(). The empty vector's default also needs its text "none", as a vector cannot be
  // streamed for the help.
  options.add_options()("help", "this text")(
      "link", po::value<std::vector<std::string>>()->required(),
      "path of the symbolic link to a modem's serial device (once per modem)")(
      "first-id", po::value<unsigned>()->default_value(1),
      "unit ID of the first modem; the next ones count up")(
      "test-data",
      po::value<std::vector<unsigned>>()->default_value(std::vector<unsigned>(), "none"),
      "unit ID of a modem that answers a packet request with test data of its own (its "
      "ASD parameter 1); once per modem")("baud", po::value<unsigned>()->default_value(9600),
                                          "the modems' baud rate")(
      "travel-time", po::value<double>()->default_value(0.5), "one-way travel time, s")(
      "loss", po::value<double>()->default_value(0.0),
      "chance that a crossing is lost, 0..1")("seed", po::value<unsigned>()->default_value(1),
                                              "seed of the losses")("silent", "answer nothing")(
      "echo-delay", po::value<unsigned>()->default_value(0), "echo delay, ms")(
      "changed-echo", "echo with a changed last field")("bad-checksum", "send wrong checksums")(
      "pieces", po::value<unsigned>()->default_value(1), "write each sentence in pieces")(
      "interject", po::value<std::string>()->default_value(""),
      "payload sent after each echo, e.g. CAERR,000000,CCL,4,late")("withhold-results",
                                                                    "send echoes but no results");
  return Simulators::RunSimulator(argc, argv, options, Serve);
}
