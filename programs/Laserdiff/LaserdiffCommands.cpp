/*
 * Turns typed command lines into command objects and carries them out on the instrument.
 * LaserdiffCommandParsers lists the Parse functions: one returns an empty pointer for a line that
 * is not its own, throws std::invalid_argument for bad arguments, or makes the command. Execute
 * signals the start, checks the controller's status, powers up or wakes the instrument where
 * needed, and answers through Output or Fail. Commands that expect a reply subscribe first, then
 * send and wait: ProcessInput lets Wanted pick the lines, gathers them in reply under replyMutex
 * and posts arrived, on which the waits sleep until a line, a timeout or a program stop.
 */
#include "LaserdiffCommands.h"
#include "LaserdiffBackgroundCommand.h"
#include "LaserdiffSummaryDataCommand.h"

#include "LaserdiffSettings.h"
#include "LaserdiffStatus.h"

#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/cmdtext/CmdOutputFormatterCF.h"
#include "TarvoFramework/cmdtext/XmlCmdOutputFormatter.h"
#include "TarvoFramework/files/CallerFileName.h"
#include "TarvoFramework/stop/StopWait.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace Brinewright {
namespace Laserdiff {

using TarvoFramework::CmdLineParser;
using TarvoFramework::Logger;
typedef LaserdiffExceptionPolicy Failure;

namespace {

// This text, startConfirmation and sleepBanner equal prompt, samplingText and sleepingText of
// LaserdiffLineDialogue. Change them together, or the commands and the status tracking will look
// for different lines.
const char *const prompt = "L100x:>";
const char *const startConfirmation = "Checking Start Conditions...";
const char *const sleepBanner = "zzz...Press Stop Button or CTRL-C to wake up.";
const char *const depthQuestion =
    "Instrument must be at zero depth and similar temperature to field conditions.";
const char *const depthAnswer = "New Depth using corrected offset is";
const char *const noResponse = "no response from instrument";
const char *const failedToPowerOn = "failed to power on";
const char *const unableToWake = "unable to wake up instrument";
const char *const settingsCutShort = "settings not all sent: the program is stopping";

// The comparison is case-sensitive, unlike that of the typed verbs.
bool Contains(const std::string &text, const char *part) {
  return text.find(part) != std::string::npos;
}

// Copies the words, so a command can read its arguments in Execute without keeping the parser.
std::vector<std::string> Tokens(const CmdLineParser &line) {
  std::vector<std::string> tokens;
  for (unsigned i = 0; i < line.Count(); ++i)
    tokens.push_back(line[i]);
  return tokens;
}

// An unsigned decimal number and nothing else; std::invalid_argument otherwise.
std::uint32_t ReadSeconds(const std::string &text) {
  // The cast matters: std::isdigit is undefined for a negative char, which a typed non-ASCII
  // character can be.
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  });
  // The length is tested before the conversion, so std::stoull cannot overflow. Ten digits are
  // enough for 4294967295, the largest value accepted; 4294967296 passes the length test and fails
  // the last one.
  if (!digits || text.size() > 10 || std::stoull(text) > UINT32_MAX)
    throw std::invalid_argument("not a number of seconds: '" + text + "'");
  return static_cast<std::uint32_t>(std::stoull(text));
}

// "1min 30sec" for 90 seconds.
std::string MinutesAndSeconds(std::uint32_t seconds) {
  return std::to_string(seconds / 60) + "min " + std::to_string(seconds % 60) + "sec";
}

// Commands have to be owned by a shared pointer, because Listen calls shared_from_this.
template <class Command>
LaserdiffCommandPtr Make(LaserdiffControllerBase0 &controller, const CmdLineParser &line,
                         Logger &logger, const LaserdiffControllerSettings &settings) {
  return boost::make_shared<Command>(controller, line, logger, settings);
}

} // namespace

// A derived class may pass a settings member of its own that is not constructed yet, as
// LaserdiffStartCommand does, so nothing may be read through settings in this constructor.
LaserdiffCommand::LaserdiffCommand(LaserdiffControllerBase0 &controller, const CmdLineParser &line,
                                   Logger &logger, const LaserdiffControllerSettings &settings)
    : LaserdiffConcreteCommand(controller), tokens(Tokens(line)), logger(logger),
      settings(settings) {}

// True for a line whose first word is "Laserdiff" and whose second is one of the verbs, both in
// any case. A line of fewer than two words matches nothing.
bool LaserdiffCommand::Matches(const CmdLineParser &line,
                               std::initializer_list<const char *> verbs) {
  if (line.Count() < 2 || !boost::algorithm::iequals(line[0], "Laserdiff"))
    return false;
  return std::any_of(verbs.begin(), verbs.end(),
                     [&](const char *verb) { return boost::algorithm::iequals(line[1], verb); });
}

// The counts include the program word and the verb, so 2 and 2 means that no argument is allowed.
void LaserdiffCommand::CheckCount(const CmdLineParser &line, std::size_t least, std::size_t most) {
  if (line.Count() > most)
    throw std::invalid_argument("Too many arguments");
  if (line.Count() < least)
    throw std::invalid_argument("Too few arguments");
}

std::string LaserdiffCommand::StatusText() const {
  return "status=" + LaserdiffStatusToString(controller.GetInstrumentStatus());
}

std::string LaserdiffCommand::StatusSuffix() const {
  return "; " + StatusText();
}

// By default no line is kept and no wait is ended. A command that expects an answer overrides
// this.
LaserdiffCommand::Take LaserdiffCommand::Wanted(const std::string &) {
  return {false, false};
}

// Adds the line to the reply before posting, so that a waiter woken by the post finds the text
// there. The post comes after the lock is released, so the waiter does not run straight into
// replyMutex. Wanted runs with that mutex held and therefore must not call Reply, ClearReply or
// TakeReply.
void LaserdiffCommand::ProcessInput(LaserdiffControllerBase0 &, const std::string &line) {
  Take take;
  {
    std::lock_guard<std::mutex> guard(replyMutex);
    take = Wanted(line);
    // Lines are joined without a separator unless Wanted gives one in after.
    if (take.keep)
      reply += line + take.after;
  }
  if (take.post)
    arrived.Post();
}

// The handler owns a pointer to the command, so the command stays alive while the handler exists.
// Callers keep the returned connection in a local until Execute is done, and subscribe before they
// send, so that a quick answer is not missed.
TarvoFramework::SignalConnection LaserdiffCommand::Listen() {
  return controller.SubscribeReceivedDataStringSignal(
      [self = shared_from_this()](LaserdiffControllerBase0 &c, const std::string &line) {
        self->ProcessInput(c, line);
      });
}

bool LaserdiffCommand::Stopping() {
  return TarvoFramework::StopWait::Process().Requested();
}

// True means that one post was taken. Posts are counted, so two wanted lines can satisfy two
// waits; commands set the count to 0 where an old post must not pass for a new answer.
bool LaserdiffCommand::WaitForReply(unsigned milliseconds) {
  // The stop ends it as no reply does.
  return TarvoFramework::StopWait::Process().AcquireFor(arrived,
                                                        std::chrono::milliseconds(milliseconds));
}

bool LaserdiffCommand::WaitForReply() {
  // The upper bound keeps the product within 32 bits: 4000000 seconds are 4000000000 milliseconds,
  // below 4294967295. A negative setting becomes 0.
  const int seconds = std::clamp(settings.GetResponseTimeoutSeconds(), 0, 4000000);
  return WaitForReply(static_cast<unsigned>(seconds) * 1000u);
}

