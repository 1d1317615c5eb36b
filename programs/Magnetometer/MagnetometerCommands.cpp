/*
 * Turns request lines into the magnetometer's command objects and holds the actions too long for
 * the header. The controller's ParseCommand offers the line to each Parse in turn; an empty
 * pointer passes it to the next, and the first command returned is taken. Nothing touches the
 * instrument while parsing: the work waits until the command's Action runs against the controller.
 * An Action returns true when it has filled in an answer, and failures leave it as exceptions.
 */
#include "MagnetometerCommands.h"

#include "MagnetometerAlarms.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <boost/make_shared.hpp>
#include <stdexcept>

namespace Brinewright {
namespace Magnetometer {

// On an instrument already started, the command only checks that its line is present.
MagnetometerCommandPtr MagnetometerStartCmd::Parse(const std::string &keyword,
                                                   const std::string &verb,
                                                   MagnetometerControllerBase0 &controller,
                                                   const TarvoFramework::CmdLineParser &parser,
                                                   MagnetometerParsingContext &,
                                                   TarvoFramework::Logger &logger) {
  return ParseWithoutArguments<MagnetometerStartCmd>(keyword, verb, parser, controller,
                                                     parser.GetOriginalCmdLine(), logger);
}

// Stopping an instrument that is not started does nothing and is no failure.
MagnetometerCommandPtr MagnetometerStopCmd::Parse(const std::string &keyword,
                                                  const std::string &verb,
                                                  MagnetometerControllerBase0 &controller,
                                                  const TarvoFramework::CmdLineParser &parser,
                                                  MagnetometerParsingContext &,
                                                  TarvoFramework::Logger &logger) {
  return ParseWithoutArguments<MagnetometerStopCmd>(keyword, verb, parser, controller,
                                                    parser.GetOriginalCmdLine(), logger);
}

// The command starts a stopped instrument first, because the controller's SyncClock does so before
// it sets the time.
MagnetometerCommandPtr MagnetometerSyncClockCmd::Parse(const std::string &keyword,
                                                       const std::string &verb,
                                                       MagnetometerControllerBase0 &controller,
                                                       const TarvoFramework::CmdLineParser &parser,
                                                       MagnetometerParsingContext &,
                                                       TarvoFramework::Logger &logger) {
  return ParseWithoutArguments<MagnetometerSyncClockCmd>(keyword, verb, parser, controller,
                                                         parser.GetOriginalCmdLine(), logger);
}

MagnetometerCommandPtr MagnetometerAutoStartCmd::Parse(const std::string &keyword,
                                                       const std::string &verb,
                                                       MagnetometerControllerBase0 &controller,
                                                       const TarvoFramework::CmdLineParser &parser,
                                                       MagnetometerParsingContext &,
                                                       TarvoFramework::Logger &logger) {
  if (!Matches(keyword, verb, parser, 3))
    return MagnetometerCommandPtr();
  // Two words, "MAG --autostart", ask for the flag; a third word is the value to set. The false
  // chosen for a query is a filler that Action never reads.
  const bool queryOnly = parser.Count() == 2;
  const bool value = queryOnly ? false : TarvoFramework::StringToBoolean(parser[2]);
  return boost::make_shared<MagnetometerAutoStartCmd>(controller, parser.GetOriginalCmdLine(),
                                                      queryOnly, value, logger);
}

bool MagnetometerAutoStartCmd::Action(std::string &answer) {
  if (!queryOnly)
    controller.SetAutoStart(newValue);
  // Read back from the controller, so a query and a setting answer alike. SetAutoStart only logs a
  // failed save, so the answer shows the flag in force, not that it reached the file.
  answer = TarvoFramework::BooleanToString(controller.GetAutoStart());
  return true;
}

MagnetometerCommandPtr MagnetometerZeroPressureCmd::Parse(
    const std::string &keyword, const std::string &verb, MagnetometerControllerBase0 &controller,
    const TarvoFramework::CmdLineParser &parser, MagnetometerParsingContext &,
    TarvoFramework::Logger &logger, const AlarmSinkPtr &alarmReporter, double latitude,
    double longitude) {
  // The arguments after the parser stand in the order of the command's constructor and must change
  // with it.
  return ParseWithoutArguments<MagnetometerZeroPressureCmd>(keyword, verb, parser, controller,
                                                            parser.GetOriginalCmdLine(), logger,
                                                            alarmReporter, latitude, longitude);
}

bool MagnetometerZeroPressureCmd::Action(std::string &) {
  try {
    // Covers stopping the cycle, zeroing and resuming, so a cycle that does not resume also counts
    // as failed.
    controller.ZeroPressure();
  } catch (const std::exception &) {
    RaiseAlarm(ZERO_PRESSURE_FAILED);
    // Rethrows the original exception, type and text intact, because RaiseAlarm has already dealt
    // with any standard exception of its own.
    throw;
  }
  // Stands outside the try, so that one run can never raise both alarms.
  RaiseAlarm(ZERO_PRESSURE_SUCCEEDED);
  return false;
}

void MagnetometerZeroPressureCmd::RaiseAlarm(MagnetometerAlarmSet number) {
  try {
    MagnetometerAlarms(number, logger).callAlarm(alarmReporter, latitude, longitude);
  } catch (const std::exception &e) {
    // The outcome of the zeroing is what the caller must see, not the alarm's.
    TarvoFramework::Logger::Locked locked(logger);
    // The joined text is a temporary that lives until this statement ends, so its pointer is good
    // only during the call.
    locked->Write(TarvoFramework::Logger::LT_ERROR,
                  (std::string("Failed to raise the zero-pressure alarm: ") + e.what()).c_str());
  }
}

} // namespace Magnetometer
} // namespace Brinewright
