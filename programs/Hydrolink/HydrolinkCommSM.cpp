#include "HydrolinkCommSM.h"

#include "HydrolinkCodec.h"
#include "HydrolinkCommMachine.h"

#include <boost/make_shared.hpp>
#include <vector>

namespace Brinewright {
namespace Hydrolink {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using Lock = std::lock_guard<std::recursive_mutex>;
using EventPtr = boost::intrusive_ptr<const sc::event_base>;

HydrolinkCommSM::HydrolinkCommSM(Logger &logger, Timers &timers, uint32_t powerOffTimeoutMS,
                                 uint32_t powerOnTimeoutMS, uint32_t commandTimeoutMS,
                                 uint32_t plusTimeGapMS, uint32_t dataModeTimeoutMS,
                                 uint32_t intervalTimeoutMS, uint32_t maxNumSavedLines,
                                 bool retryNoResponse, uint32_t maxTries)
    : logger(logger), timers(timers), powerOffTimeoutMS(powerOffTimeoutMS),
      powerOnTimeoutMS(powerOnTimeoutMS), commandTimeoutMS(commandTimeoutMS),
      plusTimeGapMS(plusTimeGapMS), dataModeTimeoutMS(dataModeTimeoutMS),
      intervalTimeoutMS(intervalTimeoutMS), retryNoResponse(retryNoResponse),
      maxNumSavedLines(maxNumSavedLines), maxTries(maxTries), scheduler(true),
      splitter(new ModemOutputSplitter) {}

HydrolinkCommSM::~HydrolinkCommSM() {
  Shutdown();
}

void HydrolinkCommSM::Initialize() {
  Lock lock(mutex);
  if (worker || shutDown)
    return;
  machine = scheduler.create_processor<HydrolinkCommMachine>(this, maxNumSavedLines, maxTries,
                                                             &logger, &timers);
  scheduler.initiate_processor(machine);
  worker = std::make_shared<std::thread>([this] { WorkerLoop(); });
}

void HydrolinkCommSM::WorkerLoop() {
  while (!scheduler.terminated()) {
    try {
      scheduler();
    } catch (const std::exception &error) {
      LogError("handling a modem event", error.what());
    }
  }
}

void HydrolinkCommSM::Shutdown() {
  std::shared_ptr<std::thread> thread;
  {
    Lock lock(mutex);
    thread.swap(worker);
    shutDown = true;
  }
  if (!thread)
    return;
  // Both are queued behind the events already waiting: those are still handled, then the
  // machine leaves its states while the owner is whole, then the worker ends.
  scheduler.destroy_processor(machine);
  scheduler.terminate();
  if (thread->get_id() == std::this_thread::get_id())
    thread->detach(); // asked from a notification on the worker itself: it ends on its own
  else
    thread->join();
  std::lock_guard<std::mutex> splitLock(splitterMutex);
  splitter->Clear();
}

void HydrolinkCommSM::Post(const sc::event_base *event) {
  const EventPtr held(event);
  Lock lock(mutex);
  if (worker)
    scheduler.queue_event(machine, held);
}

void HydrolinkCommSM::PostFromMachine(const sc::event_base *event) {
  scheduler.queue_event(machine, EventPtr(event));
}

void HydrolinkCommSM::LogError(const std::string &operation, const std::string &what) {
  Logger::Locked(logger)->Write(Logger::LT_ERROR,
                                ("(HydrolinkCommSM) Failed " + operation + ": " + what).c_str());
}

void HydrolinkCommSM::SetState(int newState, bool isCommunicating, bool isPowered) {
  int oldState;
  {
    Lock lock(mutex);
    oldState = state;
    if (oldState == newState)
      return;
    state = newState;
    communicating = isCommunicating;
    powered = isPowered;
  }
  try {
    stateTransitionSignal(*this, oldState, newState);
  } catch (const std::exception &error) {
    LogError("reporting a state transition", error.what());
  }
}

std::string HydrolinkCommSM::StateToString(int value) {
  static const char *const texts[] = {"NA",
                                      "NotCommunicating",
                                      "PoweringDown",
                                      "PowerOff",
                                      "PowerOn",
                                      "IndeterminateInitial",
                                      "Communicating",
                                      "CommandMode",
                                      "DataMode",
                                      "TransitionToCommandMode",
                                      "IssuingCommand",
                                      "ReturnToDataMode",
                                      "IssuingIntervalCommand",
                                      "IssuingBinaryCommand"};
  if (value >= 0 && value < static_cast<int>(sizeof texts / sizeof texts[0]))
    return texts[value];
  return "UnknownState" + std::to_string(value);
}

void HydrolinkCommSM::FlagCommandComplete(const std::string &what, int32_t cookie,
                                          const std::string &result,
                                          Exceptions::ExceptionTypes code,
                                          const std::string &message) {
  try {
    commandCompletionSignal(*this, cookie, what, result, code, message);
  } catch (const std::exception &error) {
    LogError("reporting the completion of " + what, error.what());
  }
}

void HydrolinkCommSM::CancelRequests(const std::string &message) {
  requestsCancelled = true;
  FlagCommandComplete("every request", EveryRequestCookie, "", Exceptions::NotReadyType, message);
}

void HydrolinkCommSM::HereIsReceivedData(const ByteArray &bytes) {
  try {
    passthruDataSignal(*this, bytes);
  } catch (const std::exception &error) {
    LogError("passing on received data", error.what());
  }
}

void HydrolinkCommSM::Input_ReceivedLLData(const ByteArray &bytes) {
  {
    Lock lock(mutex);
    if (!worker)
      return;
  }
  std::vector<ModemOutputPiece> pieces;
  std::vector<std::string> passLog;
  // Held across the posts too, so that the pieces of consecutive chunks keep their order.
  std::lock_guard<std::mutex> splitLock(splitterMutex);
  splitter->Split(bytes, pieces, passLog);
  for (const std::string &line : passLog)
    Logger::Locked(logger)->Write(Logger::LT_DEBUG, ("DetermineParsedEntity: " + line).c_str());
  for (ModemOutputPiece &piece : pieces) {
    BytesPtr data = boost::make_shared<ByteArray>();
    data->swap(piece.data);
    if (piece.isBlock)
      Post(new EvReceivedBlock(data, piece.source, piece.destination, piece.crcPass));
    else
      Post(new EvReceivedLLData(data));
  }
}

void HydrolinkCommSM::Input_LineCut(bool midRecord) {
  {
    Lock lock(mutex);
    if (!worker)
      return;
  }
  // Under the splitter's lock, so that the cut keeps its place between the chunks.
  std::lock_guard<std::mutex> splitLock(splitterMutex);
  splitter->Clear();
  Post(new EvLineCut(midRecord));
}

void HydrolinkCommSM::Input_RequestBreak(uint32_t ms, int32_t cookie) {
  Post(new EvRequestBreak(ms, cookie));
}

void HydrolinkCommSM::Input_RequestCommandExecution(const std::string &command, int32_t cookie,
                                                    bool continueOnNoResponse) {
  Post(new EvRequestCommandExecution(command, cookie, continueOnNoResponse));
}

void HydrolinkCommSM::Input_RequestDataMode(int32_t cookie, bool dial, uint32_t address,
                                            bool continueOnNoResponse) {
  Post(new EvRequestDataMode(cookie, dial, address, continueOnNoResponse));
}

void HydrolinkCommSM::Input_RequestDisconnect(const std::string &command, int32_t cookie) {
  Post(new EvRequestDisconnect(command, cookie));
}

void HydrolinkCommSM::Input_RequestModemOff(int32_t cookie) {
  Post(new EvRequestModemOff(cookie));
}

void HydrolinkCommSM::Input_RequestModemOn(int32_t cookie) {
  Post(new EvRequestModemOn(cookie));
}

void HydrolinkCommSM::Input_Reset(int32_t cookie) {
  Post(new EvReset(cookie));
}

void HydrolinkCommSM::Input_SendPassthruData(const ByteArray &bytes) {
  Post(new EvSendPassthruData(boost::make_shared<ByteArray>(bytes)));
}

void HydrolinkCommSM::Input_Timeout(int32_t cookie) {
  Post(new EvTimeout(cookie));
}

HydrolinkCommSM::SignalConnection
HydrolinkCommSM::Event_SubscribeCommandCompletion(const CommandCompletionSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(commandCompletionSignal, slot);
}

HydrolinkCommSM::SignalConnection
HydrolinkCommSM::Event_SubscribePassthruData(const PassthruDataSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(passthruDataSignal, slot);
}

HydrolinkCommSM::SignalConnection
HydrolinkCommSM::Event_SubscribeStateTransitions(const StateTransitionSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(stateTransitionSignal, slot);
}

int32_t HydrolinkCommSM::GetNextCookie() {
  Lock lock(mutex);
  return nextCookie++;
}

int HydrolinkCommSM::GetState() {
  return state;
}

bool HydrolinkCommSM::IsCommunicating() {
  Lock lock(mutex);
  return communicating;
}

bool HydrolinkCommSM::IsPowered() {
  Lock lock(mutex);
  return powered;
}

HydrolinkCommSMWithEvents::~HydrolinkCommSMWithEvents() {
  Shutdown();
}

void HydrolinkCommSMWithEvents::Action_Break(uint32_t ms) {
  breakSignal(*this, ms);
}

void HydrolinkCommSMWithEvents::Action_SendLLData(const ByteArray &bytes) {
  sendLLDataSignal(*this, bytes);
}

void HydrolinkCommSMWithEvents::Action_StartTimer(uint32_t ms, int32_t cookie) {
  startTimerSignal(*this, ms, cookie);
}

void HydrolinkCommSMWithEvents::Action_StopTimer(int32_t cookie) {
  stopTimerSignal(*this, cookie);
}

void HydrolinkCommSMWithEvents::Action_TurnModemOff() {
  setModemPowerSignal(*this, false);
}

void HydrolinkCommSMWithEvents::Action_TurnModemOn() {
  setModemPowerSignal(*this, true);
}

HydrolinkCommSM::SignalConnection
HydrolinkCommSMWithEvents::Subscribe_SendLLData(const SendLLDataSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(sendLLDataSignal, slot);
}

HydrolinkCommSM::SignalConnection
HydrolinkCommSMWithEvents::Subscribe_Break(const BreakSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(breakSignal, slot);
}

HydrolinkCommSM::SignalConnection
HydrolinkCommSMWithEvents::Subscribe_SetModemPower(const SetModemPowerSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(setModemPowerSignal, slot);
}

HydrolinkCommSM::SignalConnection
HydrolinkCommSMWithEvents::Subscribe_StopTimer(const StopTimerSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(stopTimerSignal, slot);
}

HydrolinkCommSM::SignalConnection
HydrolinkCommSMWithEvents::Subscribe_StartTimer(const StartTimerSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(startTimerSignal, slot);
}

} // namespace Hydrolink
} // namespace Brinewright
