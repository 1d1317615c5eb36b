#pragma once

#include "SLControllerBase0.h"

#include "TarvoFramework/CmdLineParser.h"
#include "TarvoFramework/Logger.h"

#include <string>

namespace Brinewright {
namespace Shorecomm {

typedef SLControllerBase0::ParsingContext SLParsingContext;

// The shape the three verbs share: the line they came from, and an Execute
// that turns a failure of the controller call into NotReady with the verb's
// failure text.
class SLCommand : public SLConcreteCommand {
public:
  SLCommand(SLControllerBase0 &controller, const std::string &commandLine,
            TarvoFramework::Logger &logger)
      : SLConcreteCommand(controller), commandLine(commandLine), logger(logger) {}

  const std::string &GetCommandLine() const { return commandLine; }
  void Execute() override;

protected:
  virtual const char *FailurePrefix() const = 0;
  virtual void Action() = 0;

  // True for "<keyword> <verb> ..." in any letter case; std::invalid_argument
  // "Too many arguments" past one argument.
  static bool Matches(const TarvoFramework::CmdLineParser &parser, const std::string &keyword,
                      const std::string &verb);

  std::string commandLine;
  TarvoFramework::Logger &logger;
};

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
  void Action() override { controller.Activate(); }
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
  void Action() override { controller.Deactivate(); }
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
  void Action() override { controller.StayConnected(seconds); }

private:
  unsigned long seconds;
};

} // namespace Shorecomm
} // namespace Brinewright
