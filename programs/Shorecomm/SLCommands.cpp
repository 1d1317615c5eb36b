#include "SLCommands.h"

#include "Tidings/sensor/SensorSimpleCommand.h"

#include <boost/make_shared.hpp>

#include <cstdlib>
#include <stdexcept>

namespace Brinewright {
namespace Shorecomm {

namespace {

const unsigned maximumTokens = 3;

} // namespace

bool SLCommand::Matches(const std::string &keyword, const std::string &verb,
                        const TarvoFramework::CmdLineParser &parser) {
  return Tidings::MatchesCommandVerb(keyword, verb, parser, maximumTokens);
}

void SLCommand::RunControllerCall(const char *failurePrefix, const std::function<void()> &call) {
  Tidings::RunCommandAction<Tidings::SensorControllerExceptions>(*this, failurePrefix,
                                                                 [&call](std::string &) {
                                                                   call();
                                                                   return false; // no answer
                                                                 });
}

SLCommandPtr SLActivateCmd::Parse(const std::string &keyword, const std::string &verb,
                                  SLControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser, SLParsingContext &,
                                  TarvoFramework::Logger &logger) {
  if (!Matches(keyword, verb, parser))
    return SLCommandPtr();
  return boost::make_shared<SLActivateCmd>(controller, parser.GetOriginalCmdLine(), logger);
}

SLCommandPtr SLDeactivateCmd::Parse(const std::string &keyword, const std::string &verb,
                                    SLControllerBase0 &controller,
                                    const TarvoFramework::CmdLineParser &parser, SLParsingContext &,
                                    TarvoFramework::Logger &logger) {
  if (!Matches(keyword, verb, parser))
    return SLCommandPtr();
  return boost::make_shared<SLDeactivateCmd>(controller, parser.GetOriginalCmdLine(), logger);
}

SLCommandPtr SLConnectCmd::Parse(const std::string &keyword, const std::string &verb,
                                 SLControllerBase0 &controller,
                                 const TarvoFramework::CmdLineParser &parser, SLParsingContext &,
                                 unsigned long defaultSeconds, TarvoFramework::Logger &logger) {
  if (!Matches(keyword, verb, parser))
    return SLCommandPtr();
  // A negative number wraps to a very long time, which the controller cuts
  // to its maximum.
  const unsigned long seconds =
      parser.Count() == 3 ? static_cast<unsigned long>(std::strtol(parser[2].c_str(), nullptr, 10))
                          : defaultSeconds;
  return boost::make_shared<SLConnectCmd>(controller, parser.GetOriginalCmdLine(), seconds, logger);
}

void SLActivateCmd::Execute() {
  RunControllerCall("Caught exception while activating: ", [this] { controller.Activate(); });
}

void SLDeactivateCmd::Execute() {
  RunControllerCall("Caught exception while deactivating: ", [this] { controller.Deactivate(); });
}

void SLConnectCmd::Execute() {
  RunControllerCall("Caught exception while setting connect: ",
                    [this] { controller.StayConnected(seconds); });
}

} // namespace Shorecomm
} // namespace Brinewright