// Returns a copy, because ProcessInput may extend the text as soon as the lock is released.
std::string LaserdiffCommand::Reply() const {
  std::lock_guard<std::mutex> guard(replyMutex);
  return reply;
}

void LaserdiffCommand::ClearReply() {
  std::lock_guard<std::mutex> guard(replyMutex);
  reply.clear();
}

// Reads and empties under one lock, so a line that arrives in between is neither lost nor returned
// twice.
std::string LaserdiffCommand::TakeReply() {
  std::lock_guard<std::mutex> guard(replyMutex);
  std::string taken;
  taken.swap(reply);
  return taken;
}

// Sends a break and the text until a reply with the expected words is there, the tries are used up
// or the program stops. The reply is not cleared between tries, so an answer that comes late still
// counts in the next one. After false, callers look at Reply to tell silence from a kept line.
bool LaserdiffCommand::Exchange(const std::string &text, const std::string &expected) {
  for (int tries = 0; tries < settings.GetNoResponseTries() && !Stopping(); ++tries) {
    controller.SendBreak();
    controller.Send(text);
    if (WaitForReply() && Reply().find(expected) != std::string::npos)
      return true;
  }
  return false;
}

// Brings the instrument to a state in which it can be talked to, and reports a failure itself, so
// callers just return on false. An instrument that is on or sampling passes untouched. The caller
// chooses the failure numbers for power-on and for waking after it; one found asleep fails with
// TimedOutNumber.
bool LaserdiffCommand::Prepare(int powerOnFailure, int wakeAfterPowerOnFailure,
                               bool wakeAfterPowerOn) {
  const std::uint32_t status = controller.GetInstrumentStatus();
  if (status == LASERDIFF_OFF) {
    try {
      controller.PowerOn();
      // Read again, because PowerOn may have changed the status. Without wakeAfterPowerOn the
      // method can return true with the instrument still asleep.
      if (wakeAfterPowerOn && controller.GetInstrumentStatus() == LASERDIFF_SLEEPING &&
          !controller.WakeUp()) {
        Fail(wakeAfterPowerOnFailure, unableToWake + StatusSuffix());
        return false;
      }
    } catch (const std::exception &e) {
      // An exception from WakeUp lands here as well and is reported with the power-on failure
      // number.
      Fail(powerOnFailure, FailedSetUp(e.what()));
      return false;
    } catch (...) { // a power message that could not be published included
      Fail(powerOnFailure, FailedSetUp("the power message could not be sent"));
      return false;
    }
  } else if (status == LASERDIFF_SLEEPING && !controller.WakeUp()) {
    Fail(Failure::TimedOutNumber, unableToWake + StatusSuffix());
    return false;
  }
  return true;
}

std::string LaserdiffCommand::FailedSetUp(const std::string &cause) {
  // What the failed power-on switched on is switched off again; its own failure is only told.
  std::string off = "it is switched off again";
  try {
    controller.PowerOff();
  } catch (const std::exception &e) {
    off = "switching it off failed too (" + std::string(e.what()) + ")";
  }
  // The status is read after the attempt to switch off, so the message ends with the state the
  // instrument was left in.
  return failedToPowerOn + std::string(": the particle-size instrument on ") +
         settings.GetSerialPortSettings().GetPortName() + " did not answer its set-up (" + cause +
         "); " + off + StatusSuffix();
}

// Common opening of the commands that refuse to disturb a running measurement. It signals the
// start itself, so its callers do not, and returns false with the failure already reported.
bool LaserdiffCommand::StartOnAnIdleInstrument() {
  SignalStarted();
  // Drops posts from before, which would otherwise end the first wait at once.
  arrived.SetCount(0);
  if (controller.GetInstrumentStatus() == LASERDIFF_SAMPLING) {
    Fail(Failure::NotReadyNumber, StatusText());
    return false;
  }
  return Prepare(Failure::ParamErrorNumber, Failure::TimedOutNumber, false);
}

void LaserdiffCommand::Output(const std::string &text) {
  // With no formatter set, the text is dropped.
  if (auto formatter = GetOutputFormatter())
    formatter->AppendOutput(text);
}

// Reports the fault under the caller's failure number, so the caller has nothing left to do but
// return.
bool LaserdiffCommand::CheckPlainFileName(const std::string &name, int failureNumber) {
  const std::string fault = TarvoFramework::PlainFileNameFault(name);
  if (fault.empty())
    return true;
  Fail(failureNumber, fault);
  return false;
}

