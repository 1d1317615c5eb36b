#include "InertialCommands.h"

#include "Tidings/RunTimeTypeName.h"

#include "TarvoFramework/TextUtilities.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>

#include <stdexcept>

namespace Brinewright {
namespace Inertial {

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
