#pragma once

#include "HydrolinkExceptions.h"

#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/concurrency/TimerCollection.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/intrusive_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/statechart/event_base.hpp>
// Declares the allocator placeholder that the scheduler's header uses but does not include.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// boost's scheduler still includes the deprecated <boost/bind.hpp>, which would put the bind
// placeholders into the global namespace and say so at every compile. None is used here;
// boost::placeholders stays declared.
#include <boost/bind/bind.hpp>
#ifndef BOOST_BIND_NO_PLACEHOLDERS
#define BOOST_BIND_NO_PLACEHOLDERS
#define HYDROLINK_BIND_PLACEHOLDERS_HIDDEN
#endif
#include <boost/statechart/asynchronous_state_machine.hpp>
#include <boost/statechart/fifo_scheduler.hpp>
#ifdef HYDROLINK_BIND_PLACEHOLDERS_HIDDEN
#undef BOOST_BIND_NO_PLACEHOLDERS
#undef HYDROLINK_BIND_PLACEHOLDERS_HIDDEN
#endif

namespace Brinewright {
namespace Hydrolink {

class HydrolinkCommMachine;
class ModemOutputSplitter;

// The owner's side of the acoustic modem's link state machine. Every request becomes an
// event in the machine's queue, served by one worker thread; the machine asks its owner for
// writes, breaks, power and timers through the six actions, and reports state transitions,
// pass-through data and command completions through the notifications. Cookies tie a
// request to its completion; the machine's own timers use cookie 0.
//
// Threads and locks: any thread posts; the worker thread alone runs the machine, its actions
// and its notifications. splitterMutex guards the modem output splitter and is held across
// the posts of one chunk, so that the pieces of consecutive chunks keep their order; mutex
// guards the worker, the flags and the cookies. The one order: splitterMutex, then mutex.
// Neither is held while the machine runs or a signal fires.
class HydrolinkCommSM {
public:
  enum BMCS_State {
    BMCS_NA = 0,
    BMCS_NotCommunicating = 1,
    BMCS_PoweringDown = 2,
    BMCS_PowerOff = 3,
    BMCS_PowerOn = 4,
    BMCS_IndeterminateInitial = 5,
    BMCS_Communicating = 6,
    BMCS_CommandMode = 7,
    BMCS_DataMode = 8,
    BMCS_TransitionToCommandMode = 9,
    BMCS_IssuingCommand = 10,
    BMCS_ReturnToDataMode = 11,
    BMCS_IssuingIntervalCommand = 12,
    BMCS_IssuingBinaryCommand = 13
  };

  using Timers = TarvoFramework::TimerCollection<void *>;
  using ByteArray = TarvoFramework::ByteArray;
  using SignalConnection = TarvoFramework::SignalConnection;
  using CommandCompletionSignal = boost::signals2::signal<void(
      HydrolinkCommSM &, int32_t cookie, const std::string &what, const std::string &result,
      Exceptions::ExceptionTypes code, const std::string &message)>;
  using PassthruDataSignal = boost::signals2::signal<void(HydrolinkCommSM &, const ByteArray &)>;
  using StateTransitionSignal =
      boost::signals2::signal<void(HydrolinkCommSM &, int oldState, int newState)>;
  using Scheduler = boost::statechart::fifo_scheduler<>;

  HydrolinkCommSM(TarvoFramework::Logger &logger, Timers &timers, uint32_t powerOffTimeoutMS,
                  uint32_t powerOnTimeoutMS, uint32_t commandTimeoutMS, uint32_t plusTimeGapMS,
                  uint32_t dataModeTimeoutMS, uint32_t intervalTimeoutMS, uint32_t maxNumSavedLines,
                  bool retryNoResponse, uint32_t maxTries);
  virtual ~HydrolinkCommSM();
  HydrolinkCommSM(const HydrolinkCommSM &) = delete;
  HydrolinkCommSM &operator=(const HydrolinkCommSM &) = delete;

  // Starts the worker, which builds the machine and enters its initial states.
  void Initialize();
  // Lets the worker finish the events queued so far, tears the machine down (its exit
  // actions still reach the owner) and stops the worker. Later requests are ignored.
  void Shutdown();

  void SetState(int state, bool communicating, bool powered);
  static std::string StateToString(int state);
  void FlagCommandComplete(const std::string &what, int32_t cookie, const std::string &result,
                           Exceptions::ExceptionTypes code, const std::string &message);
  // The completion cookie that answers every request at once.
  static constexpr int32_t EveryRequestCookie = -1;
  // Answers every outstanding request with NotReady and every later one before it is
  // issued: the owner is going away and no request may wait for a machine on its way out.
  void CancelRequests(const std::string &message);
  bool RequestsCancelled() const { return requestsCancelled; }
  void HereIsReceivedData(const ByteArray &bytes);

  virtual void Action_Break(uint32_t ms) = 0;
  virtual void Action_SendLLData(const ByteArray &bytes) = 0;
  virtual void Action_StartTimer(uint32_t ms, int32_t cookie) = 0;
  virtual void Action_StopTimer(int32_t cookie) = 0;
  virtual void Action_TurnModemOff() = 0;
  virtual void Action_TurnModemOn() = 0;

