#include "SwellfixCommands.h"

#include "TarvoFramework/values/NumberRange.h"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace Brinewright {
namespace Swellfix {

namespace {

// The input type is any 32-bit integer (an unknown one starts no period); a text that is
// none is refused as a bad parameter with the range.
int InputType(const std::string &text) {
  return TarvoFramework::ReadNumberInRange<std::int32_t>("SWFIX --start", text,
                                                         std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max());
}

// Any signed 32-bit number of minutes: the controller brings it into 20 to 120. Only a text
// that is no such number is refused, as BadParameter, with what is taken.
int PeriodMinutes(const std::string &text) {
  return TarvoFramework::ReadWholeNumber<std::int32_t>(
      "SWFIX --period", text,
      "a whole number of minutes (20 to 120 are used, others are taken as the nearest)");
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
  const int inputType = parser.Count() == 3 ? InputType(parser[2]) : -1;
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
                                               queryOnly ? 0 : PeriodMinutes(parser[2]));
}

bool SwellfixPeriodCmd::Action(std::string &answer) {
  if (!queryOnly)
    controller.SetPeriod(minutes);
  // The number alone, as the other verbs answer theirs.
  answer = std::to_string(controller.GetPeriod());
  return true;
}

} // namespace Swellfix
} // namespace Brinewright
