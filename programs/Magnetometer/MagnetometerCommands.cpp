#include "MagnetometerCommands.h"

#include "Tidings/events/RunTimeTypeName.h"

#include "MagnetometerAlarms.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>
#include <stdexcept>

namespace Brinewright {
namespace Magnetometer {

void MagnetometerSimpleCmd::Execute() {
  SignalStarted();
  try {
    Action();
  } catch (const std::exception &e) {
    const std::string text =
        FailurePrefix() + Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'";
    OnFailure(text);
    SetException(Tidings::SensorControllerExceptions::NotReadyNumber, text);
  }
}

void MagnetometerSimpleCmd::Append(const std::string &text) {
  if (!text.empty() && outputFormatter)
    outputFormatter->AppendOutput(text);
}

bool MagnetometerSimpleCmd::Matches(const TarvoFramework::CmdLineParser &parser,
                                    const std::string &keyword, const std::string &verb) {
  return parser.Count() >= 2 && boost::algorithm::iequals(parser[0], keyword) &&
         boost::algorithm::iequals(parser[1], verb);
}

void MagnetometerSimpleCmd::RequireNoArguments(const TarvoFramework::CmdLineParser &parser) {
  if (parser.Count() != 2)
    throw std::invalid_argument("Too many arguments");
}

MagnetometerCommandPtr MagnetometerStartCmd::Parse(const std::string &keyword,
                                                   const std::string &verb,
                                                   MagnetometerControllerBase0 &controller,
                                                   const TarvoFramework::CmdLineParser &parser,
                                                   MagnetometerParsingContext &,
                                                   TarvoFramework::Logger &logger) {
  return ParseWithoutArguments<MagnetometerStartCmd>(keyword, verb, controller, parser, logger);
}

MagnetometerCommandPtr MagnetometerStopCmd::Parse(const std::string &keyword,
                                                  const std::string &verb,
                                                  MagnetometerControllerBase0 &controller,
                                                  const TarvoFramework::CmdLineParser &parser,
                                                  MagnetometerParsingContext &,
                                                  TarvoFramework::Logger &logger) {
  return ParseWithoutArguments<MagnetometerStopCmd>(keyword, verb, controller, parser, logger);
}

MagnetometerCommandPtr MagnetometerSyncClockCmd::Parse(const std::string &keyword,
                                                       const std::string &verb,
                                                       MagnetometerControllerBase0 &controller,
                                                       const TarvoFramework::CmdLineParser &parser,
                                                       MagnetometerParsingContext &,
                                                       TarvoFramework::Logger &logger) {
  return ParseWithoutArguments<MagnetometerSyncClockCmd>(keyword, verb, controller, parser, logger);
}

MagnetometerCommandPtr MagnetometerAutoStartCmd::Parse(const std::string &keyword,
                                                       const std::string &verb,
                                                       MagnetometerControllerBase0 &controller,
                                                       const TarvoFramework::CmdLineParser &parser,
                                                       MagnetometerParsingContext &,
                                                       TarvoFramework::Logger &logger) {
  if (!Matches(parser, keyword, verb))
    return MagnetometerCommandPtr();
  if (parser.Count() > 3)
    throw std::invalid_argument("Too many arguments");
  const bool queryOnly = parser.Count() == 2;
  const bool value = queryOnly ? false : TarvoFramework::StringToBoolean(parser[2]);
  return boost::make_shared<MagnetometerAutoStartCmd>(controller, parser.GetOriginalCmdLine(),
                                                      queryOnly, value, logger);
}

void MagnetometerAutoStartCmd::Action() {
  if (!queryOnly)
    controller.SetAutoStart(newValue);
  Append(TarvoFramework::BooleanToString(controller.GetAutoStart()));
}

MagnetometerCommandPtr MagnetometerZeroPressureCmd::Parse(
    const std::string &keyword, const std::string &verb, MagnetometerControllerBase0 &controller,
    const TarvoFramework::CmdLineParser &parser, MagnetometerParsingContext &,
    TarvoFramework::Logger &logger, const AlarmSinkPtr &alarmReporter, double latitude,
    double longitude) {
  if (!Matches(parser, keyword, verb))
    return MagnetometerCommandPtr();
  RequireNoArguments(parser);
  return boost::make_shared<MagnetometerZeroPressureCmd>(
      controller, parser.GetOriginalCmdLine(), logger, alarmReporter, latitude, longitude);
}

void MagnetometerZeroPressureCmd::Action() {
  controller.ZeroPressure();
  RaiseAlarm(ZERO_PRESSURE_SUCCEEDED);
}

void MagnetometerZeroPressureCmd::OnFailure(const std::string &) {
  RaiseAlarm(ZERO_PRESSURE_FAILED);
}

void MagnetometerZeroPressureCmd::RaiseAlarm(MagnetometerAlarmSet number) {
  try {
    MagnetometerAlarms(number, logger).callAlarm(alarmReporter, latitude, longitude);
  } catch (const std::exception &e) {
    // The outcome of the zeroing is what the caller must see, not the alarm's.
    TarvoFramework::Logger::Locked locked(logger);
    locked->Write(TarvoFramework::Logger::LT_ERROR,
                  (std::string("Failed to raise the zero-pressure alarm: ") + e.what()).c_str());
  }
}

} // namespace Magnetometer
} // namespace Brinewright