void LaserdiffCommand::Log(Logger::LogType type, const std::string &text) {
  // Holds the logger locked until the end of the method, which covers the write.
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

// --sleep

LaserdiffCommandPtr LaserdiffSleepCommand::Parse(LaserdiffControllerBase0 &controller,
                                                 const CmdLineParser &line,
                                                 LaserdiffParsingContext &, Logger &logger,
                                                 const LaserdiffControllerSettings &settings) {
  if (!Matches(line, {"--sleep"}))
    return {};
  // The optional third word must have "timer" as its key. Its value is checked later, in SetTimer,
  // which reports a bad one as a command failure and not as a parse error.
  if (line.Count() >= 3 && !boost::algorithm::iequals(ParseCommandString(line[2], true), "timer"))
    throw std::invalid_argument("invalid argument");
  return Make<LaserdiffSleepCommand>(controller, line, logger, settings);
}

// The banner alone is kept, so a reply that is not empty means that the instrument announced its
// sleep.
LaserdiffCommand::Take LaserdiffSleepCommand::Wanted(const std::string &line) {
  const bool banner = Contains(line, sleepBanner);
  return {banner, banner};
}

void LaserdiffSleepCommand::Execute() {
  SignalStarted();
  arrived.SetCount(0);
  // Setting the timer talks to the controller and not to the instrument, so it comes before the
  // status checks and works in any state.
  if (tokens.size() >= 3) {
    SetTimer(ParseCommandString(tokens[2], false));
    return;
  }
  const std::uint32_t status = controller.GetInstrumentStatus();
  if (status == LASERDIFF_SAMPLING || status == LASERDIFF_OFF)
    return Fail(Failure::UnavailableNotOnNumber, StatusText());
  if (status == LASERDIFF_SLEEPING)
    return Output("instrument already asleep" + StatusSuffix());
  // Subscribed before Exchange sends anything, so a banner that comes at once is still seen.
  const auto listening = Listen();
  if (Exchange("ZZ\n", sleepBanner)) {
    Output("Laserdiff successfully put to sleep");
    controller.SetInstrumentStatus(LASERDIFF_SLEEPING);
  } else if (Reply().empty()) {
    Fail(Failure::NoResponseNumber, noResponse);
  }
}

// Sets the time through the controller, in whole seconds above 30: 30 is refused, 31 is accepted.
// A value of 90 is answered with "1min 30sec".
void LaserdiffSleepCommand::SetTimer(const std::string &value) {
  std::uint32_t seconds = 0;
  try {
    seconds = ReadSeconds(value);
  } catch (const std::invalid_argument &) {
    return Fail(Failure::UnknownNumber, "unable to set sleep timer" + StatusSuffix());
  }
  if (seconds <= 30)
    return Fail(Failure::ParamErrorNumber, "timeToSleep must be greater than 30" + StatusSuffix());
  controller.SetTimeToSleep(seconds);
  Output("sleep timer set to " + MinutesAndSeconds(seconds) + StatusSuffix());
}

// --wakeUp

LaserdiffCommandPtr LaserdiffWakeupCommand::Parse(LaserdiffControllerBase0 &controller,
                                                  const CmdLineParser &line,
                                                  LaserdiffParsingContext &, Logger &logger,
                                                  const LaserdiffControllerSettings &settings) {
  if (!Matches(line, {"--wakeUp"}))
    return {};
  CheckCount(line, 2, 2);
  return Make<LaserdiffWakeupCommand>(controller, line, logger, settings);
}

// An instrument that is on or sampling needs nothing. From off it is powered on first, and WakeUp
// then runs whatever status the power-on left.
void LaserdiffWakeupCommand::Execute() {
  SignalStarted();
  arrived.SetCount(0);
  const std::uint32_t status = controller.GetInstrumentStatus();
  if (status == LASERDIFF_ON || status == LASERDIFF_SAMPLING)
    return Output("instrument is already on" + StatusSuffix());
  if (status == LASERDIFF_OFF) {
    try {
      controller.PowerOn();
    } catch (...) { // a power message that could not be published included
      return Fail(Failure::ParamErrorNumber, failedToPowerOn + StatusSuffix());
    }
  }
  if (controller.WakeUp())
    Output("Laserdiff successfully woke up" + StatusSuffix());
  else
    Fail(Failure::TimedOutNumber, unableToWake + StatusSuffix());
}

// --start

LaserdiffStartCommand::LaserdiffStartCommand(LaserdiffControllerBase0 &controller,
                                             const CmdLineParser &line, Logger &logger,
                                             const LaserdiffControllerSettings &settings)
    : LaserdiffCommand(controller, line, logger, ownSettings), ownSettings(settings) {}

LaserdiffCommandPtr LaserdiffStartCommand::Parse(LaserdiffControllerBase0 &controller,
                                                 const CmdLineParser &line,
                                                 LaserdiffParsingContext &, Logger &logger,
                                                 const LaserdiffControllerSettings &settings) {
  if (!Matches(line, {"--start"}))
    return {};
  CheckCount(line, 2, 2);
  return Make<LaserdiffStartCommand>(controller, line, logger, settings);
}

// Keeps just the confirmation, so an empty reply after a failed Exchange means that the instrument
// did not confirm the start.
LaserdiffCommand::Take LaserdiffStartCommand::Wanted(const std::string &line) {
  const bool confirmed = Contains(line, startConfirmation);
  return {confirmed, confirmed};
}

void LaserdiffStartCommand::Execute() {
  SignalStarted();
  arrived.SetCount(0);
  const std::uint32_t status = controller.GetInstrumentStatus();
  if (status == LASERDIFF_SAMPLING)
    return Fail(Failure::UnavailableNotOnNumber, "instrument is already sampling" + StatusSuffix());
  // An instrument that was off or asleep gets its settings initialized and read afresh before
  // sampling; one that is already on goes straight to the start command.
  if (status == LASERDIFF_OFF || status == LASERDIFF_SLEEPING) {
    if (!Prepare(Failure::ParamErrorNumber, Failure::PowerFailureNumber, true))
      return;
    try {
      controller.InitializeInstrumentSettings();
      // The false asks for values from the instrument, not the stored ones.
      controller.GetInstrumentSettings(false);
    } catch (const std::exception &e) {
      return Fail(Failure::ParamErrorNumber, FailedSetUp(e.what()));
    }
  }
  if (controller.GetInstrumentStatus() != LASERDIFF_ON)
    return;
  const auto listening = Listen();
  if (Exchange("GO\n", startConfirmation)) {
    // Set before the answer is built, so that its status suffix already says sampling.
    controller.SetInstrumentStatus(LASERDIFF_SAMPLING);
    Output("Sampling started" + StatusSuffix());
  } else if (Reply().empty()) {
    Log(Logger::LT_ERROR, "Timed out without any response.");
    Fail(Failure::NoResponseNumber, noResponse);
  }
}

// --stop, --break

LaserdiffCommandPtr LaserdiffStopCommand::Parse(LaserdiffControllerBase0 &controller,
                                                const CmdLineParser &line,
                                                LaserdiffParsingContext &, Logger &logger,
                                                const LaserdiffControllerSettings &settings) {
  if (!Matches(line, {"--stop", "--break"}))
    return {};
  CheckCount(line, 2, 2);
  return Make<LaserdiffStopCommand>(controller, line, logger, settings);
}

// The prompt is the sign that the instrument has stopped and listens again, so lines without it
// are ignored.
LaserdiffCommand::Take LaserdiffStopCommand::Wanted(const std::string &line) {
  const bool atPrompt = Contains(line, prompt);
  return {atPrompt, atPrompt};
}

void LaserdiffStopCommand::Execute() {
  SignalStarted();
  arrived.SetCount(0);
  // Both verbs share this class. The comparison ignores case as Matches does, and since Parse
  // admits just the two, anything else is --stop.
  if (boost::algorithm::iequals(tokens[1], "--break"))
    Break();
  else
    Stop();
}

void LaserdiffStopCommand::Stop() {
  const std::uint32_t status = controller.GetInstrumentStatus();
  if (status == LASERDIFF_OFF || status == LASERDIFF_SLEEPING)
    return Output("instrument already halted" + StatusSuffix());
  const auto listening = Listen();
  // Up to 30 breaks with a wait of 500 milliseconds after each, so about 15 seconds before the
  // stop counts as failed. The configured response timeout and number of tries are not used here.
  for (int tries = 0; tries < 30; ++tries) {
    controller.SendBreak();
    if (WaitForReply(500) && Contains(Reply(), prompt)) {
      // Set before the text is built, so the suffix shows the new status.
      controller.SetInstrumentStatus(LASERDIFF_ON);
      return Output("stop successful" + StatusSuffix());
    }
  }
  Fail(Failure::NoResponseNumber, "stop failed" + StatusSuffix());
}

// Sends up to 60 breaks with pauses of 500 microseconds, about 30 milliseconds in all. It neither
// listens nor looks at the status, so its answer speaks of the breaks sent and not of the
// instrument's reaction. A program stop ends the pauses early.
void LaserdiffStopCommand::Break() {
  for (int breaks = 0; breaks < 60; ++breaks) {
    controller.SendBreak();
    if (!TarvoFramework::StopWait::Process().SleepFor(std::chrono::microseconds(500)))
      break;
  }
  Output("break completed" + StatusSuffix());
}

// --setVal

namespace {

// Lines by which the instrument confirms a changed setting.
const char *const setValConfirmations[] = {
    "New", "Data will", "Current Date/Time:", "AutoStart will", "saved as defaults!!!"};

} // namespace

LaserdiffCommandPtr LaserdiffSetValCommand::Parse(LaserdiffControllerBase0 &controller,
                                                  const CmdLineParser &line,
                                                  LaserdiffParsingContext &, Logger &logger,
                                                  const LaserdiffControllerSettings &settings) {
  // A line without any setting is left unclaimed instead of being refused here.
  if (line.Count() < 3 || !Matches(line, {"--setVal"}))
    return {};
  // Sixteen words leave room for 14 settings, as many as CheckSetValCommands accepts.
  CheckCount(line, 3, 16);
  // Every argument is checked before a command exists, so one bad setting keeps the whole line
  // from being sent.
  for (unsigned i = 2; i < line.Count(); ++i) {
    const std::string key = ParseCommandString(line[i], true);
    const std::string value = ParseCommandString(line[i], false);
    if (!CheckSetValCommands(key))
      throw std::invalid_argument("Invalid parameter specified");
    // Key and value that are equal are taken to mean that the "=" is missing. This also refuses an
    // argument such as "OM=om", since the comparison ignores case.
    if (boost::algorithm::iequals(key, value))
      throw std::invalid_argument("improper formatting, use param=value");
    if (value.empty())
      throw std::invalid_argument("no value specified after '='");
  }
  return Make<LaserdiffSetValCommand>(controller, line, logger, settings);
}

bool LaserdiffSetValCommand::CheckSetValCommands(const std::string &name) {
  static const std::vector<std::string> accepted = {"OM", "ST", "TD", "SP", "PD", "SI", "MA",
                                                    "BI", "SB", "BB", "SM", "SC", "AS", "SD"};
  return StringVectorContains(accepted, name);
}

// A line counts if it holds any of the confirmations, whichever setting it belongs to. Execute
// therefore sends one setting at a time and takes its reply before the next.
LaserdiffCommand::Take LaserdiffSetValCommand::Wanted(const std::string &line) {
  const bool confirms =
      std::any_of(std::begin(setValConfirmations), std::end(setValConfirmations),
                  [&](const char *confirmation) { return Contains(line, confirmation); });
  return {confirms, confirms};
}

void LaserdiffSetValCommand::Execute() {
  SignalStarted();
  arrived.SetCount(0);
  if (controller.GetInstrumentStatus() == LASERDIFF_SAMPLING)
    return Fail(Failure::NotReadyNumber, "cannot set values during sampling" + StatusSuffix());
  // The second test also keeps out an instrument that is powered but did not come to the on state.
  if (!Prepare(Failure::ParamErrorNumber, Failure::PowerFailureNumber, true) ||
      controller.GetInstrumentStatus() != LASERDIFF_ON)
    return;
  const auto listening = Listen();
  std::string output;
  for (std::size_t i = 2; i < tokens.size(); ++i) {
    const std::string confirmation = Confirm(tokens[i]);
    // A setting without confirmation is left out of the answer and the rest are still sent. The
    // command as a whole fails when none was confirmed.
    if (confirmation.empty())
      continue;
    output += confirmation;
    if (tokens.size() > 3 && i + 1 < tokens.size())
      output += ",";
  }
  if (output.empty()) {
    Log(Logger::LT_ERROR, "SetValCommand Timed out without any response.");
    return Fail(Failure::NoResponseNumber, noResponse);
  }
  Report(output);
  // Logs its own failures; the settings are in the instrument either way.
  controller.SaveUserSettings(controller.GetUserSettingsFileName());
}

// Sends one setting and returns the line or lines that confirm it, or an empty string when the
// tries are used up or the program stops.
std::string LaserdiffSetValCommand::Confirm(const std::string &token) {
  std::string line = boost::algorithm::to_upper_copy(token);
  // A clock or condition value is typed with "_" for its blank.
  const std::size_t blank = line.find('_');
  // Just the first "_" is replaced, and for these keys alone: "td=a_b" is sent as "TD=A B".
  if (blank != std::string::npos &&
      (Contains(line, "SC") || Contains(line, "TD") || Contains(line, "PD")))
    line[blank] = ' ';
  for (int tries = 0; tries < settings.GetNoResponseTries() && !Stopping(); ++tries) {
    controller.SendBreak();
    controller.Send(line + "\n");
    // The result is not needed: the reply taken next tells whether something came, including a
    // line that arrived just as the time ran out.
    WaitForReply();
    // Taking the reply empties it, so this confirmation cannot be mistaken for that of the next
    // setting.
    const std::string confirmation = TakeReply();
    if (!confirmation.empty())
      return confirmation;
    Log(Logger::LT_ERROR, "Command " + line + " Timed out without any response.");
  }
  return "";
}

// Callers read this command's answer in the XML form, whatever formatter it
// was given. An XML formatter is kept, so that in a run of several lines the
// answer stays in the reply.
void LaserdiffSetValCommand::Report(const std::string &output) {
  FormatterPtr formatter = GetOutputFormatter();
  // The cast of a null pointer gives null, so a command without a formatter gets an XML one too.
  if (!dynamic_cast<TarvoFramework::XmlCmdOutputFormatter *>(formatter.get())) {
    formatter = TarvoFramework::CmdOutputFormatterCF().Create("xml");
    // The new formatter did not exist when Execute signalled the start, so it is told here.
    formatter->FlagStarted();
    SetOutputFormatter(formatter);
  }
  formatter->SetCommandName("Laserdiff --setVal");
  formatter->AppendOutput(output);
  formatter->FlagCompleted(true);
}

// --getVal

LaserdiffCommandPtr LaserdiffGetValCommand::Parse(LaserdiffControllerBase0 &controller,
                                                  const CmdLineParser &line,
                                                  LaserdiffParsingContext &, Logger &logger,
                                                  const LaserdiffControllerSettings &settings) {
  if (line.Count() < 3 || !Matches(line, {"--getVal"}))
    return {};
  // Twenty words leave room for 18 names, which is each accepted name once apart from ALL.
  CheckCount(line, 3, 20);
  for (unsigned i = 2; i < line.Count(); ++i)
    if (!CheckGetValCommands(line[i]))
      throw std::invalid_argument("invalid setting specified");
  return Make<LaserdiffGetValCommand>(controller, line, logger, settings);
}

bool LaserdiffGetValCommand::CheckGetValCommands(const std::string &name) {
  static const std::vector<std::string> accepted = {"ALL", "OM", "ST", "TD", "SP", "PD", "SI",
                                                    "MA",  "BI", "SB", "SN", "DB", "FM", "SW",
                                                    "SC",  "AS", "BB", "SM", "XR"};
  return StringVectorContains(accepted, name);
}

// Answers from the instrument when it is on and from the stored settings when it samples or
// sleeps. An instrument that is off is powered on first. No subscription is needed, because the
// controller supplies the settings.
void LaserdiffGetValCommand::Execute() {
  SignalStarted();
  if (controller.GetInstrumentStatus() == LASERDIFF_OFF) {
    try {
      controller.PowerOn();
    } catch (const std::exception &e) {
      Log(Logger::LT_WARNING, std::string("LaserdiffGetValCommand: ") + e.what());
      return Fail(Failure::ParamErrorNumber, failedToPowerOn + StatusSuffix());
    } catch (...) { // a power message that could not be published: logged where it failed
      return Fail(Failure::ParamErrorNumber, failedToPowerOn + StatusSuffix());
    }
  }
  try {
    // Sampling or asleep, the instrument is not disturbed: the stored
    // settings answer.
    const std::uint32_t status = controller.GetInstrumentStatus();
    // Evaluated after a possible power-on, so an instrument that came up asleep is answered from
    // the stored settings too.
    const bool cached = status == LASERDIFF_SAMPLING || status == LASERDIFF_SLEEPING;
    Output(Items(controller.GetInstrumentSettings(cached), cached));
  } catch (const std::exception &e) {
    Log(Logger::LT_WARNING, std::string("LaserdiffGetValCommand: ") + e.what());
    Fail(Failure::CommFailureNumber, "unable to get instrument settings" + StatusSuffix());
  }
}

// Builds the answer from the names behind the verb. ALL at any position replaces the whole list,
// so "OM ALL" gives the same as "ALL".
std::string LaserdiffGetValCommand::Items(const LaserdiffSettings &values, bool cached) {
  const auto names = std::next(tokens.begin(), 2);
  if (std::any_of(names, tokens.end(),
                  [](const std::string &name) { return boost::algorithm::iequals(name, "ALL"); })) {
    std::string all = "ALL";
    std::string items = values.SettingToString(all);
    items.pop_back(); // the separator after the last item
    return items;
  }
  std::vector<std::string> items;
  for (auto name = names; name != tokens.end(); ++name) {
    // A copy is passed, so the typed word in tokens stays as it is.
    std::string asked = *name;
    items.push_back(values.SettingToString(asked));
  }
  // The status is added to a list of names when the values are stored ones, which tells the reader
  // that they were not just read from the instrument.
  return boost::algorithm::join(items, ",") + (cached ? StatusSuffix() : "");
}

// --status

LaserdiffCommandPtr LaserdiffStatusCommand::Parse(LaserdiffControllerBase0 &controller,
                                                  const CmdLineParser &line,
                                                  LaserdiffParsingContext &, Logger &logger,
                                                  const LaserdiffControllerSettings &settings) {
  if (!Matches(line, {"--status"}))
    return {};
  CheckCount(line, 2, 2);
  return Make<LaserdiffStatusCommand>(controller, line, logger, settings);
}

void LaserdiffStatusCommand::Execute() {
  SignalStarted();
  // A line that is gone is named: nothing reaches the instrument until it is back.
  const std::string fault = controller.GetLineFault();
  // Without a line fault the answer is the bare status; with one, the fault follows after a colon.
  Output(LaserdiffStatusToString(controller.GetInstrumentStatus()) +
         (fault.empty() ? std::string() : ": " + fault));
}

// --on, --off

LaserdiffCommandPtr LaserdiffPowerCommand::Parse(LaserdiffControllerBase0 &controller,
                                                 const CmdLineParser &line,
                                                 LaserdiffParsingContext &, Logger &logger,
                                                 const LaserdiffControllerSettings &settings) {
  if (!Matches(line, {"--on", "--off"}))
    return {};
  CheckCount(line, 2, 2);
  return Make<LaserdiffPowerCommand>(controller, line, logger, settings);
}

void LaserdiffPowerCommand::Execute() {
  SignalStarted();
  arrived.SetCount(0);
  // Power is not switched in either direction while a measurement runs.
  if (controller.GetInstrumentStatus() == LASERDIFF_SAMPLING)
    return Fail(Failure::NotReadyNumber, StatusText());
  if (boost::algorithm::iequals(tokens[1], "--on"))
    On();
  else
    Off();
}

void LaserdiffPowerCommand::On() {
  // Reads the status at each call, so the same test serves before and after PowerOn. A sleeping
  // instrument counts as powered.
  const auto poweredOn = [this] {
    const std::uint32_t status = controller.GetInstrumentStatus();
    return status == LASERDIFF_ON || status == LASERDIFF_SLEEPING;
  };
  if (poweredOn())
    return Output("Laserdiff already powered on");
  try {
    controller.PowerOn();
  } catch (const std::exception &e) {
    return Fail(Failure::PowerFailureNumber, FailedSetUp(e.what()));
  } catch (...) { // a power message that could not be published included
    return Fail(Failure::PowerFailureNumber, FailedSetUp("the power message could not be sent"));
  }
  // PowerOn may return without an exception and still not have brought the instrument up, so the
  // status decides.
  if (!poweredOn())
    return Fail(Failure::PowerFailureNumber, failedToPowerOn + StatusSuffix());
  // Waking comes before the settings are initialized and read below, so these steps start with an
  // instrument that is not asleep.
  if (controller.GetInstrumentStatus() == LASERDIFF_SLEEPING && !controller.WakeUp())
    return Fail(Failure::PowerFailureNumber, unableToWake + StatusSuffix());
  controller.InitializeInstrumentSettings();
  controller.GetInstrumentSettings(false);
  Output("Laserdiff powered on");
}

void LaserdiffPowerCommand::Off() {
  if (controller.GetInstrumentStatus() == LASERDIFF_OFF)
    return Output("Laserdiff already powered off");
  try {
    controller.PowerOff();
  } catch (...) { // a power message that could not be published included
    return Fail(Failure::PowerFailureNumber, "PowerOff failed" + StatusSuffix());
  }
  // The status is checked again, since a PowerOff that throws nothing is not taken as proof that
  // the power is off.
  if (controller.GetInstrumentStatus() == LASERDIFF_OFF)
    Output("Laserdiff powered off");
  else
    Fail(Failure::PowerFailureNumber, "failed to power off");
}

// --command

LaserdiffCommandPtr LaserdiffSensorCommand::Parse(LaserdiffControllerBase0 &controller,
                                                  const CmdLineParser &line,
                                                  LaserdiffParsingContext &, Logger &logger,
                                                  const LaserdiffControllerSettings &settings) {
  if (!Matches(line, {"--command"}))
    return {};
  CheckCount(line, 3, 3);
  // Just the key is checked, so a command with a value, such as "OM=1", passes if "OM" is on the
  // list.
  if (!CheckLaserdiffCommands(ParseCommandString(line[2], true)))
    throw std::invalid_argument("Invalid command specified");
  return Make<LaserdiffSensorCommand>(controller, line, logger, settings);
}

bool LaserdiffSensorCommand::CheckLaserdiffCommands(const std::string &command) {
  static const std::vector<std::string> accepted = {"DB", "DD", "DS", "DT", "HE", "GX", "OM",
                                                    "ST", "TD", "SP", "PD", "SI", "MA", "BI",
                                                    "SB", "SC", "AS", "BB", "SD", "SM"};
  return StringVectorContains(accepted, boost::algorithm::to_upper_copy(command));
}

// Gives the text by which an answer to the command is recognized. The comparison is
// case-sensitive, so the key must be in capitals, as Execute makes it. A key without an entry
// gives "", which every line contains; of the accepted commands this concerns GX, whose lines are
// all taken anyway because it is multi-line.
std::string LaserdiffSensorCommand::ReplyText(const std::string &command) {
  static const std::pair<const char *, const char *> replies[] = {
      {"DB", "Battery Voltage is "},
      {"DD", "Laserdiff-100X Disk Directory"},
      {"DS", "Laserdiff-100X Current Status and Settings"},
      {"DT", "Current Date/Time = "},
      {"HE", "Laserdiff-100X Two letter command Help"},
      {"OM", "New Operating Mode:"},
      {"ST", "New Start Condition Setting:"},
      {"TD", "New Start Condition data:"},
      {"SP", "New Start Condition Setting:"},
      {"PD", "New Start Condition Setting:"},
      {"SI", "New Start Condition Setting:"},
      {"MA", "New Start Condition Setting:"},
      {"BI", "New Burst Interval:"},
      {"SB", "New Burst Interval:"},
      {"SC", "Current Date/Time = "},
      {"AS", "AutoStart will"},
      {"BB", "New RodAdaze Connection:"},
      {"SD", "Current Settings"},
      {"SM", "Data will be"},
      {"XR", "Raw data"}};
  for (const auto &reply : replies)
    if (command == reply.first)
      return reply.second;
  return "";
}

// Passes replies through unchanged except for DD, from which it picks the file names. A name runs
// from an "L" through the next ".DAT": "Directory of C: L001.DAT 12 L002.DAT" becomes "L001.DAT,
// L002.DAT".
std::string LaserdiffSensorCommand::ProcessCommandPutput(const std::string &buffer,
                                                         const std::string &command) {
  if (!boost::algorithm::iequals(command, "DD"))
    return buffer;
  const std::size_t directory = buffer.find("Directory of C:");
  // A failed search is handed on as npos through both steps, so the one test below covers a
  // missing heading, a missing "L" and a missing ".DAT".
  std::size_t name = directory == std::string::npos ? directory : buffer.find('L', directory);
  std::size_t end = name == std::string::npos ? name : buffer.find(".DAT", name);
  if (end == std::string::npos)
    return "no files saved on instrument";
  std::string names;
  for (;;) {
    // Moves past the four characters of ".DAT", so that they are part of the name and the next
    // search starts behind it.
    end += 4;
    names += buffer.substr(name, end - name);
    name = buffer.find('L', end);
    end = name == std::string::npos ? name : buffer.find(".DAT", name);
    if (end == std::string::npos)
      return names;
    names += ", ";
  }
}

// Runs with replyMutex held and takes keyMutex inside it, so code that holds keyMutex must not
// touch the reply. Lines are ignored until Execute has set the key, and lines with the prompt are
// no answer. A multi-line command takes every other line.
LaserdiffCommand::Take LaserdiffSensorCommand::Wanted(const std::string &line) {
  std::lock_guard<std::mutex> guard(keyMutex);
  if (replyKey.empty() || Contains(line, prompt))
    return {false, false};
  const bool answers = multiLine || Contains(line, ReplyText(replyKey).c_str());
  return {answers, answers};
}

void LaserdiffSensorCommand::Execute() {
  if (!StartOnAnIdleInstrument())
    return;
  const auto listening = Listen();
  // The whole argument is put in capitals, the value included, and is sent that way.
  const std::string command = boost::algorithm::to_upper_copy(tokens[2]);
  {
    std::lock_guard<std::mutex> guard(keyMutex);
    replyKey = ParseCommandString(command, true);
    // The answers to these commands span several lines, of which the first already ends the wait.
    multiLine = StringVectorContains({"DD", "DS", "HE", "GX"}, replyKey);
  }
  ClearReply();
  bool answered = false;
  for (int tries = 0; tries < settings.GetNoResponseTries() && !answered && !Stopping(); ++tries) {
    controller.SendBreak();
    controller.Send(command + "\n");
    answered = WaitForReply() && !Reply().empty();
  }
  // The reply is looked at once more, because a line that came after the last wait ran out still
  // counts as an answer.
  if (!answered && Reply().empty()) {
    Log(Logger::LT_ERROR, "SensorCommand Timed out without any response.");
    Fail(Failure::NoResponseNumber, noResponse);
  } else {
    bool isMultiLine;
    {
      std::lock_guard<std::mutex> guard(keyMutex);
      isMultiLine = multiLine;
    }
    // The rest of a long answer comes within the pause; a stop takes what came.
    if (isMultiLine)
      TarvoFramework::StopWait::Process().SleepFor(std::chrono::seconds(4));
    Output(ProcessCommandPutput(Reply(), command));
  }
  try {
    // The command may have changed a setting, so the stored settings are read again. A failure
    // here is just logged, since the answer has already been given.
    controller.GetInstrumentSettings(false);
  } catch (const std::exception &e) {
    Log(Logger::LT_WARNING, std::string("SensorCommand: ") + e.what());
  }
  std::lock_guard<std::mutex> guard(keyMutex);
  multiLine = false;
}

// --settings

namespace {

// Save refuses this name and List leaves it out, which keeps this file apart from the user's
// settings files.
const char *const programSettingsFile = "Laserdiff-config.xml";
// The instrument takes a pushed setting line this long.
const std::chrono::milliseconds settingLinePause(500);

} // namespace

LaserdiffCommandPtr
LaserdiffUserSettingsCommand::Parse(LaserdiffControllerBase0 &controller, const CmdLineParser &line,
                                    LaserdiffParsingContext &, Logger &logger,
                                    const LaserdiffControllerSettings &settings) {
  if (!Matches(line, {"--settings"}))
    return {};
  CheckCount(line, 3, 4);
  // Execute relies on this list: whatever is not save, load or list there is one of the two words
  // for the defaults.
  if (!StringVectorContains({"save", "load", "list", "default", "defaults"}, line[2]))
    throw std::invalid_argument("unknown command argument: " + line[2]);
  return Make<LaserdiffUserSettingsCommand>(controller, line, logger, settings);
}

void LaserdiffUserSettingsCommand::Execute() {
  // This applies to all four actions, so even a listing is refused while sampling and may power up
  // the instrument.
  if (!StartOnAnIdleInstrument())
    return;
  const std::string action = boost::algorithm::to_lower_copy(tokens[2]);
  if (action == "save")
    Save();
  else if (action == "load")
    Load();
  else if (action == "list")
    List();
  else
    SendDefaults();
}

void LaserdiffUserSettingsCommand::Save() {
  std::string name = settings.GetUserSettingsFileName();
  if (tokens.size() > 3) {
    // The name is cut at its first dot and gets the ending anew: "site.old.txt" becomes
    // "site.xml". The checks below therefore see the name that will be used. The configured name,
    // taken when none is typed, does not go through them.
    name = tokens[3].substr(0, tokens[3].find('.')) + ".xml";
    if (!CheckPlainFileName(name, Failure::ParamErrorNumber))
      return;
    if (boost::algorithm::iequals(name, programSettingsFile))
      return Fail(Failure::ParamErrorNumber, "invalid filename: " + name);
    std::error_code error;
    // The path and the name are joined as plain text, so the path has to end with a separator.
    // With the error code this call does not throw, and a lookup that fails counts as no such
    // file.
    if (std::filesystem::exists(settings.GetInstrumentFilePath() + name, error))
      return Fail(Failure::ParamErrorNumber, "filename: " + name + " already exists");
  }
  if (controller.SaveUserSettings(name))
    Output("user settings saved to: " + name);
  else
    Fail(Failure::UnknownNumber, "settings failed to save to: " + name);
}

void LaserdiffUserSettingsCommand::Load() {
  if (tokens.size() < 4)
    return Fail(Failure::ParamErrorNumber, "no fileName specified");
  // Unlike in Save, the name is used as typed, so its ending must be given.
  const std::string &name = tokens[3];
  if (!CheckPlainFileName(name, Failure::ParamErrorNumber))
    return;
  const std::string path = settings.GetInstrumentFilePath() + name;
  std::error_code error;
  if (!std::filesystem::exists(path, error))
    return Fail(Failure::ParamErrorNumber, "fileName does not exist: " + name);
  try {
    // Reading the file and sending it share one handler, so an exception from either is logged
    // with its cause and answered as a file error. A program stop is told apart by the false
    // result.
    if (!SendSettings(controller.LoadUserSettings(path)))
      return Fail(Failure::CommFailureNumber, settingsCutShort);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "LaserdiffUserSettingsCommand: loading " + name + ": " + e.what());
    return Fail(Failure::FileErrorNumber, "couldn't load user settings");
  }
  // The name becomes the current one after all settings were sent, so a load that fails or is cut
  // short leaves the previous name in place.
  controller.SetUserSettingsFileName(name);
  Output("user settings loaded from: " + controller.GetUserSettingsFileName());
}

