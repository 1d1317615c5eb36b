#include "SwellfixCommands.h"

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

// A period a caller can mean: a positive number of minutes (the controller limits it to 20 to
// 120). A negative, zero or oversized number is refused with the range, as BadParameter; a
// text that is no number stays the conversion's error.
int PeriodMinutes(const std::string &text) {
  std::int32_t minutes = 0;
  if (boost::conversion::try_lexical_convert(text, minutes) && minutes >= 1)
    return minutes;
  const std::size_t digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos)
    throw std::invalid_argument("SWFIX --period " + text +
                                ": the period is a number of minutes from 20 to 120");
  return ToInteger(text);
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
                                               queryOnly ? 0 : PeriodMinutes(parser[2]));
}

bool SwellfixPeriodCmd::Action(std::string &answer) {
  if (!queryOnly)
    controller.SetPeriod(minutes);
  answer = " '" + std::to_string(controller.GetPeriod()) + "'";
  return true;
}

} // namespace Swellfix
} // namespace Brinewright
