#pragma once

#include "InertialControllerBase0.h"

#include "Tidings/SensorSimpleCommand.h"

#include "TarvoFramework/CmdLineParser.h"
#include "TarvoFramework/Logger.h"

#include <string>

namespace Brinewright {
namespace Inertial {

typedef InertialControllerBase0::ParsingContext InertialParsingContext;

// What the verbs share: one action, its answer, and NotReady with the verb's prefix.
typedef Tidings::SensorSimpleCommand<InertialControllerBase0, InertialCommandBase,
                                     InertialCommandID, Tidings::SensorControllerExceptions>
    InertialSimpleCmd;

// (without starting anything), and answers with the flag.
class InertialAutoStartCmd : public InertialSimpleCmd {
public:
  InertialAutoStartCmd(InertialControllerBase0 &controller, bool queryOnly, bool newValue)
      : InertialSimpleCmd(controller), queryOnly(queryOnly), newValue(newValue) {}
  static InertialCommandPtr Parse(const std::string &keyword, const std::string &verb,
                                  InertialControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser,
                                  InertialParsingContext &context, TarvoFramework::Logger &logger);

protected:
  const char *FailurePrefix() const override {
    return "Caught exception while setting AutoStart: ";
  }
  bool Action(std::string &answer) override;

private:
  bool queryOnly;
  bool newValue;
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
class InertialStopCmd : public InertialSimpleCmd {
public:
  using InertialSimpleCmd::InertialSimpleCmd;
  static InertialCommandPtr Parse(const std::string &keyword, const std::string &verb,
                                  InertialControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser,
                                  InertialParsingContext &context, TarvoFramework::Logger &logger);

protected:
  const char *FailurePrefix() const override { return "Caught exception while stopping: "; }
  bool Action(std::string &) override {
    controller.Stop();
    return false;
  }
};

} // namespace Inertial
} // namespace Brinewright