void LaserdiffUserSettingsCommand::List() {
  const std::string directory = settings.GetInstrumentDirectory();
  std::vector<std::string> names;
  std::error_code error;
  // With the error code, a failing step does not throw but ends the loop, so the error has to be
  // looked at afterwards to tell a broken listing from a complete one.
  for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // Kept apart from the loop's error, so an entry whose type cannot be read is skipped and does
    // not end the listing.
    std::error_code ignored;
    if (entry->is_regular_file(ignored) && boost::algorithm::ends_with(name, ".xml") &&
        !Contains(name, programSettingsFile))
      names.push_back(name);
  }
  if (error)
    return Fail(Failure::FileErrorNumber,
                "cannot list the settings files in " + directory + ": " + error.message());
  // Directory order is unspecified, so sorting gives the same answer for the same files.
  std::sort(names.begin(), names.end());
  Output(names.empty() ? "no settings files found" : boost::algorithm::join(names, ","));
}

void LaserdiffUserSettingsCommand::SendDefaults() {
  if (!SendSettings(settings.GetInstrumentSettings()))
    return Fail(Failure::CommFailureNumber, settingsCutShort);
  Output("default instrument settings loaded");
}

// Sends the lines blind, with a pause of half a second after each: ten lines take about five
// seconds. True means that all were sent, not that the instrument confirmed them. False means that
// the program is stopping, and the lines sent up to then have already gone out.
bool LaserdiffUserSettingsCommand::SendSettings(const LaserdiffSettings &values) {
  for (const std::string &line : values.SettingsToStringVector()) {
    controller.SendBreak();
    controller.Send(line + "\n");
    if (!TarvoFramework::StopWait::Process().SleepFor(settingLinePause))
      return false;
  }
  return true;
}

