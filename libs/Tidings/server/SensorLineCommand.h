#pragma once

#include "Tidings/server/SensorSimpleCommand.h"

#include "TarvoFramework/logging/Logger.h"

#include <string>

namespace Brinewright {
namespace Tidings {

// A driver command of one action that keeps the line it was parsed from, as a record of
// the request, and the logger its action writes to.
template <class ControllerBase0, class CommandBase, class CommandID, class Exceptions>
class SensorLineCommand
    : public SensorSimpleCommand<ControllerBase0, CommandBase, CommandID, Exceptions> {
public:
  SensorLineCommand(ControllerBase0 &controller, const std::string &commandLine,
                    TarvoFramework::Logger &logger)
      : SensorSimpleCommand<ControllerBase0, CommandBase, CommandID, Exceptions>(controller),
        commandLine(commandLine), logger(logger) {}

  const std::string &GetCommandLine() const { return commandLine; }

protected:
  std::string commandLine;
  TarvoFramework::Logger &logger;
};

} // namespace Tidings
} // namespace Brinewright
