#include "SLCommands.h"

#include "Tidings/server/SensorSimpleCommand.h"

#include "TarvoFramework/values/NumberRange.h"

#include <boost/make_shared.hpp>

#include <limits>
#include <stdexcept>

namespace Brinewright {
namespace Shorecomm {

namespace {

const unsigned maximumTokens = 3;

// The line is the keyword and the verb, with at most one argument.
bool Matches(const std::string &keyword, const std::string &verb,
             const TarvoFramework::CmdLineParser &parser) {
  return Tidings::MatchesCommandVerb(keyword, verb, parser, maximumTokens);
}

// Signals the start and runs call; a std::exception of it is recorded as NotReady with
// failurePrefix, the exception's type and its message.
template <class Call>
void RunControllerCall(SLConcreteCommand &command, const char *failurePrefix, Call call) {
  Tidings::RunCommandAction<Tidings::SensorControllerExceptions>(command, failurePrefix,
                                                                 [&call](std::string &) {
                                                                   call();
                                                                   return false; // no answer
                                                                 });
}

} // namespace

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
  // Any whole number of seconds: the controller cuts it to maxStayConnectedSeconds, and a
  // negative one, which the unsigned comparison has always read as a very long time, is cut
  // the same way without being wrapped. Only a text that is no number is refused.
  unsigned long seconds = defaultSeconds;
  if (parser.Count() == 3) {
    const long long read = TarvoFramework::ReadWholeNumber<long long>(
        "Shorecomm --connect", parser[2],
        "a whole number of seconds (more than maxStayConnectedSeconds, or a negative one, "
        "stays connected for maxStayConnectedSeconds)");
    seconds =
        read < 0 ? std::numeric_limits<unsigned long>::max() : static_cast<unsigned long>(read);
  }
  return boost::make_shared<SLConnectCmd>(controller, parser.GetOriginalCmdLine(), seconds, logger);
}

void SLActivateCmd::Execute() {
  RunControllerCall(*this,
                    "Caught exception while activating: ", [this] { controller.Activate(); });
}

void SLDeactivateCmd::Execute() {
  RunControllerCall(*this,
                    "Caught exception while deactivating: ", [this] { controller.Deactivate(); });
}

void SLConnectCmd::Execute() {
  RunControllerCall(*this, "Caught exception while setting connect: ", [this] {
    controller.StayConnected(seconds);
  });
}

} // namespace Shorecomm
} // namespace Brinewright
