#include "SLCommands.h"

#include "Tidings/RunTimeTypeName.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>

#include <cstdlib>
#include <stdexcept>

namespace Brinewright {
namespace Shorecomm {

void SLCommand::Execute() {
  SignalStarted();
  try {
    Action();
  } catch (const std::exception &e) {
    SetException(Tidings::SensorControllerExceptions::NotReadyNumber,
                 FailurePrefix() + Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'");
  }
}

bool SLCommand::Matches(const TarvoFramework::CmdLineParser &parser, const std::string &keyword,
                        const std::string &verb) {
  if (parser.Count() < 2 || !boost::algorithm::iequals(parser[0], keyword) ||
      !boost::algorithm::iequals(parser[1], verb))
    return false;
  if (parser.Count() > 3)
    throw std::invalid_argument("Too many arguments");
  return true;
}

SLCommandPtr SLActivateCmd::Parse(const std::string &keyword, const std::string &verb,
                                  SLControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser, SLParsingContext &,
                                  TarvoFramework::Logger &logger) {
  if (!Matches(parser, keyword, verb))
    return SLCommandPtr();
  return boost::make_shared<SLActivateCmd>(controller, parser.GetOriginalCmdLine(), logger);
}

SLCommandPtr SLDeactivateCmd::Parse(const std::string &keyword, const std::string &verb,
                                    SLControllerBase0 &controller,
                                    const TarvoFramework::CmdLineParser &parser, SLParsingContext &,
                                    TarvoFramework::Logger &logger) {
  if (!Matches(parser, keyword, verb))
    return SLCommandPtr();
  return boost::make_shared<SLDeactivateCmd>(controller, parser.GetOriginalCmdLine(), logger);
}

SLCommandPtr SLConnectCmd::Parse(const std::string &keyword, const std::string &verb,
                                 SLControllerBase0 &controller,
                                 const TarvoFramework::CmdLineParser &parser, SLParsingContext &,
                                 unsigned long defaultSeconds, TarvoFramework::Logger &logger) {
  if (!Matches(parser, keyword, verb))
    return SLCommandPtr();
  // A negative number wraps to a very long time, which the controller cuts
  // to its maximum.
  const unsigned long seconds =
      parser.Count() == 3 ? static_cast<unsigned long>(std::strtol(parser[2].c_str(), nullptr, 10))
                          : defaultSeconds;
  return boost::make_shared<SLConnectCmd>(controller, parser.GetOriginalCmdLine(), seconds, logger);
}

} // namespace Shorecomm
} // namespace Brinewright
