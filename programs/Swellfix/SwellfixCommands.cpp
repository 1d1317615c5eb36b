#include "SwellfixCommands.h"

#include "Tidings/RunTimeTypeName.h"

#include "TarvoFramework/TextUtilities.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <cstdint>
#include <stdexcept>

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
  if (!Matches(keyword, verb, parser, 3))
    return SwellfixCommandPtr();
  const bool queryOnly = parser.Count() == 2;
  const bool value = !queryOnly && TarvoFramework::StringToBoolean(parser[2]);
  return boost::make_shared<SwellfixAutoStartCmd>(controller, queryOnly, value);
}

bool SwellfixAutoStartCmd::Action(std::string &answer) {
  if (!queryOnly)
    controller.SetAutoStart(newValue);
  answer = TarvoFramework::BooleanToString(controller.GetPersistSettings().GetAutoStart());
  return true;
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
  if (!Matches(keyword, verb, parser, 2))
    return SwellfixCommandPtr();
  return boost::make_shared<SwellfixStopCmd>(controller);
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
