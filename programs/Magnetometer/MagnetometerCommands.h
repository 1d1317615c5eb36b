#pragma once

#include "AlarmSink.h"
#include "MagnetometerAlarms.h"
#include "MagnetometerControllerBase0.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/logging/Logger.h"

#include <boost/make_shared.hpp>
#include <string>

namespace Brinewright {
namespace Magnetometer {

typedef MagnetometerControllerBase0::ParsingContext MagnetometerParsingContext;

// What the magnetometer's own commands share: the request line they came
// from, kept as a record, and an Execute that turns a failure of the action
// into NotReady with the command's prefix.
class MagnetometerSimpleCmd : public MagnetometerConcreteCommand {
public:
  MagnetometerSimpleCmd(MagnetometerControllerBase0 &controller, const std::string &commandLine,
                        TarvoFramework::Logger &logger)
      : MagnetometerConcreteCommand(controller), commandLine(commandLine), logger(logger) {}

  const std::string &GetCommandLine() const { return commandLine; }

  void Execute() override;

protected:
  // The text that precedes the exception's type and message on failure.
  virtual const char *FailurePrefix() const = 0;
  virtual void Action() = 0;
  // Called with the failure text before it is recorded.
  virtual void OnFailure(const std::string & /*text*/) {}
  void Append(const std::string &text);

  // True when the line is the keyword and the verb (in any letter case).
  static bool Matches(const TarvoFramework::CmdLineParser &parser, const std::string &keyword,
                      const std::string &verb);
  // std::invalid_argument "Too many arguments" unless there are exactly two tokens.
  static void RequireNoArguments(const TarvoFramework::CmdLineParser &parser);

  // The parser of a command without arguments.
  template <class Command>
  static MagnetometerCommandPtr ParseWithoutArguments(const std::string &keyword,
                                                      const std::string &verb,
                                                      MagnetometerControllerBase0 &controller,
                                                      const TarvoFramework::CmdLineParser &parser,
                                                      TarvoFramework::Logger &logger) {
    if (!Matches(parser, keyword, verb))
      return MagnetometerCommandPtr();
    RequireNoArguments(parser);
    return boost::make_shared<Command>(controller, parser.GetOriginalCmdLine(), logger);
  }

  std::string commandLine;
  TarvoFramework::Logger &logger;
};

// "--start": starts the instrument when it is stopped.
class MagnetometerStartCmd : public MagnetometerSimpleCmd {
public:
  using MagnetometerSimpleCmd::MagnetometerSimpleCmd;
  static MagnetometerCommandPtr Parse(const std::string &keyword, const std::string &verb,
                                      MagnetometerControllerBase0 &controller,
                                      const TarvoFramework::CmdLineParser &parser,
                                      MagnetometerParsingContext &context,
                                      TarvoFramework::Logger &logger);

protected:
  const char *FailurePrefix() const override { return "Caught exception while starting: "; }
  void Action() override { controller.Start(); }
};

// "--stop".
class MagnetometerStopCmd : public MagnetometerSimpleCmd {
public:
  using MagnetometerSimpleCmd::MagnetometerSimpleCmd;
  static MagnetometerCommandPtr Parse(const std::string &keyword, const std::string &verb,
                                      MagnetometerControllerBase0 &controller,
                                      const TarvoFramework::CmdLineParser &parser,
                                      MagnetometerParsingContext &context,
                                      TarvoFramework::Logger &logger);

protected:
  const char *FailurePrefix() const override { return "Caught exception while stopping: "; }
  void Action() override { controller.Stop(); }
};

// "--syncclock": sets the instrument clock to the system time.
class MagnetometerSyncClockCmd : public MagnetometerSimpleCmd {
public:
  using MagnetometerSimpleCmd::MagnetometerSimpleCmd;
  static MagnetometerCommandPtr Parse(const std::string &keyword, const std::string &verb,
                                      MagnetometerControllerBase0 &controller,
                                      const TarvoFramework::CmdLineParser &parser,
                                      MagnetometerParsingContext &context,
                                      TarvoFramework::Logger &logger);

protected:
  const char *FailurePrefix() const override { return "Caught exception while starting: "; }
  void Action() override { Append(controller.SyncClock()); }
};

// "--autostart [<boolean>]": sets the remembered auto-start flag when a value
// is given, and answers with the flag.
class MagnetometerAutoStartCmd : public MagnetometerSimpleCmd {
public:
  MagnetometerAutoStartCmd(MagnetometerControllerBase0 &controller, const std::string &commandLine,
                           bool queryOnly, bool newValue, TarvoFramework::Logger &logger)
      : MagnetometerSimpleCmd(controller, commandLine, logger), queryOnly(queryOnly),
        newValue(newValue) {}
  static MagnetometerCommandPtr Parse(const std::string &keyword, const std::string &verb,
                                      MagnetometerControllerBase0 &controller,
                                      const TarvoFramework::CmdLineParser &parser,
                                      MagnetometerParsingContext &context,
                                      TarvoFramework::Logger &logger);

protected:
  const char *FailurePrefix() const override { return "Caught exception while autostarting: "; }
  void Action() override;

private:
  bool queryOnly;
  bool newValue;
};

// "--zeropressure": zeroes the pressure sensor and reports the outcome as an
// alarm at the position known when the command was parsed.
class MagnetometerZeroPressureCmd : public MagnetometerSimpleCmd {
public:
  MagnetometerZeroPressureCmd(MagnetometerControllerBase0 &controller,
                              const std::string &commandLine, TarvoFramework::Logger &logger,
                              AlarmSinkPtr alarmReporter, double latitude, double longitude)
      : MagnetometerSimpleCmd(controller, commandLine, logger),
        alarmReporter(std::move(alarmReporter)), latitude(latitude), longitude(longitude) {}
  static MagnetometerCommandPtr
  Parse(const std::string &keyword, const std::string &verb,
        MagnetometerControllerBase0 &controller, const TarvoFramework::CmdLineParser &parser,
        MagnetometerParsingContext &context, TarvoFramework::Logger &logger,
        const AlarmSinkPtr &alarmReporter, double latitude, double longitude);

protected:
  const char *FailurePrefix() const override { return "Caught exception while ZeroPressuring: "; }
  void Action() override;
  void OnFailure(const std::string &text) override;

private:
  void RaiseAlarm(MagnetometerAlarmSet number);

  AlarmSinkPtr alarmReporter;
  double latitude;
  double longitude;
};

} // namespace Magnetometer
} // namespace Brinewright
