#include "CtdprobeCommands.h"

#include "CtdprobeController.h"
#include "CtdprobeSensor.h"

#include "Tidings/server/SensorControllerRunFileCmd.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace Brinewright {
namespace Ctdprobe {

using TarvoFramework::BooleanToString;
using TarvoFramework::CmdLineParser;
using TarvoFramework::Logger;

namespace {

const char *const keyword = "CTD";

// The status line after a failure; the failure is what the caller must see.
std::string StatusAfterFailure(CtdprobeControllerBase0 &controller) {
  try {
    return controller.GetStatus();
  } catch (const std::exception &e) {
    return std::string("status unavailable: ") + e.what();
  }
}

// Parses an optional boolean third token: queryOnly when there is none.
void OptionalBoolean(const CmdLineParser &parser, bool &queryOnly, bool &value) {
  CtdprobeCommand::RequireTokens(parser, 2, 3);
  queryOnly = parser.Count() == 2;
  value = queryOnly ? false : TarvoFramework::StringToBoolean(parser[2]);
}

} // namespace

const char *const CtdprobeStartCmd::oxygenWarning =
    "WARNING: oxygen samples will not be returned: they come only with sample periods under "
    "15 seconds";

bool CtdprobeCommand::Matches(const CmdLineParser &parser, const std::string &keywordText,
                              const std::string &verb) {
  return parser.Count() >= 2 && boost::algorithm::iequals(parser[0], keywordText) &&
         boost::algorithm::iequals(parser[1], verb);
}

void CtdprobeCommand::RequireTokens(const CmdLineParser &parser, unsigned least, unsigned most) {
  if (parser.Count() > most)
    throw std::invalid_argument("Too many arguments");
  if (parser.Count() < least)
    throw std::invalid_argument("Not enough arguments");
}

void CtdprobeCommand::Append(const std::string &text) {
  if (outputFormatter)
    outputFormatter->AppendOutput(text);
}

void CtdprobeCommand::Execute() {
  SignalStarted();
  std::string result;
  bool refused = false;
  try {
    result = Action();
  } catch (const std::exception &e) {
    refused = dynamic_cast<const Refused *>(&e) != nullptr;
    result = std::string("ERROR: ") + e.what();
    if (FailureWithStatus())
      result += "; " + StatusAfterFailure(controller);
    SetSuccessFlag(false);
  }
  if (refused)
    SetException(Tidings::SensorControllerExceptions::NotReadyNumber, result);
  else
    Append(result);
}

CtdprobeCommandPtr CtdprobeAutoRunCmd::Parse(const std::string &keywordText,
                                             const std::string &verb,
                                             CtdprobeControllerBase0 &controller,
                                             const CmdLineParser &parser, CtdprobeParsingContext &,
                                             Logger &logger) {
  if (!Matches(parser, keywordText, verb))
    return CtdprobeCommandPtr();
  bool queryOnly, value;
  OptionalBoolean(parser, queryOnly, value);
  return boost::make_shared<CtdprobeAutoRunCmd>(controller, parser.GetOriginalCmdLine(), queryOnly,
                                                value, logger);
}

std::string CtdprobeAutoRunCmd::Action() {
  CtdprobeControllerPersistSettings &state = controller.GetPersistSettings();
  if (!queryOnly) {
    state.SetAutoRun(newValue);
    controller.SavePersistentSettings();
  }
  return BooleanToString(state.GetAutoRun());
}

CtdprobeCommandPtr CtdprobeExpertCmd::Parse(const std::string &keywordText, const std::string &verb,
                                            CtdprobeControllerBase0 &controller,
                                            const CmdLineParser &parser, CtdprobeParsingContext &,
                                            Logger &logger) {
  if (!Matches(parser, keywordText, verb))
    return CtdprobeCommandPtr();
  RequireTokens(parser, 3, 3);
  return boost::make_shared<CtdprobeExpertCmd>(controller, parser.GetOriginalCmdLine(),
                                               boost::algorithm::trim_copy(parser[2]), logger);
}

std::string CtdprobeExpertCmd::Action() {
  const boost::shared_ptr<CtdprobeSensor> sensor = controller.GetSensorPtrForCaller();
  const std::string failure = controller.CommunicationFailure();
  if (!failure.empty())
    throw std::runtime_error(failure); // nothing is sent to an instrument that did not answer
  const std::string reply = sensor->SendLowLevelCommand(instrumentCommand);
  return reply.empty() ? "OK" : reply;
}

void CtdprobeExpertCmd::Execute() {
  SignalStarted();
  std::string what;
  try {
    Append(Action());
    return;
  } catch (const std::invalid_argument &) {
    what = "'" + instrumentCommand + "' is not a supported command";
  } catch (const std::exception &e) {
    what = e.what();
  }
  SetException(Tidings::SensorControllerExceptions::NotReadyNumber,
               "ERROR: " + what + "; " + StatusAfterFailure(controller));
}

CtdprobeCommandPtr CtdprobeLoggingCmd::Parse(const std::string &keywordText,
                                             const std::string &verb,
                                             CtdprobeControllerBase0 &controller,
                                             const CmdLineParser &parser, CtdprobeParsingContext &,
                                             Logger &logger) {
  if (!Matches(parser, keywordText, verb))
    return CtdprobeCommandPtr();
  bool queryOnly, value;
  OptionalBoolean(parser, queryOnly, value);
  return boost::make_shared<CtdprobeLoggingCmd>(controller, parser.GetOriginalCmdLine(), queryOnly,
                                                value, verb == "--log-raw", logger);
}

std::string CtdprobeLoggingCmd::Action() {
  CtdprobeControllerPersistSettings &state = controller.GetPersistSettings();
  if (!queryOnly) {
    if (raw)
      state.SetRawLoggingEnabled(newValue);
    else
      state.SetLoggingEnabled(newValue);
    controller.SavePersistentSettings();
  }
  return BooleanToString(raw ? state.GetRawLoggingEnabled() : state.GetLoggingEnabled());
}

CtdprobeCommandPtr CtdprobePowerCmd::Parse(const std::string &keywordText, const std::string &verb,
                                           CtdprobeControllerBase0 &controller,
                                           const CmdLineParser &parser, CtdprobeParsingContext &,
                                           Logger &logger) {
  if (!Matches(parser, keywordText, verb))
    return CtdprobeCommandPtr();
  RequireTokens(parser, 3, 3);
  return boost::make_shared<CtdprobePowerCmd>(controller, parser.GetOriginalCmdLine(),
                                              TarvoFramework::StringToBoolean(parser[2]), logger);
}

std::string CtdprobePowerCmd::Action() {
  controller.SetPower(on);
  return "OK";
}

CtdprobeCommandPtr CtdprobeStartCmd::Parse(const std::string &keywordText, const std::string &verb,
                                           CtdprobeControllerBase0 &controller,
                                           const CmdLineParser &parser, CtdprobeParsingContext &,
                                           Logger &logger) {
  if (!Matches(parser, keywordText, verb))
    return CtdprobeCommandPtr();
  RequireTokens(parser, 2, 6);
  std::uint32_t values[4] = {0, 0, 0, 0};
  const unsigned count = parser.Count() - 2;
  const ValueRange *const ranges[4] = {&CtdprobeControllerPersistSettings::samplePeriodRange,
                                       &CtdprobeControllerPersistSettings::reportBlockSizeRange,
                                       &CtdprobeControllerPersistSettings::flushTimeRange,
                                       &CtdprobeControllerPersistSettings::dutyCycleRange};
  for (unsigned i = 0; i < count; ++i)
    values[i] = ReadInRange(parser[i + 2], *ranges[i]);
  return boost::make_shared<CtdprobeStartCmd>(controller, parser.GetOriginalCmdLine(), count,
                                              values[0], values[1], values[2], values[3], logger);
}

std::string CtdprobeStartCmd::Action() {
  CtdprobeControllerPersistSettings &state = controller.GetPersistSettings();
  typedef std::uint32_t (CtdprobeControllerPersistSettings::*Getter)() const;
  typedef void (CtdprobeControllerPersistSettings::*Setter)(std::uint32_t);
  static const std::pair<Getter, Setter> fields[4] = {
      {&CtdprobeControllerPersistSettings::GetSamplePeriodSec,
       &CtdprobeControllerPersistSettings::SetSamplePeriodSec},
      {&CtdprobeControllerPersistSettings::GetReportBlockSize,
       &CtdprobeControllerPersistSettings::SetReportBlockSize},
      {&CtdprobeControllerPersistSettings::GetFlushTimeSec,
       &CtdprobeControllerPersistSettings::SetFlushTimeSec},
      {&CtdprobeControllerPersistSettings::GetDutyCycleSec,
       &CtdprobeControllerPersistSettings::SetDutyCycleSec}};
  bool changed = false;
  const std::size_t given = std::min<std::size_t>(count, std::size(fields));
  for (std::size_t i = 0; i < given; ++i) {
    // Taken from the table before the calls, as in Parse.
    const std::pair<Getter, Setter> &field = fields[i];
    if ((state.*field.first)() == values[i])
      continue;
    (state.*field.second)(values[i]);
    changed = true;
  }
  if (changed) {
    controller.SavePersistentSettings();
    controller.ConfigureBlockReporting();
  }
  const boost::shared_ptr<CtdprobeSensor> sensor = controller.GetSensorPtrForCaller();
  // A silent instrument still starts (the duty cycle recovers from it); a line that cannot be
  // opened does not: no duty cycle runs on it, and the instrument is switched off again.
  const std::string lineFault = sensor && !sensor->IsPortOpen() ? sensor->LineFault() : "";
  if (!lineFault.empty()) {
    try {
      controller.SetPower(false);
    } catch (const std::exception &) {
      // The line is the failure to report.
    }
    throw Refused(lineFault);
  }
  controller.StartSampling();
  if (controller.IsOxygenInstalled() && state.GetSamplePeriodSec() >= 15)
    return oxygenWarning;
  return "OK";
}

CtdprobeCommandPtr CtdprobeGetStatusCmd::Parse(const std::string &keywordText,
                                               const std::string &verb,
                                               CtdprobeControllerBase0 &controller,
                                               const CmdLineParser &parser,
                                               CtdprobeParsingContext &, Logger &logger) {
  if (!Matches(parser, keywordText, verb))
    return CtdprobeCommandPtr();
  RequireTokens(parser, 2, 2);
  return boost::make_shared<CtdprobeGetStatusCmd>(controller, parser.GetOriginalCmdLine(), logger);
}

CtdprobeCommandPtr CtdprobeStopCmd::Parse(const std::string &keywordText, const std::string &verb,
                                          CtdprobeControllerBase0 &controller,
                                          const CmdLineParser &parser, CtdprobeParsingContext &,
                                          Logger &logger) {
  if (!Matches(parser, keywordText, verb))
    return CtdprobeCommandPtr();
  RequireTokens(parser, 2, 2);
  return boost::make_shared<CtdprobeStopCmd>(controller, parser.GetOriginalCmdLine(), logger);
}

std::string CtdprobeStopCmd::Action() {
  controller.StopSampling();
  return "OK";
}

CtdprobeCommandPtr CtdprobeController::ParseCommand(ParsingContext &context, bool) {
  CmdLineParser parser(context.commandText);
  typedef Tidings::SensorControllerRunFileCmd<CtdprobeControllerBase0, CtdprobeCommandBase,
                                              CtdprobeCommandID,
                                              Tidings::SensorControllerExceptions>
      RunFileCmd;
  static const std::string runWords[] = {keyword, "--run"};
  if (CtdprobeCommandPtr command = RunFileCmd::Parse(runWords, 2, *this, parser, context, logger))
    return command;
  typedef CtdprobeCommandPtr (*Parser)(const std::string &, const std::string &,
                                       CtdprobeControllerBase0 &, const CmdLineParser &,
                                       CtdprobeParsingContext &, Logger &);
  static const std::pair<const char *, Parser> verbs[] = {
      {"--autorun", &CtdprobeAutoRunCmd::Parse},  {"--expert", &CtdprobeExpertCmd::Parse},
      {"--log-raw", &CtdprobeLoggingCmd::Parse},  {"--log-samples", &CtdprobeLoggingCmd::Parse},
      {"--power", &CtdprobePowerCmd::Parse},      {"--start", &CtdprobeStartCmd::Parse},
      {"--status", &CtdprobeGetStatusCmd::Parse}, {"--stop", &CtdprobeStopCmd::Parse}};
  for (const auto &verb : verbs)
    if (CtdprobeCommandPtr command =
            verb.second(keyword, verb.first, *this, parser, context, logger))
      return command;
  throw std::invalid_argument("Unrecognized command '" + context.commandText + "'");
}

} // namespace Ctdprobe
} // namespace Brinewright