// --resetDepthOffset

LaserdiffCommandPtr LaserdiffResetDepthSensorCommand::Parse(
    LaserdiffControllerBase0 &controller, const CmdLineParser &line, LaserdiffParsingContext &,
    Logger &logger, const LaserdiffControllerSettings &settings) {
  if (!Matches(line, {"--resetDepthOffset"}))
    return {};
  CheckCount(line, 2, 2);
  return Make<LaserdiffResetDepthSensorCommand>(controller, line, logger, settings);
}

// The question and the new depth end a wait. A line with "Previous" is kept but does not, so the
// answer is not cut off before the new value; the blank separates the two when they are joined.
LaserdiffCommand::Take LaserdiffResetDepthSensorCommand::Wanted(const std::string &line) {
  if (Contains(line, depthQuestion) || Contains(line, depthAnswer))
    return {true, true};
  return {Contains(line, "Previous"), false, " "};
}

void LaserdiffResetDepthSensorCommand::Execute() {
  SignalStarted();
  arrived.SetCount(0);
  const auto listening = Listen();
  if (controller.GetInstrumentStatus() == LASERDIFF_SAMPLING)
    return Fail(Failure::NotReadyNumber, "instrument is currently sampling" + StatusSuffix());
  if (!Prepare(Failure::ParamErrorNumber, Failure::PowerFailureNumber, true))
    return;
  // The result is not used, since the reply itself shows below whether the question came.
  Exchange("ZD\n", depthQuestion);
  if (!Reply().empty()) {
    // The question must be gone from the reply, and its posts from the count, before the answer is
    // sent. Otherwise the next wait could end on a repeated question and return it as the result.
    ClearReply();
    arrived.SetCount(0);
    controller.Send("1\n\n");
    const bool answered = WaitForReply();
    const std::string reply = Reply();
    if (answered && !reply.empty())
      return Output(reply);
    if (!reply.empty())
      return;
  }
  Log(Logger::LT_ERROR, "LaserdiffResetDepthSensorCommand no response from instrument");
  Fail(Failure::NoResponseNumber, noResponse);
}

