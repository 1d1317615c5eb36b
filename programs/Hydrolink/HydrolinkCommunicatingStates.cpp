#include "HydrolinkCommMachine.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>

namespace Brinewright {
namespace Hydrolink {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using State = HydrolinkCommSM::BMCS_State;

template <class S> sc::result MakeTransition(S &state, int number) {
  switch (number) {
  case HydrolinkCommSM::BMCS_NotCommunicating:
    return state.template transit<HydrolinkCommStateNotCommunicating>();
  case HydrolinkCommSM::BMCS_PoweringDown:
    return state.template transit<HydrolinkCommStatePoweringDown>();
  case HydrolinkCommSM::BMCS_PowerOff:
    return state.template transit<HydrolinkCommStatePowerOff>();
  case HydrolinkCommSM::BMCS_PowerOn:
    return state.template transit<HydrolinkCommStatePowerOn>();
  case HydrolinkCommSM::BMCS_IndeterminateInitial:
    return state.template transit<HydrolinkCommStateIndeterminateInitial>();
  case HydrolinkCommSM::BMCS_Communicating:
    return state.template transit<HydrolinkCommStateCommunicating>();
  case HydrolinkCommSM::BMCS_CommandMode:
    return state.template transit<HydrolinkCommStateCommandMode>();
  case HydrolinkCommSM::BMCS_DataMode:
    return state.template transit<HydrolinkCommStateDataMode>();
  case HydrolinkCommSM::BMCS_TransitionToCommandMode:
    return state.template transit<HydrolinkCommStateTransitionToCommandMode>();
  case HydrolinkCommSM::BMCS_IssuingCommand:
    return state.template transit<HydrolinkCommStateIssuingCommand>();
  case HydrolinkCommSM::BMCS_ReturnToDataMode:
    return state.template transit<HydrolinkCommStateReturnToDataMode>();
  case HydrolinkCommSM::BMCS_IssuingIntervalCommand:
    return state.template transit<HydrolinkCommStateIssuingIntervalCommand>();
  case HydrolinkCommSM::BMCS_IssuingBinaryCommand:
    return state.template transit<HydrolinkCommStateIssuingBinaryCommand>();
  default:
    return state.discard_event();
  }
}

void IssuedCommand::Take(HydrolinkCommMachine &machine) {
  const HydrolinkCommMachine::SavedCommand saved = machine.GetSavedCommand();
  cookie = saved.cookie;
  SetDataToSend(saved.command);
}

void IssuedCommand::SetDataToSend(const std::string &text) {
  command = text;
  dataToSend.assign(text.data(), text.size());
  dataToSend.push_back('\r');
}

namespace {

// A command run from data mode hands its answer to ReturnToDataMode, which sends "ATO" and
// completes it; otherwise the state completes it and the modem rests in command mode.
template <class S>
sc::result EndCommand(S &state, HydrolinkCommMachine &machine, const IssuedCommand &issued,
                      const std::string &result, Exceptions::ExceptionTypes code,
                      const std::string &message) {
  if (machine.resumeDataMode) {
    machine.SetHaveSavedCmd(true);
    return MakeTransition(state, HydrolinkCommSM::BMCS_ReturnToDataMode);
  }
  machine.SetHaveSavedCmd(false);
  machine.Complete(issued.command, issued.cookie, result, code, message);
  return MakeTransition(state, HydrolinkCommSM::BMCS_CommandMode);
}

} // namespace

// Communicating: the modem is up; requests that the inner state does not take are refused
// while it is busy, and power requests are answered here.

HydrolinkCommStateCommunicating::HydrolinkCommStateCommunicating(my_context context)
    : my_base(context) {
  HydrolinkCommMachine &machine = outermost_context();
  machine.SetState(HydrolinkCommSM::BMCS_Communicating, true, true);
  machine.PassOn();
}

sc::result HydrolinkCommStateCommunicating::react(const EvRequestBreak &event) {
  outermost_context().Complete("break", event.cookie, "", Exceptions::NotReadyType, "");
  return discard_event();
}

sc::result HydrolinkCommStateCommunicating::react(const EvRequestCommandExecution &event) {
  outermost_context().Complete(event.command, event.cookie, "", Exceptions::NotReadyType, "");
  return discard_event();
}

sc::result HydrolinkCommStateCommunicating::react(const EvRequestDisconnect &event) {
  outermost_context().Complete("disconnect", event.cookie, "", Exceptions::NotReadyType, "");
  return discard_event();
}

sc::result HydrolinkCommStateCommunicating::react(const EvRequestDataMode &event) {
  outermost_context().Complete("datamode", event.cookie, "", Exceptions::NotReadyType, "");
  return discard_event();
}

sc::result HydrolinkCommStateCommunicating::react(const EvRequestModemOff &event) {
  HydrolinkCommMachine &machine = outermost_context();
  machine.FlagSet(machine.pendingOnCookies, false);
  machine.pendingOffCookies.insert(event.cookie);
  return transit<HydrolinkCommStateNotCommunicating>();
}

sc::result HydrolinkCommStateCommunicating::react(const EvRequestModemOn &event) {
  outermost_context().EnqueueOn(event.cookie, true);
  return discard_event();
}

// Command mode: the idle state in which AT commands are taken.

HydrolinkCommStateCommandMode::HydrolinkCommStateCommandMode(my_context context)
    : my_base(context) {
  outermost_context().SetState(HydrolinkCommSM::BMCS_CommandMode, true, true);
}

sc::result HydrolinkCommStateCommandMode::commandHandler(const std::string &text, int32_t cookie,
                                                         bool continueOnNoResponse) {
  if (!outermost_context().AcceptCommand(text, cookie, continueOnNoResponse))
    return discard_event();
  return MakeTransition(*this, HydrolinkCommSM::BMCS_IssuingCommand);
}

sc::result HydrolinkCommStateCommandMode::react(const EvRequestCommandExecution &event) {
  return commandHandler(event.command, event.cookie, event.continueOnNoResponse);
}

sc::result HydrolinkCommStateCommandMode::react(const EvRequestDisconnect &event) {
  return commandHandler("ATH", event.cookie, false);
}

sc::result HydrolinkCommStateCommandMode::react(const EvRequestDataMode &event) {
  return commandHandler(HydrolinkCommMachine::DataModeCommand(event.dial, event.address),
                        event.cookie, event.continueOnNoResponse);
}

// Issuing a command: one AT command is on the line, sent up to maxTries times.

HydrolinkCommStateIssuingCommand::HydrolinkCommStateIssuingCommand(my_context context)
    : my_base(context) {
  HydrolinkCommMachine &machine = outermost_context();
  machine.SetState(HydrolinkCommSM::BMCS_IssuingCommand, true, true);
  machine.Parser().SetParsingMode(true, true);
  machine.Parser().SetReceiveTimeout(HydrolinkCommMachine::kPromptQuietMS);
  machine.ClearResult();
  issued.Take(machine);
  // The answer to ATY is collected raw, by the interval state.
  if (boost::algorithm::istarts_with(issued.command, "ATY")) {
    machine.Post(new EvQueuedTransition);
    return;
  }
  machine.Transmit(issued.dataToSend);
  machine.StartTimer(machine.Owner().CommandTimeoutMS());
}

HydrolinkCommStateIssuingCommand::~HydrolinkCommStateIssuingCommand() {
  HydrolinkCommMachine &machine = outermost_context();
  machine.StopTimer();
  machine.Parser().SetParsingMode(false, false);
}

void HydrolinkCommStateIssuingCommand::SendAgain(HydrolinkCommMachine &machine) {
  machine.ClearResult();
  machine.SetHaveSavedCmd(true);
  machine.Parser().SetParsingMode(true, true);
  machine.Transmit(issued.dataToSend);
  machine.StartTimer(machine.Owner().CommandTimeoutMS());
}

bool HydrolinkCommStateIssuingCommand::DoRetry(HydrolinkCommMachine &machine) {
  if (++issued.tries > machine.MaxTries())
    return false;
  SendAgain(machine);
  return true;
}

sc::result HydrolinkCommStateIssuingCommand::react(const EvCmdAck &event) {
  HydrolinkCommMachine &machine = outermost_context();
  machine.AccumulateLines(event.lines);
  const std::string soFar = machine.Result(false, false);
  if (machine.LastResultLineIEquals(HydrolinkCommMachine::kResponseNotReceived)) {
    if (DoRetry(machine)) {
      machine.Log(Logger::LT_DEBUG,
                  std::string("have saved cmd = ") + (machine.HaveSavedCmd() ? "1" : "0"));
      return discard_event();
    }
    if (!machine.GetSavedCommand().continueOnNoResponse) {
      machine.resumeDataMode = false;
      machine.Complete(issued.command, issued.cookie, soFar, Exceptions::CommFailureType,
                       "No response");
      return transit<HydrolinkCommStateCommandMode>();
    }
  }
  if (machine.resumeDataMode) {
    machine.SetHaveSavedCmd(true);
    return transit<HydrolinkCommStateReturnToDataMode>();
  }
  const std::string result = machine.Result(true, true);
  machine.Complete(issued.command, issued.cookie, result, Exceptions::None, result);
  return transit<HydrolinkCommStateCommandMode>();
}

sc::result HydrolinkCommStateIssuingCommand::react(const EvConnect &event) {
  HydrolinkCommMachine &machine = outermost_context();
  machine.AccumulateLines(event.lines);
  machine.Complete(issued.command, issued.cookie, machine.Result(true, true), Exceptions::None, "");
  return transit<HydrolinkCommStateDataMode>();
}

sc::result HydrolinkCommStateIssuingCommand::react(const EvTimeout &) {
  HydrolinkCommMachine &machine = outermost_context();
  if (DoRetry(machine))
    return discard_event();
  machine.Complete(issued.command, issued.cookie, machine.Result(false, false),
                   Exceptions::CommFailureType, "Timeout");
  machine.SetHaveSavedCmd(false);
  // A modem that stays silent is switched off.
  return transit<HydrolinkCommStatePoweringDown>();
}

sc::result HydrolinkCommStateIssuingCommand::react(const EvReceivedBlock &event) {
  HydrolinkCommMachine &machine = outermost_context();
  if (!event.data || event.data->empty())
    return discard_event();
  const bool expectsBlock = boost::algorithm::istarts_with(issued.command, "AT$BS") ||
                            boost::algorithm::starts_with(issued.command, "#");
  if (event.crcPass && expectsBlock) {
    machine.SetBinaryResult(*event.data);
    return discard_event();
  }
  machine.Log(Logger::LT_WARNING, "Ignoring " + std::to_string(event.data->size()) +
                                      " byte block from " + std::to_string(event.source) + " to " +
                                      std::to_string(event.destination) + " because " +
                                      (event.crcPass ? "the command does not expect block data"
                                                     : "it contains a bad checksum"));
  return discard_event();
}

sc::result HydrolinkCommStateIssuingCommand::react(const EvQueuedTransition &) {
  return transit<HydrolinkCommStateIssuingIntervalCommand>();
}

// Issuing an interval command: the raw answer to ATY is collected until the line goes quiet.

HydrolinkCommStateIssuingIntervalCommand::HydrolinkCommStateIssuingIntervalCommand(
    my_context context)
    : my_base(context) {
  HydrolinkCommMachine &machine = outermost_context();
  machine.SetState(HydrolinkCommSM::BMCS_IssuingIntervalCommand, true, true);
  issued.Take(machine);
  machine.Transmit(issued.dataToSend);
  machine.StartTimer(machine.Owner().CommandTimeoutMS());
}

HydrolinkCommStateIssuingIntervalCommand::~HydrolinkCommStateIssuingIntervalCommand() {
  HydrolinkCommMachine &machine = outermost_context();
  machine.StopTimer();
  machine.Parser().SetParsingMode(false, false);
}

void HydrolinkCommStateIssuingIntervalCommand::SetResultFromReceived() {
  HydrolinkCommMachine &machine = outermost_context();
  const std::string text = boost::algorithm::trim_copy(receivedText);
  LinesPtr lines = boost::make_shared<Lines>();
  boost::algorithm::split(*lines, text, boost::algorithm::is_any_of("\r\n"));
  machine.ClearResult();
  machine.AccumulateLines(lines);
}

sc::result HydrolinkCommStateIssuingIntervalCommand::react(const EvReceivedLLData &event) {
  HydrolinkCommMachine &machine = outermost_context();
  if (!event.data || event.data->empty())
    return discard_event();
  receivedText.append(event.data->begin(), event.data->end());
  SetResultFromReceived();
  const std::size_t count = machine.ResultLineCount();
  const uint32_t limit = machine.Owner().MaxNumSavedLines();
  if (count < limit) {
    machine.StartTimer(machine.Owner().IntervalTimeoutMS());
    return discard_event();
  }
  machine.Log(Logger::LT_WARNING, "Save line count = " + std::to_string(limit) + ", " +
                                      std::to_string(count) + " received");
  const std::string result = machine.resumeDataMode ? "" : machine.Result(true, false);
  if (!machine.resumeDataMode && result.empty())
    return EndCommand(*this, machine, issued, result, Exceptions::CommFailureType, "No response");
  return EndCommand(*this, machine, issued, result, Exceptions::None, "");
}

sc::result HydrolinkCommStateIssuingIntervalCommand::react(const EvTimeout &) {
  HydrolinkCommMachine &machine = outermost_context();
  const bool received = !receivedText.empty();
  if (!received && ++issued.tries <= machine.MaxTries()) {
    machine.Transmit(issued.dataToSend);
    machine.StartTimer(machine.Owner().CommandTimeoutMS());
    return discard_event();
  }
  SetResultFromReceived();
  const std::string result = machine.Result(false, false);
  machine.Log(Logger::LT_DEBUG, "concatResponses = " + result);
  if (received)
    return EndCommand(*this, machine, issued, result, Exceptions::None, "");
  machine.resumeDataMode = false; // nothing to hand over: the failure is completed here
  return EndCommand(*this, machine, issued, result, Exceptions::CommFailureType, "No responses");
}

// Issuing a binary command: the answer is taken raw up to the modem's prompt.

HydrolinkCommStateIssuingBinaryCommand::HydrolinkCommStateIssuingBinaryCommand(my_context context)
    : my_base(context) {
  HydrolinkCommMachine &machine = outermost_context();
  machine.SetState(HydrolinkCommSM::BMCS_IssuingBinaryCommand, false, false);
  issued.Take(machine);
  machine.Transmit(issued.dataToSend);
  machine.StartTimer(machine.Owner().CommandTimeoutMS());
}

HydrolinkCommStateIssuingBinaryCommand::~HydrolinkCommStateIssuingBinaryCommand() {
  outermost_context().StopTimer();
}

sc::result HydrolinkCommStateIssuingBinaryCommand::react(const EvReceivedLLData &event) {
  HydrolinkCommMachine &machine = outermost_context();
  if (event.data && !event.data->empty()) {
    machine.AccumulateBinary(*event.data);
    return discard_event();
  }
  ByteArray answer;
  machine.GetBinaryResult(answer);
  if (answer.empty() || answer.back() != '>') {
    machine.Log(Logger::LT_WARNING, "Binary command response incomplete, continuing to wait");
    return discard_event();
  }
  answer.pop_back();
  machine.SetBinaryResult(answer);
  const std::string result = machine.resumeDataMode ? "" : machine.Result(true, false);
  return EndCommand(*this, machine, issued, result, Exceptions::None, "");
}

sc::result HydrolinkCommStateIssuingBinaryCommand::react(const EvTimeout &) {
  HydrolinkCommMachine &machine = outermost_context();
  if (++issued.tries <= machine.MaxTries()) {
    machine.ClearResult();
    machine.Transmit(issued.dataToSend);
    machine.StartTimer(machine.Owner().CommandTimeoutMS());
    return discard_event();
  }
  machine.Complete(issued.command, issued.cookie, machine.Result(true, false),
                   Exceptions::CommFailureType, "Response timeout");
  machine.SetHaveSavedCmd(false);
  return transit<HydrolinkCommStateCommandMode>();
}

} // namespace Hydrolink
} // namespace Brinewright
