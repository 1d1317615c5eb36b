#pragma once

#include "InertialControllerBase0.h"

#include "Tidings/server/SensorSimpleCommand.h"
#include "Tidings/server/SensorStandardVerbs.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/logging/Logger.h"

#include <string>

namespace Brinewright {
namespace Inertial {

typedef InertialControllerBase0::ParsingContext InertialParsingContext;

// What the verbs share: one action, its answer, and NotReady with the verb's prefix.
typedef Tidings::SensorSimpleCommand<InertialControllerBase0, InertialCommandBase,
                                     InertialCommandID, Tidings::SensorControllerExceptions>
    InertialSimpleCmd;

// "--autostart [<bool>]": sets the persisted flag that starts the sensor at the next start
// (without starting anything), and answers with the flag.
class InertialAutoStartCmd : public Tidings::SensorAutoStartCommand<InertialSimpleCmd> {
public:
  using SensorAutoStartCommand::SensorAutoStartCommand;
  static InertialCommandPtr Parse(const std::string &keyword, const std::string &verb,
                                  InertialControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser,
                                  InertialParsingContext &context, TarvoFramework::Logger &logger);
};

// "--output [<file>]": takes the file as the output file when a name is given, and
// answers with the remembered name.
class InertialOutputCmd : public InertialSimpleCmd {
public:
  InertialOutputCmd(InertialControllerBase0 &controller, const std::string &fileName,
                    bool queryOnly)
      : InertialSimpleCmd(controller), fileName(fileName), queryOnly(queryOnly) {}
  static InertialCommandPtr Parse(const std::string &keyword, const std::string &verb,
                                  InertialControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser,
                                  InertialParsingContext &context, TarvoFramework::Logger &logger);

protected:
  const char *FailurePrefix() const override {
    return "Caught exception while setting output file: ";
  }
  bool Action(std::string &answer) override;

private:
  std::string fileName;
  bool queryOnly;
};

// "--start": starts the sensor and the recording.
class InertialStartCmd : public InertialSimpleCmd {
public:
  using InertialSimpleCmd::InertialSimpleCmd;
  static InertialCommandPtr Parse(const std::string &keyword, const std::string &verb,
                                  InertialControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser,
                                  InertialParsingContext &context, TarvoFramework::Logger &logger);

protected:
  const char *FailurePrefix() const override { return "Caught exception while starting: "; }
  bool Action(std::string &) override {
    controller.Start();
    return false;
  }
};

// "--stop": stops the sensor and closes the output file once every queued line is written.
class InertialStopCmd : public Tidings::SensorStopCommand<InertialSimpleCmd> {
public:
  using SensorStopCommand::SensorStopCommand;
  static InertialCommandPtr Parse(const std::string &keyword, const std::string &verb,
                                  InertialControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser,
                                  InertialParsingContext &context, TarvoFramework::Logger &logger);
};

} // namespace Inertial
} // namespace Brinewright
