#include "InertialCommands.h"

#include "Tidings/RunTimeTypeName.h"

#include "TarvoFramework/TextUtilities.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>

#include <stdexcept>

namespace Brinewright {
namespace Inertial {

void InertialSimpleCmd::Execute() {
  SignalStarted();
  try {
    std::string answer;
    if (Action(answer) && outputFormatter)
      outputFormatter->AppendOutput(answer);
  } catch (const std::exception &e) {
    SetException(Tidings::SensorControllerExceptions::NotReadyNumber,
                 FailurePrefix() + Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'");
  }
}

bool InertialSimpleCmd::Matches(const std::string &keyword, const std::string &verb,
                                const TarvoFramework::CmdLineParser &parser,
                                unsigned maximumTokens) {
  if (parser.Count() < 2 || !boost::algorithm::iequals(parser[0], keyword) ||
      !boost::algorithm::iequals(parser[1], verb))
    return false;
  if (parser.Count() > maximumTokens)
    throw std::invalid_argument("Too many arguments");
  return true;
}

InertialCommandPtr InertialAutoStartCmd::Parse(const std::string &keyword, const std::string &verb,
                                               InertialControllerBase0 &controller,
                                               const TarvoFramework::CmdLineParser &parser,
                                               InertialParsingContext &, TarvoFramework::Logger &) {
  if (!Matches(keyword, verb, parser, 3))
    return InertialCommandPtr();
  const bool queryOnly = parser.Count() == 2;
  const bool value = !queryOnly && TarvoFramework::StringToBoolean(parser[2]);
  return boost::make_shared<InertialAutoStartCmd>(controller, queryOnly, value);
}

bool InertialAutoStartCmd::Action(std::string &answer) {
  if (!queryOnly)
    controller.SetAutoStart(newValue);
  answer = TarvoFramework::BooleanToString(controller.GetPersistSettings().GetAutoStart());
  return true;
}

InertialCommandPtr InertialOutputCmd::Parse(const std::string &keyword, const std::string &verb,
                                            InertialControllerBase0 &controller,
                                            const TarvoFramework::CmdLineParser &parser,
                                            InertialParsingContext &, TarvoFramework::Logger &) {
  if (!Matches(keyword, verb, parser, 3))
    return InertialCommandPtr();
  const bool queryOnly = parser.Count() == 2;
  return boost::make_shared<InertialOutputCmd>(controller, queryOnly ? "" : parser[2], queryOnly);
}

bool InertialOutputCmd::Action(std::string &answer) {
  if (!queryOnly)
    controller.SetOutputFile(fileName);
  answer = controller.GetPersistSettings().GetOutputFilename();
  return true;
}

InertialCommandPtr InertialStartCmd::Parse(const std::string &keyword, const std::string &verb,
                                           InertialControllerBase0 &controller,
                                           const TarvoFramework::CmdLineParser &parser,
                                           InertialParsingContext &, TarvoFramework::Logger &) {
  if (!Matches(keyword, verb, parser, 2))
    return InertialCommandPtr();
  return boost::make_shared<InertialStartCmd>(controller);
}

InertialCommandPtr InertialStopCmd::Parse(const std::string &keyword, const std::string &verb,
                                          InertialControllerBase0 &controller,
                                          const TarvoFramework::CmdLineParser &parser,
                                          InertialParsingContext &, TarvoFramework::Logger &) {
  if (!Matches(keyword, verb, parser, 2))
    return InertialCommandPtr();
  return boost::make_shared<InertialStopCmd>(controller);
}

} // namespace Inertial
} // namespace Brinewright
