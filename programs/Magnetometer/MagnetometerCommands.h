#pragma once

#include "AlarmSink.h"
#include "MagnetometerAlarms.h"
#include "MagnetometerControllerBase0.h"

#include "Tidings/server/SensorLineCommand.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/logging/Logger.h"

#include <string>

namespace Brinewright {
namespace Magnetometer {

typedef MagnetometerControllerBase0::ParsingContext MagnetometerParsingContext;

// What the magnetometer's own commands share: the request line they came from, kept as a
// record, the logger, and an Execute that turns a failure of the action into NotReady with the
// command's prefix.
typedef Tidings::SensorLineCommand<MagnetometerControllerBase0, MagnetometerCommandBase,
                                   MagnetometerCommandID, Tidings::SensorControllerExceptions>
    MagnetometerSimpleCmd;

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
  bool Action(std::string &) override {
    controller.Start();
    return false;
  }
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
  bool Action(std::string &) override {
    controller.Stop();
    return false;
  }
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
  bool Action(std::string &answer) override {
    answer = controller.SyncClock();
    return !answer.empty();
  }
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
  bool Action(std::string &answer) override;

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
  // Raises the alarm of the outcome, failed before the failure is recorded.
  bool Action(std::string &answer) override;

private:
  void RaiseAlarm(MagnetometerAlarmSet number);

  AlarmSinkPtr alarmReporter;
  double latitude;
  double longitude;
};

} // namespace Magnetometer
} // namespace Brinewright
