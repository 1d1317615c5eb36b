/*
 * Implements three Boost.Statechart states around the modem's data mode: passing data, escaping to
 * command mode and going back. A request that needs a modem command is stored in the machine
 * first; the escape state then waits for the prompt and hands the command on to the issuing state.
 * After a command run from data mode, the return state sends ATO and only then completes that
 * command. Entry work sits in constructors and exit work in destructors, while the saved command,
 * gathered lines, parser, timer and resumeDataMode flag live in the shared machine.
 */
#include "HydrolinkCommMachine.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>

namespace Brinewright {
namespace Hydrolink {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

namespace {
const char *const kEscape = "+++";
} // namespace

// Data mode: pass-through bytes go to the remote modem and its blocks come back.

HydrolinkCommStateDataMode::HydrolinkCommStateDataMode(my_context context) : my_base(context) {
  HydrolinkCommMachine &machine = outermost_context();
  machine.SetState(HydrolinkCommSM::BMCS_DataMode, true, true);
  machine.resumeDataMode = true;
}

// The text is not sent here, because the modem would pass it on as data. An accepted command waits
// in the machine while the escape runs; a refused one leaves the state unchanged.
sc::result HydrolinkCommStateDataMode::commandHandler(const std::string &text, int32_t cookie,
                                                      bool continueOnNoResponse) {
  if (!outermost_context().AcceptCommand(text, cookie, continueOnNoResponse))
    return discard_event();
  return transit<HydrolinkCommStateTransitionToCommandMode>();
}

sc::result HydrolinkCommStateDataMode::react(const EvRequestBreak &event) {
  HydrolinkCommMachine &machine = outermost_context();
  machine.Break(event.durationMS);
  machine.Complete("break", event.cookie, "", Exceptions::None, "");
  return discard_event();
}

sc::result HydrolinkCommStateDataMode::react(const EvRequestCommandExecution &event) {
  // A command run from data mode never goes on past a missing remote answer.
  return commandHandler(event.command, event.cookie, false);
}

sc::result HydrolinkCommStateDataMode::react(const EvRequestDataMode &event) {
  return commandHandler(HydrolinkCommMachine::DataModeCommand(event.dial, event.address),
                        event.cookie, event.continueOnNoResponse);
}

sc::result HydrolinkCommStateDataMode::react(const EvRequestDisconnect &event) {
  // ATH hangs up, so there is no connection for a later ATO to resume.
  outermost_context().resumeDataMode = false;
  return commandHandler("ATH", event.cookie, false);
}

sc::result HydrolinkCommStateDataMode::react(const EvSendPassthruData &event) {
  HydrolinkCommMachine &machine = outermost_context();
  if (!event.data || event.data->empty())
    return discard_event();
  // The escape alone would drop the modem out of data mode behind the machine's back.
  if (event.data->size() == 3 && std::equal(event.data->begin(), event.data->end(), kEscape)) {
    // Only a block of exactly these three bytes is dropped; a "+++" inside a longer block goes out
    // as ordinary data.
    machine.Log(Logger::LT_WARNING, "Ignoring +++ sent via pass-thru channel");
    return discard_event();
  }
  machine.Transmit(*event.data);
  return discard_event();
}

sc::result HydrolinkCommStateDataMode::react(const EvReceivedBlock &event) {
  if (!event.data || event.data->empty())
    return discard_event();
  // Only blocks that passed the CRC reach the owner; of a failed one just the size and the two
  // addresses survive, in the log.
  if (event.crcPass) {
    ReceivedDataFromRemote(event.data);
    return discard_event();
  }
  outermost_context().Log(Logger::LT_WARNING,
                          "Ignoring " + std::to_string(event.data->size()) +
                              " bytes of pass-thru data from " + std::to_string(event.source) +
                              " to " + std::to_string(event.destination) + " with bad CRC");
  return discard_event();
}

void HydrolinkCommStateDataMode::ReceivedDataFromRemote(const BytesPtr &data) {
  if (data && !data->empty())
    outermost_context().Owner().HereIsReceivedData(*data);
}

// The escape to command mode: "+++" after the guard time of silence, up to maxTries - 1 times.

HydrolinkCommStateTransitionToCommandMode::HydrolinkCommStateTransitionToCommandMode(
    my_context context)
    : my_base(context) {
  HydrolinkCommMachine &machine = outermost_context();
  machine.SetState(HydrolinkCommSM::BMCS_TransitionToCommandMode, true, true);
  // The parser ignores bytes while it expects nothing, so this must come before the escape goes
  // out. Only the prompt counts here, not a CONNECT line.
  machine.Parser().SetParsingMode(false, true);
  machine.Parser().SetReceiveTimeout(HydrolinkCommMachine::kPromptQuietMS);
  BeginTry();
}

// Runs on every way out, before the next state's constructor, so it cannot undo the parsing mode
// or timer that the next state sets up.
HydrolinkCommStateTransitionToCommandMode::~HydrolinkCommStateTransitionToCommandMode() {
  HydrolinkCommMachine &machine = outermost_context();
  machine.Parser().SetParsingMode(false, false);
  machine.StopTimer();
}

// One timer serves two waits, and escapeSent tells which one has expired. If the machine answers
// 600, the timer runs 600 ms and its expiry asks again without counting a try; at 0 the escape is
// sent and the timer runs for the command time-out.
void HydrolinkCommStateTransitionToCommandMode::BeginTry() {
  HydrolinkCommMachine &machine = outermost_context();
  const uint32_t wait = machine.TimeToPlusPlusPlus();
  if (wait != 0) {
    escapeSent = false;
    machine.StartTimer(wait);
    return;
  }
  escapeSent = true;
  machine.StartTimer(machine.Owner().CommandTimeoutMS());
  // Exactly three bytes with no carriage return: the escape is not a command line, and the modem
  // needs silence around it.
  machine.Transmit(ByteArray(kEscape, 3));
}

sc::result HydrolinkCommStateTransitionToCommandMode::react(const EvTimeout &) {
  HydrolinkCommMachine &machine = outermost_context();
  if (escapeSent) {
    escapeSent = false;
    // Only an expiry after a sent escape counts. With a limit of 3, a count rising from 1 to 2
    // tries again, and one rising from 2 to 3 gives up.
    if (++tries >= machine.MaxTries()) {
      const HydrolinkCommMachine::SavedCommand saved = machine.GetSavedCommand();
      machine.Complete(saved.command, saved.cookie, machine.Result(false, false),
                       Exceptions::CommFailureType, "Timeout");
      // The requester has just been told of the failure, so the command must not stay behind as if
      // it were still waiting to run.
      machine.SetHaveSavedCmd(false);
      return transit<HydrolinkCommStateNotCommunicating>();
    }
  }
  BeginTry();
  return discard_event();
}

sc::result HydrolinkCommStateTransitionToCommandMode::react(const EvCmdAck &event) {
  // The output recognition took the saved command out with the acknowledgement.
  outermost_context().SaveCommand(event.command, event.cookie, event.continueOnNoResponse);
  return transit<HydrolinkCommStateIssuingCommand>();
}

sc::result HydrolinkCommStateTransitionToCommandMode::react(const EvNoCmdAck &) {
  return transit<HydrolinkCommStateCommandMode>();
}

// The return to data mode after a command run from it: "ATO", whose answer completes the
// command together with the command's own answer.

HydrolinkCommStateReturnToDataMode::HydrolinkCommStateReturnToDataMode(my_context context)
    : my_base(context) {
  HydrolinkCommMachine &machine = outermost_context();
  machine.SetState(HydrolinkCommSM::BMCS_ReturnToDataMode, true, true);
  // Either answer can follow ATO: CONNECT means data mode is back, a bare prompt means the modem
  // stayed in command mode.
  machine.Parser().SetParsingMode(true, true);
  machine.Parser().SetReceiveTimeout(HydrolinkCommMachine::kPromptQuietMS);
  const HydrolinkCommMachine::SavedCommand saved = machine.GetSavedCommand();
  // The original command and cookie are kept beside the ATO bytes, so that completion names the
  // request the caller made and not the ATO.
  issued.command = saved.command;
  issued.cookie = saved.cookie;
  issued.dataToSend.assign("ATO\r", 4);
  machine.Transmit(issued.dataToSend);
  machine.StartTimer(machine.Owner().CommandTimeoutMS());
}

HydrolinkCommStateReturnToDataMode::~HydrolinkCommStateReturnToDataMode() {
  HydrolinkCommMachine &machine = outermost_context();
  machine.StopTimer();
  machine.Parser().SetParsingMode(false, false);
}

sc::result HydrolinkCommStateReturnToDataMode::react(const EvConnect &event) {
  HydrolinkCommMachine &machine = outermost_context();
  machine.AccumulateLines(event.lines);
  // Taken once into a local because Result clears what was gathered, and the text is needed for
  // two arguments.
  const std::string result = machine.Result(true, true);
  machine.Complete(issued.command, issued.cookie, result, Exceptions::None, result);
  return transit<HydrolinkCommStateDataMode>();
}

sc::result HydrolinkCommStateReturnToDataMode::react(const EvCmdAck &event) {
  HydrolinkCommMachine &machine = outermost_context();
  machine.AccumulateLines(event.lines);
  // Looked at before the result is taken, which clears it.
  const bool noResponse = machine.LastResultLineIEquals(HydrolinkCommMachine::kResponseNotReceived);
  std::string result = machine.Result(true, false);
  // The prompt came instead of CONNECT, so data mode was not resumed and the machine must stop
  // trying to return to it.
  machine.resumeDataMode = false;
  if (noResponse) {
    machine.Complete(issued.command, issued.cookie, result, Exceptions::CommFailureType, result);
  } else {
    // Success without any text still gives the caller something to read.
    if (result.empty())
      result = "OK";
    machine.Complete(issued.command, issued.cookie, result, Exceptions::None, result);
  }
  return transit<HydrolinkCommStateCommandMode>();
}

sc::result HydrolinkCommStateReturnToDataMode::react(const EvTimeout &) {
  HydrolinkCommMachine &machine = outermost_context();
  // Here the limit itself still allows a resend: with 3, a count of 3 sends ATO again and a count
  // of 4 gives up. Each resend gets a full command time-out.
  if (++issued.tries <= machine.MaxTries()) {
    machine.Transmit(issued.dataToSend);
    machine.StartTimer(machine.Owner().CommandTimeoutMS());
    return discard_event();
  }
  // Lines gathered so far go out with the failure, so an answer the command already produced is
  // not lost when only the return fails.
  machine.Complete(issued.command, issued.cookie, machine.Result(true, false),
                   Exceptions::CommFailureType, "Timeout");
  machine.SetHaveSavedCmd(false);
  return transit<HydrolinkCommStatePoweringDown>();
}

} // namespace Hydrolink
} // namespace Brinewright
