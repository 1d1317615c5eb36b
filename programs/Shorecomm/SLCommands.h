#pragma once

#include "SLControllerBase0.h"

#include "Tidings/SensorLineCommand.h"

#include "TarvoFramework/CmdLineParser.h"
#include "TarvoFramework/Logger.h"

#include <string>

namespace Brinewright {
namespace Shorecomm {

typedef SLControllerBase0::ParsingContext SLParsingContext;

// The shape the three verbs share: the line they came from, and an Execute
// that turns a failure of the controller call into NotReady with the verb's
// failure text. Each verb takes at most one argument.
typedef Tidings::SensorLineCommand<SLControllerBase0, SLCommandBase, SLCommandID,
                                   Tidings::SensorControllerExceptions>
    SLCommand;

// "--activate": creates and starts the shore channels.
class SLActivateCmd : public SLCommand {
public:
  using SLCommand::SLCommand;
  static SLCommandPtr Parse(const std::string &keyword, const std::string &verb,
                            SLControllerBase0 &controller,
                            const TarvoFramework::CmdLineParser &parser, SLParsingContext &context,
                            TarvoFramework::Logger &logger);

protected:
  const char *FailurePrefix() const override { return "Caught exception while activating: "; }
  bool Action(std::string &) override {
    controller.Activate();
    return false;
  }
};

// "--deactivate": shuts the shore channels down.
class SLDeactivateCmd : public SLCommand {
public:
  using SLCommand::SLCommand;
  static SLCommandPtr Parse(const std::string &keyword, const std::string &verb,
                            SLControllerBase0 &controller,
                            const TarvoFramework::CmdLineParser &parser, SLParsingContext &context,
                            TarvoFramework::Logger &logger);

protected:
  const char *FailurePrefix() const override { return "Caught exception while deactivating: "; }
  bool Action(std::string &) override {
    controller.Deactivate();
    return false;
  }
};

// "--connect [seconds]": stays connected for the time given, else the default.
class SLConnectCmd : public SLCommand {
public:
  SLConnectCmd(SLControllerBase0 &controller, const std::string &commandLine, unsigned long seconds,
               TarvoFramework::Logger &logger)
      : SLCommand(controller, commandLine, logger), seconds(seconds) {}
  static SLCommandPtr Parse(const std::string &keyword, const std::string &verb,
                            SLControllerBase0 &controller,
                            const TarvoFramework::CmdLineParser &parser, SLParsingContext &context,
                            unsigned long defaultSeconds, TarvoFramework::Logger &logger);
  unsigned long GetSeconds() const { return seconds; }

protected:
  const char *FailurePrefix() const override { return "Caught exception while setting connect: "; }
  bool Action(std::string &) override {
    controller.StayConnected(seconds);
    return false;
  }

private:
  unsigned long seconds;
};

} // namespace Shorecomm
} // namespace Brinewright
