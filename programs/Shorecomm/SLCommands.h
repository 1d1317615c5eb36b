#pragma once

#include "SLControllerBase0.h"

#include "Tidings/server/SensorConcreteCommand.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/logging/Logger.h"

#include <string>

namespace Brinewright {
namespace Shorecomm {

typedef SLControllerBase0::ParsingContext SLParsingContext;

// The three verbs each take at most one argument and override only Execute; what they share
// (matching their line, and running their controller call so that its failure becomes
// NotReady with the verb's failure text) are free functions of SLCommands.cpp.

// "--activate": creates and starts the shore channels.
class SLActivateCmd : public SLConcreteCommand {
public:
  SLActivateCmd(SLControllerBase0 &controller, const std::string &commandLine,
                TarvoFramework::Logger &)
      : SLConcreteCommand(controller), commandLine(commandLine) {}
  static SLCommandPtr Parse(const std::string &keyword, const std::string &verb,
                            SLControllerBase0 &controller,
                            const TarvoFramework::CmdLineParser &parser, SLParsingContext &context,
                            TarvoFramework::Logger &logger);
  void Execute() override;

private:
  std::string commandLine;
};

// "--deactivate": shuts the shore channels down.
class SLDeactivateCmd : public SLConcreteCommand {
public:
  SLDeactivateCmd(SLControllerBase0 &controller, const std::string &commandLine,
                  TarvoFramework::Logger &)
      : SLConcreteCommand(controller), commandLine(commandLine) {}
  static SLCommandPtr Parse(const std::string &keyword, const std::string &verb,
                            SLControllerBase0 &controller,
                            const TarvoFramework::CmdLineParser &parser, SLParsingContext &context,
                            TarvoFramework::Logger &logger);
  void Execute() override;

private:
  std::string commandLine;
};

// "--connect [seconds]": stays connected for the time given, else the default.
class SLConnectCmd : public SLConcreteCommand {
public:
  SLConnectCmd(SLControllerBase0 &controller, const std::string &commandLine, unsigned long seconds,
               TarvoFramework::Logger &)
      : SLConcreteCommand(controller), commandLine(commandLine), seconds(seconds) {}
  static SLCommandPtr Parse(const std::string &keyword, const std::string &verb,
                            SLControllerBase0 &controller,
                            const TarvoFramework::CmdLineParser &parser, SLParsingContext &context,
                            unsigned long defaultSeconds, TarvoFramework::Logger &logger);
  void Execute() override;
  unsigned long GetSeconds() const { return seconds; }

private:
  std::string commandLine;
  unsigned long seconds;
};

} // namespace Shorecomm
} // namespace Brinewright
