#include "ChlorosenseCalibrationCommands.h"

#include "ChlorosenseInstrumentCommands.h"

#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

namespace Brinewright {
namespace Chlorosense {

using TarvoFramework::Logger;

void ChlorosenseCalibrationCommand::Execute() {
  SignalStarted();
  Reported(Name(), [this] { Apply(); });
}

void ChlorosenseCalibrationCommand::Numbers(double &a, double &b, double &c) const {
  a = boost::lexical_cast<double>(words.at(2));
  b = boost::lexical_cast<double>(words.at(3));
  c = boost::lexical_cast<double>(words.at(4));
}

template <class Command>
ChlorosenseCommandPtr
ChlorosenseCalibrationCommand::ParseTriple(const char *verb, ChlorosenseControllerBase0 &controller,
                                           const TarvoFramework::CmdLineParser &parser,
                                           Logger &logger,
                                           const ChlorosenseControllerSettings &settings) {
  if (parser.Count() < 3 || !Matches(parser, chlorosenseKeyword, {verb}))
    return ChlorosenseCommandPtr();
  LimitTokens(parser, 5);
  if (parser.Count() != 5)
    throw std::invalid_argument("Missing arguments");
  return boost::make_shared<Command>(controller, parser.GetTokens(), logger, settings);
}

ChlorosenseCommandPtr
ChlorosenseSetCalibTempCommand::Parse(ChlorosenseControllerBase0 &controller,
                                      const TarvoFramework::CmdLineParser &parser, Logger &logger,
                                      const ChlorosenseControllerSettings &settings) {
  return ParseTriple<ChlorosenseSetCalibTempCommand>("--calibtemp", controller, parser, logger,
                                                     settings);
}

ChlorosenseCommandPtr
ChlorosenseSetCalibRefCommand::Parse(ChlorosenseControllerBase0 &controller,
                                     const TarvoFramework::CmdLineParser &parser, Logger &logger,
                                     const ChlorosenseControllerSettings &settings) {
  return ParseTriple<ChlorosenseSetCalibRefCommand>("--calibref", controller, parser, logger,
                                                    settings);
}

ChlorosenseCommandPtr
ChlorosenseSetCalibSigCommand::Parse(ChlorosenseControllerBase0 &controller,
                                     const TarvoFramework::CmdLineParser &parser, Logger &logger,
                                     const ChlorosenseControllerSettings &settings) {
  return ParseTriple<ChlorosenseSetCalibSigCommand>("--calibsig", controller, parser, logger,
                                                    settings);
}

ChlorosenseCommandPtr
ChlorosenseSetCalibSerialCommand::Parse(ChlorosenseControllerBase0 &controller,
                                        const TarvoFramework::CmdLineParser &parser, Logger &logger,
                                        const ChlorosenseControllerSettings &settings) {
  if (parser.Count() < 3 || !Matches(parser, chlorosenseKeyword, {"--calibserial"}))
    return ChlorosenseCommandPtr();
  LimitTokens(parser, 3);
  return boost::make_shared<ChlorosenseSetCalibSerialCommand>(controller, parser.GetTokens(),
                                                              logger, settings);
}

void ChlorosenseSetCalibTempCommand::Apply() {
  double a, b, c;
  Numbers(a, b, c);
  controller.SetCalibTemperature(a, b, c);
}

void ChlorosenseSetCalibRefCommand::Apply() {
  double a, b, c;
  Numbers(a, b, c);
  controller.SetCalibFluoroRef(a, b, c);
}

void ChlorosenseSetCalibSigCommand::Apply() {
  double a, b, c;
  Numbers(a, b, c);
  controller.SetCalibFluoroSig(a, b, c);
}

void ChlorosenseSetCalibSerialCommand::Apply() {
  controller.SetCalibSerial(words.at(2));
}

} // namespace Chlorosense
} // namespace Brinewright