// --output

LaserdiffCommandPtr LaserdiffOutputCommand::Parse(LaserdiffControllerBase0 &controller,
                                                  const CmdLineParser &line,
                                                  LaserdiffParsingContext &, Logger &logger,
                                                  const LaserdiffControllerSettings &settings) {
  // A line of more tokens is not this verb's.
  if (!Matches(line, {"--output"}) || line.Count() > 3)
    return {};
  // Longer lines have already been turned away above, so what this refuses is a line without a
  // file name.
  CheckCount(line, 3, 3);
  return Make<LaserdiffOutputCommand>(controller, line, logger, settings);
}

// Changes just the name under which the controller writes samples; the instrument is not
// contacted.
void LaserdiffOutputCommand::Execute() {
  SignalStarted();
  const std::string &name = tokens[2];
  if (!CheckPlainFileName(name, Failure::ParamErrorNumber))
    return;
  if (boost::algorithm::iequals(name, settings.GetOutputFileName()) ||
      boost::algorithm::iequals(name, settings.GetRawDataFileName()))
    return Fail(Failure::ParamErrorNumber, "file name " + name + "already in use");
  // Whatever follows the first dot is replaced: "run.a.txt" becomes "run.log".
  const std::string fileName = name.substr(0, name.find('.')) + ".log";
  controller.SetSampleFilename(fileName);
  Output("Laserdiff output fileName=" + fileName);
}

