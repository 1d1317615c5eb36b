#pragma once

#include "InertialControllerBase0.h"

#include "TarvoFramework/CmdLineParser.h"
#include "TarvoFramework/Logger.h"

#include <string>

namespace Brinewright {
namespace Inertial {

typedef InertialControllerBase0::ParsingContext InertialParsingContext;

// What the four "AHRU" verbs share: an Execute that reports the action's text, or turns a
// failure of the action into NotReady with the command's prefix.
class InertialSimpleCmd : public InertialConcreteCommand {
public:
  explicit InertialSimpleCmd(InertialControllerBase0 &controller)
      : InertialConcreteCommand(controller) {}

  void Execute() override;

protected:
  // The text that precedes the exception's type and message on failure.
  virtual const char *FailurePrefix() const = 0;
  // Acts; returns true with the command's answer, false when it answers nothing.
  virtual bool Action(std::string &answer) = 0;

  // True when the line is the keyword and the verb (in any letter case) with at most
  // maximumTokens tokens in all; std::invalid_argument "Too many arguments" when it is the
  // verb with more tokens.
  static bool Matches(const std::string &keyword, const std::string &verb,
                      const TarvoFramework::CmdLineParser &parser, unsigned maximumTokens);
};

// "--autostart [<boolean>]": sets the remembered auto-start flag when a value is given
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
