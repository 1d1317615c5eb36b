/*
 * Runs the modem's power-up and power-down as a Boost.Statechart machine and keeps what its states
 * share: the waiting power requests, one saved command and the result gathered so far. Raw bytes
 * go through the outermost state into the parser, whose reports come back to DataParserCB and are
 * posted as events for the active state. The states act on the modem and the timer through guarded
 * calls to the owner, and report the end of a request through Complete. Power requests wait as
 * cookies in two sets, and a request for one direction fails those waiting for the other.
 */
#include "HydrolinkCommMachine.h"

#include "TarvoFramework/concurrency/SystemClocks.h"

#include <boost/algorithm/string/predicate.hpp>
#include <cmath>

namespace Brinewright {
namespace Hydrolink {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

// The owner, logger and timers are dereferenced here, so none of the three pointers may be null.
HydrolinkCommMachine::HydrolinkCommMachine(my_context context, HydrolinkCommSM *sm,
                                           uint32_t maxNumSavedLines, uint32_t maxTries,
                                           TarvoFramework::Logger *logger,
                                           HydrolinkCommSM::Timers *timers)
    : my_base(context), sm(*sm), logger(*logger), parser(*logger, *timers, maxNumSavedLines, 0),
      maxTries(maxTries) {}

// The states leave while the parser and the owner they use are still whole; the base's own
// tear-down would run their exit actions after this object's members are gone.
HydrolinkCommMachine::~HydrolinkCommMachine() {
  terminate();
}

// A failed action is logged and the caller goes on as if it had worked. State destructors stop the
// timer through this, and an exception leaving a destructor would end the program. Only
// std::exception and its descendants are caught.
template <class Action> void HydrolinkCommMachine::Guarded(const char *operation, Action action) {
  try {
    action();
  } catch (const std::exception &error) {
    Log(Logger::LT_ERROR,
        std::string("(HydrolinkCommMachine) ") + operation + " failed: " + error.what());
  }
}

void HydrolinkCommMachine::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked(logger)->Write(type, text.c_str());
}

void HydrolinkCommMachine::SetState(int state, bool communicating, bool powered) {
  sm.SetState(state, communicating, powered);
}

void HydrolinkCommMachine::Complete(const std::string &what, int32_t cookie,
                                    const std::string &result, Code code,
                                    const std::string &message) {
  sm.FlagCommandComplete(what, cookie, result, code, message);
}

void HydrolinkCommMachine::Transmit(const ByteArray &bytes) {
  // Nothing goes out, so the quiet time that TimeToPlusPlusPlus measures must not start again.
  if (bytes.empty())
    return;
  Guarded("Sending to the modem", [&] { sm.Action_SendLLData(bytes); });
  // Stamped even when the send failed, since Guarded swallows the error: part of the bytes may
  // have gone out, and the quiet time then counts from now.
  lastTransmitTime = TarvoFramework::GetSystemUpTimeSeconds();
}

void HydrolinkCommMachine::Break(uint32_t ms) {
  Guarded("Sending a break", [&] { sm.Action_Break(ms); });
}

void HydrolinkCommMachine::StartTimer(uint32_t ms) {
  Guarded("Starting a timer", [&] { sm.Action_StartTimer(ms, 0); });
}

void HydrolinkCommMachine::StopTimer() {
  Guarded("Stopping a timer", [&] { sm.Action_StopTimer(0); });
}

void HydrolinkCommMachine::TurnModemOn() {
  Guarded("Switching the modem on", [&] { sm.Action_TurnModemOn(); });
}

void HydrolinkCommMachine::TurnModemOff() {
  Guarded("Switching the modem off", [&] { sm.Action_TurnModemOff(); });
}

// Milliseconds still to wait until the line has been quiet for the owner's gap. With a gap of 1500
// ms and the last transmission 0.5 s ago, this gives 1000; once the gap has passed it gives 0.
// Rounding up keeps a fraction of a millisecond from cutting the wait short, and the comparison
// keeps a negative rest out of the unsigned result.
uint32_t HydrolinkCommMachine::TimeToPlusPlusPlus() const {
  const float gap = static_cast<float>(sm.PlusTimeGapMS() / 1000.0);
  const float elapsed = TarvoFramework::GetSystemUpTimeSeconds() - lastTransmitTime;
  if (gap > elapsed)
    return static_cast<uint32_t>(std::ceil((gap - elapsed) * 1000.0));
  return 0;
}

// Completes each waiting request of one direction and leaves its set empty. The name reported is
// chosen by the set's address, so callers must pass the member itself; a copy of pendingOnCookies
// would be reported as "modem off".
void HydrolinkCommMachine::FlagSet(Cookies &cookies, bool success) {
  const std::string what = &cookies == &pendingOnCookies ? "modem on" : "modem off";
  Cookies completing;
  // The member is emptied before the first report, so a cookie added while the reports run lands
  // in the member and not in the set being walked.
  completing.swap(cookies);
  for (int32_t cookie : completing)
    Complete(what, cookie, "",
             success ? Exceptions::None : Exceptions::UnavailableInPowerOffStateType, "");
}

// The latest request wins. With cookie 7 waiting for power-off, EnqueueOn(8, false) completes 7 as
// unavailable and leaves 8 waiting. completeNow is for a state that already is where the request
// wants the modem.
void HydrolinkCommMachine::EnqueueOn(int32_t cookie, bool completeNow) {
  FlagSet(pendingOffCookies, false);
  pendingOnCookies.insert(cookie);
  if (completeNow)
    PassOn();
}

void HydrolinkCommMachine::EnqueueOff(int32_t cookie, bool completeNow) {
  FlagSet(pendingOnCookies, false);
  pendingOffCookies.insert(cookie);
  if (completeNow)
    PassOff();
}

bool HydrolinkCommMachine::HaveSavedCmd() {
  std::lock_guard<std::mutex> lock(savedMutex);
  return haveSavedCmd;
}

// Clearing the flag drops the saved command without completing its cookie, so the caller has to
// report that itself.
void HydrolinkCommMachine::SetHaveSavedCmd(bool have) {
  std::lock_guard<std::mutex> lock(savedMutex);
  haveSavedCmd = have;
}

// Overwrites whatever is in the single slot; AcceptCommand is the way in that first looks whether
// it is taken.
void HydrolinkCommMachine::SaveCommand(const std::string &command, int32_t cookie,
                                       bool continueOnNoResponse) {
  std::lock_guard<std::mutex> lock(savedMutex);
  saved.command = command;
  saved.cookie = cookie;
  saved.continueOnNoResponse = continueOnNoResponse;
  haveSavedCmd = true;
}

// Takes one command at a time. While one waits for its answer, a second is completed at once as
// not ready and false is returned, so the caller must not send it or complete it again.
bool HydrolinkCommMachine::AcceptCommand(const std::string &command, int32_t cookie,
                                         bool continueOnNoResponse) {
  if (HaveSavedCmd()) {
    Complete(command, cookie, "", Exceptions::NotReadyType, "");
    return false;
  }
  SaveCommand(command, cookie, continueOnNoResponse);
  return true;
}

// Returns the slot's content whether or not a command is waiting: after TakeSavedCommand it still
// gives the old one.
HydrolinkCommMachine::SavedCommand HydrolinkCommMachine::GetSavedCommand() {
  std::lock_guard<std::mutex> lock(savedMutex);
  return saved;
}

// Reading the command and clearing the flag happen under one lock, so a single answer from the
// modem is matched with a command once. On false, out is left as it was.
bool HydrolinkCommMachine::TakeSavedCommand(SavedCommand &out) {
  std::lock_guard<std::mutex> lock(savedMutex);
  if (!haveSavedCmd)
    return false;
  out = saved;
  haveSavedCmd = false;
  return true;
}

void HydrolinkCommMachine::AccumulateLines(const LinesPtr &lines) {
  if (lines)
    resultLines.insert(resultLines.end(), lines->begin(), lines->end());
}

void HydrolinkCommMachine::AccumulateBinary(const ByteArray &bytes) {
  binaryResult.insert(binaryResult.end(), bytes.begin(), bytes.end());
  // Set even when no bytes were added: from here on Result takes the binary bytes and leaves the
  // gathered lines out.
  binaryResultPresent = true;
}

void HydrolinkCommMachine::SetBinaryResult(const ByteArray &bytes) {
  binaryResult = bytes;
  binaryResultPresent = true;
}

void HydrolinkCommMachine::GetBinaryResult(ByteArray &bytes) const {
  bytes = binaryResultPresent ? binaryResult : ByteArray();
}

void HydrolinkCommMachine::ClearResult() {
  binaryResultPresent = false;
  binaryResult.clear();
  resultLines.clear();
}

// Looks at the gathered lines only, even when a binary result is present; without lines it is
// false.
bool HydrolinkCommMachine::LastResultLineIEquals(const std::string &text) const {
  return !resultLines.empty() && boost::algorithm::iequals(resultLines.back(), text);
}

// Binary bytes, when present, take the place of the lines; otherwise the lines are joined with
// line feeds and none at the end. With okIfEmpty an empty text becomes "OK", also when an empty
// binary result was set.
std::string HydrolinkCommMachine::Result(bool clear, bool okIfEmpty) {
  std::string text;
  if (binaryResultPresent) {
    text.assign(binaryResult.begin(), binaryResult.end());
  } else {
    for (const std::string &line : resultLines) {
      // Compares addresses, not texts, so a later line that reads the same as the first still gets
      // its separator: two lines "A" give "A\nA".
      if (&line != &resultLines.front())
        text += '\n';
      text += line;
    }
  }
  if (okIfEmpty && text.empty())
    text = "OK";
  if (clear)
    ClearResult();
  Log(Logger::LT_DEBUG, "Result = (" + std::to_string(text.size()) + ") " + text);
  return text;
}

// The outermost state: connects the parser's reports, and drops what no inner state wants.

HydrolinkCommStateTopLevel::HydrolinkCommStateTopLevel(my_context context)
    : my_base(context), machine(outermost_context()) {
  // The callback holds this state's address, so the connection must end with the state, as the
  // destructor sees to.
  parserConnection = machine.Parser().SubscribeResultSignal(
      [this](HydrolinkDataParser &parser, HydrolinkDataParser::EventType type, LinesPtr lines,
             BytesPtr bytes) { DataParserCB(parser, type, lines, bytes); });
}

HydrolinkCommStateTopLevel::~HydrolinkCommStateTopLevel() {
  parserConnection.reset();
}

// Statechart offers an event to the innermost state first, so the reactions here run when no inner
// state has consumed it. Null data are fed to the parser as an empty chunk.
sc::result HydrolinkCommStateTopLevel::react(const EvReceivedLLData &event) {
  machine.Parser().Feed(event.data ? *event.data : ByteArray(), false);
  return discard_event();
}

sc::result HydrolinkCommStateTopLevel::react(const EvReceivePassthruData &event) {
  if (event.data && !event.data->empty())
    machine.Log(Logger::LT_INFO, "Dropping " + std::to_string(event.data->size()) +
                                     " bytes of pass-thru data received");
  return discard_event();
}

sc::result HydrolinkCommStateTopLevel::react(const EvSendPassthruData &event) {
  if (event.data && !event.data->empty())
    machine.Log(Logger::LT_INFO, "Dropping " + std::to_string(event.data->size()) +
                                     " bytes of pass-thru data to send");
  return discard_event();
}

sc::result HydrolinkCommStateTopLevel::react(const EvReceivedBlock &event) {
  if (event.data)
    machine.Log(Logger::LT_INFO, "Dropping unhandled " + std::to_string(event.data->size()) +
                                     " byte received block from " + std::to_string(event.source) +
                                     " to " + std::to_string(event.destination) + " with " +
                                     (event.crcPass ? "good CRC" : "bad CRC"));
  return discard_event();
}

sc::result HydrolinkCommStateTopLevel::react(const EvLineCut &event) {
  machine.Parser().Cut(event.midRecord);
  return discard_event();
}

// Turns a parser report into an event. The saved command is taken with the first prompt or
// connect, so a second prompt without a new command becomes EvNoCmdAck. Results are posted rather
// than acted on here, since a transition can only be made from a reaction.
void HydrolinkCommStateTopLevel::DataParserCB(HydrolinkDataParser &,
                                              HydrolinkDataParser::EventType type, LinesPtr lines,
                                              BytesPtr bytes) {
  HydrolinkCommMachine::SavedCommand saved;
  switch (type) {
  case HydrolinkDataParser::ET_ACK:
    if (machine.TakeSavedCommand(saved)) {
      machine.Log(Logger::LT_DEBUG, "DataParserCB ET_ACK -> EvCmdAck cmd=" + saved.command +
                                        " cookie=" + std::to_string(saved.cookie));
      machine.Post(new EvCmdAck(lines, saved.command, saved.cookie, saved.continueOnNoResponse));
    } else {
      machine.Log(Logger::LT_DEBUG, "DataParserCB ET_ACK -> EvNoCmdAck");
      machine.Post(new EvNoCmdAck(lines));
    }
    break;
  case HydrolinkDataParser::ET_CONNECT:
    if (machine.TakeSavedCommand(saved)) {
      machine.Log(Logger::LT_DEBUG, "DataParserCB ET_ACK -> EvConnect cmd=" + saved.command +
                                        " cookie=" + std::to_string(saved.cookie));
      machine.Post(new EvConnect(lines, true, saved.command, saved.cookie));
    } else {
      machine.Log(Logger::LT_DEBUG, "DataParserCB ET_ACK -> EvConnect");
      machine.Post(new EvConnect(lines, false, "", 0));
    }
    break;
  case HydrolinkDataParser::ET_DATA:
    machine.Post(new EvReceivePassthruData(bytes));
    break;
  default:
    break;
  }
}

// Not communicating: every request that needs a communicating modem is refused at once.

HydrolinkCommStateNotCommunicating::HydrolinkCommStateNotCommunicating(my_context context)
    : my_base(context) {
  // Only the communicating flag is settled here. The power flag is passed back as the owner has
  // it, and the inner states set their own.
  HydrolinkCommSM &sm = outermost_context().Owner();
  outermost_context().SetState(HydrolinkCommSM::BMCS_NotCommunicating, false, sm.IsPowered());
}

sc::result HydrolinkCommStateNotCommunicating::react(const EvRequestBreak &event) {
  outermost_context().Complete("break", event.cookie, "",
                               Exceptions::UnavailableInPowerOffStateType, "");
  return discard_event();
}

// The refusal goes out under the command's own text, while the other requests refused here use a
// fixed name. Completing the cookie keeps the asker from waiting for an answer that no modem will
// give.
sc::result HydrolinkCommStateNotCommunicating::react(const EvRequestCommandExecution &event) {
  outermost_context().Complete(event.command, event.cookie, "",
                               Exceptions::UnavailableInPowerOffStateType, "");
  return discard_event();
}

sc::result HydrolinkCommStateNotCommunicating::react(const EvRequestDataMode &event) {
  outermost_context().Complete("datamode", event.cookie, "",
                               Exceptions::UnavailableInPowerOffStateType, "");
  return discard_event();
}

sc::result HydrolinkCommStateNotCommunicating::react(const EvRequestDisconnect &event) {
  outermost_context().Complete("disconnect", event.cookie, "",
                               Exceptions::UnavailableInPowerOffStateType, "");
  return discard_event();
}

// Powering down: the modem is switched off and given time to settle.

HydrolinkCommStatePoweringDown::HydrolinkCommStatePoweringDown(my_context context)
    : my_base(context) {
  // Requests for power-on that are still waiting fail here, while those for power-off wait until
  // the modem has settled and PowerOff completes them. If switching off fails, that is logged and
  // the timer is started all the same.
  HydrolinkCommMachine &machine = outermost_context();
  machine.SetState(HydrolinkCommSM::BMCS_PoweringDown, false, false);
  machine.FlagSet(machine.pendingOnCookies, false);
  machine.resumeDataMode = false;
  machine.TurnModemOff();
  machine.StartTimer(machine.Owner().PowerOffTimeoutMS());
}

HydrolinkCommStatePoweringDown::~HydrolinkCommStatePoweringDown() {
  outermost_context().StopTimer();
}

sc::result HydrolinkCommStatePoweringDown::react(const EvTimeout &) {
  return transit<HydrolinkCommStatePowerOff>();
}

// The modem is already going down, so the cookie just joins those that PowerOff completes; it is
// not reported before the settling time is over.
sc::result HydrolinkCommStatePoweringDown::react(const EvRequestModemOff &event) {
  HydrolinkCommMachine &machine = outermost_context();
  machine.FlagSet(machine.pendingOnCookies, false);
  machine.pendingOffCookies.insert(event.cookie);
  return discard_event();
}

// The power-down is not broken off. If cookie 7 asked for power-off and 8 now asks for power-on, 7
// fails at once and 8 waits; after the timeout PowerOff finds 8 and queues the move to PowerOn.
sc::result HydrolinkCommStatePoweringDown::react(const EvRequestModemOn &event) {
  outermost_context().EnqueueOn(event.cookie, false);
  return discard_event();
}

// Power off: the machine rests here until a power-on request arrives.

HydrolinkCommStatePowerOff::HydrolinkCommStatePowerOff(my_context context) : my_base(context) {
  HydrolinkCommMachine &machine = outermost_context();
  // The state is reported before the power-off requests complete, so whoever is told of the
  // completion finds the owner already told of the new state.
  machine.SetState(HydrolinkCommSM::BMCS_PowerOff, false, false);
  machine.PassOff();
  // A power-on request may have come in during the power-down; nothing else would wake the machine
  // for it.
  if (!machine.pendingOnCookies.empty())
    machine.Post(new EvQueuedTransition);
}

sc::result HydrolinkCommStatePowerOff::react(const EvQueuedTransition &) {
  // A power-off request taken since the entry has failed the power-on requests that queued
  // this transition: the modem then stays off.
  if (outermost_context().pendingOnCookies.empty())
    return discard_event();
  return transit<HydrolinkCommStatePowerOn>();
}

sc::result HydrolinkCommStatePowerOff::react(const EvRequestModemOff &event) {
  outermost_context().EnqueueOff(event.cookie, true);
  return discard_event();
}

// The cookie is queued without completing it, because the modem has yet to be switched on.
sc::result HydrolinkCommStatePowerOff::react(const EvRequestModemOn &event) {
  outermost_context().EnqueueOn(event.cookie, false);
  return transit<HydrolinkCommStatePowerOn>();
}

// Power on: the modem is switched on; its first words tell the mode it came up in.

HydrolinkCommStatePowerOn::HydrolinkCommStatePowerOn(my_context context) : my_base(context) {
  HydrolinkCommMachine &machine = outermost_context();
  machine.SetState(HydrolinkCommSM::BMCS_PowerOn, false, true);
  machine.TurnModemOn();
}

// Turning back before the modem is up: the waiting power-on requests fail, and the new cookie
// stays queued until the modem is off.
sc::result HydrolinkCommStatePowerOn::react(const EvRequestModemOff &event) {
  HydrolinkCommMachine &machine = outermost_context();
  machine.FlagSet(machine.pendingOnCookies, false);
  machine.pendingOffCookies.insert(event.cookie);
  return transit<HydrolinkCommStateNotCommunicating>();
}

sc::result HydrolinkCommStatePowerOn::react(const EvRequestModemOn &event) {
  outermost_context().EnqueueOn(event.cookie, false);
  return discard_event();
}

// Waits for the modem to show its mode, with the power-on timer bounding the whole wait. A connect
// report leads to data mode, a prompt without a command to command mode, and silence to powering
// down.
HydrolinkCommStateIndeterminateInitial::HydrolinkCommStateIndeterminateInitial(my_context context)
    : my_base(context) {
  HydrolinkCommMachine &machine = outermost_context();
  machine.SetState(HydrolinkCommSM::BMCS_IndeterminateInitial, false, true);
  machine.StartTimer(machine.Owner().PowerOnTimeoutMS());
  machine.Parser().SetParsingMode(true, true);
  machine.Parser().SetReceiveTimeout(HydrolinkCommMachine::kPromptQuietMS);
}

HydrolinkCommStateIndeterminateInitial::~HydrolinkCommStateIndeterminateInitial() {
  HydrolinkCommMachine &machine = outermost_context();
  // A prompt or connect usually ends the wait early; a timer left running would then send its
  // timeout into the next state.
  machine.StopTimer();
  // Statechart leaves the old state before it enters the next, so this cannot undo a parsing mode
  // that the next state sets on entry.
  machine.Parser().SetParsingMode(false, false);
}

sc::result HydrolinkCommStateIndeterminateInitial::react(const EvConnect &) {
  return transit<HydrolinkCommStateDataMode>();
}

sc::result HydrolinkCommStateIndeterminateInitial::react(const EvNoCmdAck &) {
  return transit<HydrolinkCommStateCommandMode>();
}

// No mode was recognized in time. Entering PoweringDown fails the waiting power-on requests and
// switches the modem off again, so their askers are not left without a report.
sc::result HydrolinkCommStateIndeterminateInitial::react(const EvTimeout &) {
  return transit<HydrolinkCommStatePoweringDown>();
}

} // namespace Hydrolink
} // namespace Brinewright