  virtual void Input_ReceivedLLData(const ByteArray &bytes);
  // The modem's line was cut (the listener's cut signal): a block or answer it cut short is
  // dropped, never joined to what comes next; midRecord tells that the next bytes are the
  // rest of one.
  virtual void Input_LineCut(bool midRecord);
  virtual void Input_RequestBreak(uint32_t ms, int32_t cookie);
  virtual void Input_RequestCommandExecution(const std::string &command, int32_t cookie,
                                             bool continueOnNoResponse);
  virtual void Input_RequestDataMode(int32_t cookie, bool dial, uint32_t address,
                                     bool continueOnNoResponse);
  virtual void Input_RequestDisconnect(const std::string &command, int32_t cookie);
  virtual void Input_RequestModemOff(int32_t cookie);
  virtual void Input_RequestModemOn(int32_t cookie);
  virtual void Input_Reset(int32_t cookie);
  virtual void Input_SendPassthruData(const ByteArray &bytes);
  virtual void Input_Timeout(int32_t cookie);

  virtual SignalConnection
  Event_SubscribeCommandCompletion(const CommandCompletionSignal::slot_type &slot);
  virtual SignalConnection Event_SubscribePassthruData(const PassthruDataSignal::slot_type &slot);
  virtual SignalConnection
  Event_SubscribeStateTransitions(const StateTransitionSignal::slot_type &slot);

  virtual int32_t GetNextCookie();
  virtual int GetState();
  virtual bool IsCommunicating();
  virtual bool IsPowered();

  uint32_t PowerOffTimeoutMS() const { return powerOffTimeoutMS; }
  uint32_t PowerOnTimeoutMS() const { return powerOnTimeoutMS; }
  uint32_t CommandTimeoutMS() const { return commandTimeoutMS; }
  uint32_t PlusTimeGapMS() const { return plusTimeGapMS; }
  uint32_t IntervalTimeoutMS() const { return intervalTimeoutMS; }
  uint32_t MaxNumSavedLines() const { return maxNumSavedLines; }

  // Queues an event that the machine raises itself, behind everything already waiting.
  void PostFromMachine(const boost::statechart::event_base *event);

protected:
  TarvoFramework::Logger &Log() { return logger; }
  void LogError(const std::string &operation, const std::string &what);

private:
  void Post(const boost::statechart::event_base *event);
  void WorkerLoop();

  std::recursive_mutex mutex;
  TarvoFramework::Logger &logger;
  Timers &timers;
  const uint32_t powerOffTimeoutMS;
  const uint32_t powerOnTimeoutMS;
  const uint32_t commandTimeoutMS;
  const uint32_t plusTimeGapMS;
  // Kept with the other settings the controller hands over; no state consults them.
  [[maybe_unused]] const uint32_t dataModeTimeoutMS;
  const uint32_t intervalTimeoutMS;
  [[maybe_unused]] const bool retryNoResponse;
  const uint32_t maxNumSavedLines;
  const uint32_t maxTries;
  std::atomic<int> state{BMCS_NA};
  int32_t nextCookie = 1;
  bool communicating = false;
  bool powered = false;
  std::shared_ptr<std::thread> worker;
  bool shutDown = false;
  std::atomic<bool> requestsCancelled{false};
  Scheduler scheduler;
  Scheduler::processor_handle machine;
  // Modem output keeps back an unfinished data block until its rest arrives.
  std::mutex splitterMutex;
  std::unique_ptr<ModemOutputSplitter> splitter;
  CommandCompletionSignal commandCompletionSignal;
  PassthruDataSignal passthruDataSignal;
  StateTransitionSignal stateTransitionSignal;
};

// The wrapper whose actions fire signals, which the modem controller subscribes to and
// carries out.
class HydrolinkCommSMWithEvents : public HydrolinkCommSM {
public:
  using BreakSignal = boost::signals2::signal<void(HydrolinkCommSM &, uint32_t ms)>;
  using SendLLDataSignal = boost::signals2::signal<void(HydrolinkCommSM &, const ByteArray &)>;
  using StartTimerSignal =
      boost::signals2::signal<void(HydrolinkCommSM &, uint32_t ms, int32_t cookie)>;
  using StopTimerSignal = boost::signals2::signal<void(HydrolinkCommSM &, int32_t cookie)>;
  using SetModemPowerSignal = boost::signals2::signal<void(HydrolinkCommSM &, bool on)>;

  using HydrolinkCommSM::HydrolinkCommSM;
  // The machine is torn down while the signals it fires from its exit actions still exist.
  ~HydrolinkCommSMWithEvents() override;

  void Action_Break(uint32_t ms) override;
  void Action_SendLLData(const ByteArray &bytes) override;
  void Action_StartTimer(uint32_t ms, int32_t cookie) override;
  void Action_StopTimer(int32_t cookie) override;
  void Action_TurnModemOff() override;
  void Action_TurnModemOn() override;

  SignalConnection Subscribe_SendLLData(const SendLLDataSignal::slot_type &slot);
  SignalConnection Subscribe_Break(const BreakSignal::slot_type &slot);
  SignalConnection Subscribe_SetModemPower(const SetModemPowerSignal::slot_type &slot);
  SignalConnection Subscribe_StopTimer(const StopTimerSignal::slot_type &slot);
  SignalConnection Subscribe_StartTimer(const StartTimerSignal::slot_type &slot);

private:
  BreakSignal breakSignal;
  SendLLDataSignal sendLLDataSignal;
  StartTimerSignal startTimerSignal;
  StopTimerSignal stopTimerSignal;
  SetModemPowerSignal setModemPowerSignal;
};

} // namespace Hydrolink
} // namespace Brinewright
