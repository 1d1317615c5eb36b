#pragma once

#include "SLControllerBase0.h"

#include "Tidings/sensor/SensorConcreteCommand.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/logging/Logger.h"

#include <functional>
#include <string>

namespace Brinewright {
namespace Shorecomm {

typedef SLControllerBase0::ParsingContext SLParsingContext;

typedef Tidings::SensorConcreteCommand<SLControllerBase0, SLCommandBase, SLCommandID,
                                       Tidings::SensorControllerExceptions>
    SLConcreteCommand;

// What the three verbs share: the line they came from, the logger, and the run of their
// controller call, whose failure becomes NotReady with the verb's failure text. Each verb
// takes at most one argument and overrides only Execute.
class SLCommand : public SLConcreteCommand {
public:
  SLCommand(SLControllerBase0 &controller, const std::string &commandLine,
            TarvoFramework::Logger &logger)
      : SLConcreteCommand(controller), commandLine(commandLine), logger(logger) {}

  const std::string &GetCommandLine() const { return commandLine; }

protected:
  // Signals the start and runs call; a std::exception of it is recorded as NotReady with
  // failurePrefix, the exception's type and its message.
  void RunControllerCall(const char *failurePrefix, const std::function<void()> &call);
  // The line is the keyword and the verb, with at most one argument.
  static bool Matches(const std::string &keyword, const std::string &verb,
                      const TarvoFramework::CmdLineParser &parser);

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
  void Execute() override;
};

// "--deactivate": shuts the shore channels down.
class SLDeactivateCmd : public SLCommand {
public:
  using SLCommand::SLCommand;
  static SLCommandPtr Parse(const std::string &keyword, const std::string &verb,
                            SLControllerBase0 &controller,
                            const TarvoFramework::CmdLineParser &parser, SLParsingContext &context,
                            TarvoFramework::Logger &logger);
  void Execute() override;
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
  void Execute() override;
  unsigned long GetSeconds() const { return seconds; }

private:
  unsigned long seconds;
};

} // namespace Shorecomm
} // namespace Brinewright
