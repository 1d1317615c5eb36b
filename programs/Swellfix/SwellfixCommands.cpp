#include "SwellfixCommands.h"

#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <cstdint>

namespace Brinewright {
namespace Swellfix {

namespace {

// A text that is no 32-bit integer throws boost::bad_lexical_cast, which is no
// std::invalid_argument: the caller sees NotReady rather than BadParameter.
int ToInteger(const std::string &text) {
  return boost::lexical_cast<std::int32_t>(text);
}

} // namespace

SwellfixCommandPtr SwellfixAutoStartCmd::Parse(const std::string &keyword, const std::string &verb,
                                               SwellfixControllerBase0 &controller,
                                               const TarvoFramework::CmdLineParser &parser,
                                               SwellfixParsingContext &, TarvoFramework::Logger &) {
  return ParseAs<SwellfixAutoStartCmd>(keyword, verb, controller, parser);
}

SwellfixCommandPtr SwellfixStartCmd::Parse(const std::string &keyword, const std::string &verb,
                                           SwellfixControllerBase0 &controller,
                                           const TarvoFramework::CmdLineParser &parser,
                                           SwellfixParsingContext &, TarvoFramework::Logger &) {
  if (!Matches(keyword, verb, parser, 3))
    return SwellfixCommandPtr();
  const int inputType = parser.Count() == 3 ? ToInteger(parser[2]) : -1;
  return boost::make_shared<SwellfixStartCmd>(controller, inputType);
}

SwellfixCommandPtr SwellfixStopCmd::Parse(const std::string &keyword, const std::string &verb,
                                          SwellfixControllerBase0 &controller,
                                          const TarvoFramework::CmdLineParser &parser,
                                          SwellfixParsingContext &, TarvoFramework::Logger &) {
  return ParseWithoutArguments<SwellfixStopCmd>(keyword, verb, parser, controller);
}

SwellfixCommandPtr SwellfixPeriodCmd::Parse(const std::string &keyword, const std::string &verb,
                                            SwellfixControllerBase0 &controller,
                                            const TarvoFramework::CmdLineParser &parser,
                                            SwellfixParsingContext &, TarvoFramework::Logger &) {
  if (!Matches(keyword, verb, parser, 3))
    return SwellfixCommandPtr();
  const bool queryOnly = parser.Count() == 2;
  return boost::make_shared<SwellfixPeriodCmd>(controller, queryOnly,
                                               queryOnly ? 0 : ToInteger(parser[2]));
}

bool SwellfixPeriodCmd::Action(std::string &answer) {
  if (!queryOnly)
    controller.SetPeriod(minutes);
  answer = " '" + std::to_string(controller.GetPeriod()) + "'";
  return true;
}

} // namespace Swellfix
} // namespace Brinewright