// --telemetry

LaserdiffCommandPtr LaserdiffTelemetryCommand::Parse(LaserdiffControllerBase0 &controller,
                                                     const CmdLineParser &line,
                                                     LaserdiffParsingContext &, Logger &logger,
                                                     const LaserdiffControllerSettings &settings) {
  if (!Matches(line, {"--telemetry"}))
    return {};
  CheckCount(line, 3, 3);
  // Rate and state cannot be set in one argument; Execute would look at the rate and pass over the
  // state.
  if (Contains(line[2], "rate=") && Contains(line[2], "state="))
    throw std::invalid_argument("invalid parameter specified");
  return Make<LaserdiffTelemetryCommand>(controller, line, logger, settings);
}

void LaserdiffTelemetryCommand::Execute() {
  SignalStarted();
  // Lower case is needed further on, where SetState compares with "on" and "off", so "STATE=ON"
  // works too.
  const std::string argument = boost::algorithm::to_lower_copy(tokens[2]);
  if (Contains(argument, "rate"))
    SetRate(argument);
  else if (Contains(argument, "state"))
    SetState(argument);
}

// Accepts whole seconds from 120 upwards: "rate=119" is refused and "rate=120" is answered with
// "2min 0sec".
void LaserdiffTelemetryCommand::SetRate(const std::string &argument) {
  std::uint32_t seconds = 0;
  try {
    const std::size_t equals = argument.find('=');
    // Thrown to the handler below, so a missing "=" and a bad number are logged and answered in
    // the same way.
    if (equals == std::string::npos)
      throw std::invalid_argument("no \"=\" in '" + argument + "'");
    seconds = ReadSeconds(argument.substr(equals + 1));
  } catch (const std::invalid_argument &e) {
    Log(Logger::LT_WARNING, " LaserdiffTelemetryCommand::Execute() " +
                                Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'");
    return Fail(Failure::ParamErrorNumber, "invalid command, use rate=#" + StatusSuffix());
  }
  if (seconds < 120)
    return Fail(Failure::ParamErrorNumber,
                "specified rate invalid (less than 120s)" + StatusSuffix());
  controller.SetTelemetryRate(seconds);
  Output("summary data telemetry rate: " + MinutesAndSeconds(seconds) + StatusSuffix());
}

void LaserdiffTelemetryCommand::SetState(const std::string &argument) {
  const std::string value = ParseCommandString(argument, false);
  // The value reaches this point in lower case, and anything but these two words changes nothing.
  if (value != "on" && value != "off")
    return Fail(Failure::ParamErrorNumber, "invalid value, state=on or state=off" + StatusSuffix());
  controller.SetTelemetryState(value == "on");
  Output("telemetry reporting is now " + value + StatusSuffix());
}

// --setProcessing, --getProcessing

namespace {

// Ties the typed name of a processing file to the controller's methods for it, so Set and Get need
// no branch for each kind and a new kind is one more row in the table.
struct ProcessingKind {
  const char *kind;
  void (LaserdiffControllerBase0::*set)(const std::string &);
  std::string (LaserdiffControllerBase0::*get)();
  // Opens the answer to --setProcessing; the file name is appended directly, hence the closing
  // blank in the texts.
  const char *setText;
};

// The order of the rows is the order of the names in the answer to "all".
const ProcessingKind processingKinds[] = {
    {"background", &LaserdiffControllerBase0::SetBackgroundFileName,
     &LaserdiffControllerBase0::GetBackgroundFileNameAndPath, "New Background File Specified: "},
    {"factory", &LaserdiffControllerBase0::SetFactoryFileName,
     &LaserdiffControllerBase0::GetFactoryFileNameAndPath, "New Factory File Specified: "},
    {"instrumentData", &LaserdiffControllerBase0::SetInstrumentDataFileName,
     &LaserdiffControllerBase0::GetInstrumentDataFileNameAndPath,
     "New Instrument Data File Specified: "},
    {"ringArea", &LaserdiffControllerBase0::SetRingAreaFileName,
     &LaserdiffControllerBase0::GetRingAreaFileNameAndPath, "New Ring Area File Specified: "}};

// The kind is compared without regard to case. Null means that it is unknown, so callers test the
// result before they use its method pointers.
const ProcessingKind *FindKind(const std::string &kind) {
  for (const ProcessingKind &known : processingKinds)
    if (boost::algorithm::iequals(kind, known.kind))
      return &known;
  return nullptr;
}

} // namespace

LaserdiffCommandPtr LaserdiffProcessingFilesCommand::Parse(
    LaserdiffControllerBase0 &controller, const CmdLineParser &line, LaserdiffParsingContext &,
    Logger &logger, const LaserdiffControllerSettings &settings) {
  if (!Matches(line, {"--setProcessing", "--getProcessing"}))
    return {};
  CheckCount(line, 3, 3);
  return Make<LaserdiffProcessingFilesCommand>(controller, line, logger, settings);
}

void LaserdiffProcessingFilesCommand::Execute() {
  SignalStarted();
  if (boost::algorithm::iequals(tokens[1], "--setProcessing"))
    Set(tokens[2]);
  else
    Get(tokens[2]);
}

void LaserdiffProcessingFilesCommand::Set(const std::string &argument) {
  if (controller.GetInstrumentStatus() == LASERDIFF_SAMPLING)
    return Fail(Failure::FileErrorNumber, "cannot set processing files while sampling");
  const std::string kind = ParseCommandString(argument, true);
  const std::string name = ParseCommandString(argument, false);
  // A name equal to the kind is taken to mean that no "=" was typed, as in "--setProcessing
  // factory".
  if (name.empty() || boost::algorithm::iequals(name, kind))
    return Fail(Failure::FileErrorNumber, "no " + kind + " processing file name specified");
  if (!CheckPlainFileName(name, Failure::FileErrorNumber))
    return;
  // The file has to exist before the controller is told of it. This comes before the kind is
  // looked up, so a line with both an unknown kind and a missing file is answered with the missing
  // file.
  if (!std::filesystem::exists(settings.GetInstrumentFilePath() + name))
    return Fail(Failure::FileErrorNumber, "file does not exist: " + name);
  const ProcessingKind *known = FindKind(kind);
  if (!known)
    return Fail(Failure::UnknownNumber, "unknown processing file specified: " + kind);
  (controller.*known->set)(name);
  Output(known->setText + name);
}

void LaserdiffProcessingFilesCommand::Get(const std::string &argument) {
  // Here "all" is a word of its own and not a row of the table, so it has to be handled before the
  // lookup.
  if (boost::algorithm::iequals(argument, "all")) {
    std::vector<std::string> names;
    for (const ProcessingKind &kind : processingKinds)
      names.push_back((controller.*kind.get)());
    return Output(boost::algorithm::join(names, ","));
  }
  const ProcessingKind *known = FindKind(argument);
  if (!known)
    return Fail(Failure::UnknownNumber, "unknown processing file specified: " + argument);
  Output((controller.*known->get)());
}

// --deleteFile

LaserdiffDeleteFileCommand::LaserdiffDeleteFileCommand(LaserdiffControllerBase0 &controller,
                                                       const CmdLineParser &line, Logger &logger,
                                                       const LaserdiffControllerSettings &settings)
    : LaserdiffCommand(controller, line, logger, ownSettings), ownSettings(settings) {}

LaserdiffCommandPtr LaserdiffDeleteFileCommand::Parse(LaserdiffControllerBase0 &controller,
                                                      const CmdLineParser &line,
                                                      LaserdiffParsingContext &, Logger &logger,
                                                      const LaserdiffControllerSettings &settings) {
  // A line without a file name is not this verb's.
  if (!Matches(line, {"--deleteFile"}) || line.Count() < 3)
    return {};
  // Short lines have been turned away above, so this refuses just those with too many words.
  CheckCount(line, 3, 3);
  return Make<LaserdiffDeleteFileCommand>(controller, line, logger, settings);
}

// The prompt counts as an answer only after the deletion was confirmed. Before that, a prompt
// could end the wait for the question although nothing had been asked yet.
LaserdiffCommand::Take LaserdiffDeleteFileCommand::Wanted(const std::string &line) {
  const bool answers = Contains(line, "Do you want to delete files named") ||
                       Contains(line, "file(s) erased") || (confirming && Contains(line, prompt));
  return {answers, answers};
}

void LaserdiffDeleteFileCommand::Execute() {
  if (!StartOnAnIdleInstrument())
    return;
  const auto listening = Listen();
  // False while the question is awaited, so Wanted passes over prompts in this first half.
  confirming = false;
  const std::string &name = tokens[2];
  Exchange("DL " + name + "\n", "Do you want to delete files named");
  if (!Reply().empty()) {
    // The order matters: the question and its posts are cleared and the prompt is made to count
    // before the "y" goes out, so that the wait below ends on what follows the confirmation.
    ClearReply();
    arrived.SetCount(0);
    confirming = true;
    controller.Send("y\n\n");
    if (WaitForReply()) {
      const std::string reply = Reply();
      if (Contains(reply, "file(s) erased"))
        return Output(reply);
      // The prompt without the words "file(s) erased" means that the instrument is done and has
      // deleted nothing.
      if (Contains(reply, prompt))
        return Output("file(s) " + name + " not deleted");
    }
  }
  Log(Logger::LT_ERROR, "LaserdiffDeleteFileCommand no response from instrument");
  Fail(Failure::NoResponseNumber, noResponse);
}

// The list is built on the first call and shared afterwards. A caller can go through it until one
// entry returns a command or throws; a new verb needs its Parse added here.
const std::vector<LaserdiffCommandParser> &LaserdiffCommandParsers() {
  static const std::vector<LaserdiffCommandParser> parsers = {
      &LaserdiffSleepCommand::Parse,           &LaserdiffWakeupCommand::Parse,
      &LaserdiffStartCommand::Parse,           &LaserdiffStopCommand::Parse,
      &LaserdiffSetValCommand::Parse,          &LaserdiffGetValCommand::Parse,
      &LaserdiffStatusCommand::Parse,          &LaserdiffPowerCommand::Parse,
      &LaserdiffSensorCommand::Parse,          &LaserdiffUserSettingsCommand::Parse,
      &LaserdiffOutputCommand::Parse,          &LaserdiffSummaryDataCommand::Parse,
      &LaserdiffDeleteFileCommand::Parse,      &LaserdiffResetDepthSensorCommand::Parse,
      &LaserdiffProcessingFilesCommand::Parse, &LaserdiffBackgroundCommand::Parse,
      &LaserdiffTelemetryCommand::Parse};
  return parsers;
}

} // namespace Laserdiff
} // namespace Brinewright
