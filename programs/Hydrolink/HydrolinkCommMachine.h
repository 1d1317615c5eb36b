#pragma once

// The acoustic modem's link state machine: the machine itself and its states. Only the
// wrapper (HydrolinkCommSM) and the tests of single operations use this header.

#include "HydrolinkCommEvents.h"
#include "HydrolinkCommSM.h"
#include "HydrolinkDataParser.h"

#include <boost/mpl/list.hpp>
#include <boost/statechart/asynchronous_state_machine.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace Brinewright {
namespace Hydrolink {

namespace mpl = boost::mpl;

class HydrolinkCommStateTopLevel;

class HydrolinkCommMachine
    : public sc::asynchronous_state_machine<HydrolinkCommMachine, HydrolinkCommStateTopLevel,
                                            HydrolinkCommSM::Scheduler> {
public:
  using Cookies = std::set<int32_t>;
  using ByteArray = TarvoFramework::ByteArray;
  using Code = Exceptions::ExceptionTypes;

  struct SavedCommand {
    std::string command;
    int32_t cookie = 0;
    bool continueOnNoResponse = false;
  };

  HydrolinkCommMachine(my_context context, HydrolinkCommSM *sm, uint32_t maxNumSavedLines,
                       uint32_t maxTries, TarvoFramework::Logger *logger,
                       HydrolinkCommSM::Timers *timers);
  ~HydrolinkCommMachine();

  // How long the modem's output must stay quiet before a ">" counts as its prompt.
  static constexpr unsigned kPromptQuietMS = 5000;
  // The modem's report that the remote modem did not answer.
  static constexpr const char *kResponseNotReceived = "Response Not Received";

  HydrolinkCommSM &Owner() { return sm; }
  TarvoFramework::Logger &Logger() { return logger; }
  HydrolinkDataParser &Parser() { return parser; }
  uint32_t MaxTries() const { return maxTries; }

  // What the states ask of the owner. A failing owner is logged, never the end of the
  // machine's thread.
  void SetState(int state, bool communicating, bool powered);
  void Complete(const std::string &what, int32_t cookie, const std::string &result, Code code,
                const std::string &message);
  void Transmit(const ByteArray &bytes);
  void Break(uint32_t ms);
  void StartTimer(uint32_t ms);
  void StopTimer();
  void TurnModemOn();
  void TurnModemOff();
  void Post(const sc::event_base *event) { sm.PostFromMachine(event); }
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);

  uint32_t TimeToPlusPlusPlus() const;

  // Power requests waiting for the modem to be on or off.
  Cookies pendingOnCookies;
  Cookies pendingOffCookies;
  void FlagSet(Cookies &cookies, bool success);
  void EnqueueOn(int32_t cookie, bool completeNow);
  void EnqueueOff(int32_t cookie, bool completeNow);
  void PassOn() { FlagSet(pendingOnCookies, true); }
  void PassOff() { FlagSet(pendingOffCookies, true); }

  // The saved command is read by the parser's reports on the timer thread too.
  bool HaveSavedCmd();
  void SetHaveSavedCmd(bool have);
  void SaveCommand(const std::string &command, int32_t cookie, bool continueOnNoResponse);
  SavedCommand GetSavedCommand();
  // Saves the command to be issued; while one is saved the request is refused (NotReady)
  // and false returned.
  bool AcceptCommand(const std::string &command, int32_t cookie, bool continueOnNoResponse);
  // The command of a data-mode request: dial the address, or return to data mode.
  static std::string DataModeCommand(bool dial, uint32_t address) {
    return dial ? "ATD" + std::to_string(address) : "ATO";
  }
  // The saved command whose answer has come, clearing the flag; false when none is saved.
  bool TakeSavedCommand(SavedCommand &saved);

  // The result of the last command.
  void AccumulateLines(const LinesPtr &lines);
  void AccumulateBinary(const ByteArray &bytes);
  void SetBinaryResult(const ByteArray &bytes);
  void GetBinaryResult(ByteArray &bytes) const;
  void ClearResult();
  bool LastResultLineIEquals(const std::string &text) const;
  std::string Result(bool clear, bool okIfEmpty);
  std::size_t ResultLineCount() const { return resultLines.size(); }

  bool resumeDataMode = false;
  float lastTransmitTime = 0.0f;

private:
  template <class Action> void Guarded(const char *operation, Action action);

  HydrolinkCommSM &sm;
  TarvoFramework::Logger &logger;
  HydrolinkDataParser parser;
  std::mutex savedMutex;
  SavedCommand saved;
  bool haveSavedCmd = false;
  const uint32_t maxTries;
  Lines resultLines;
  ByteArray binaryResult;
  bool binaryResultPresent = false;
};

class HydrolinkCommStateNotCommunicating;
class HydrolinkCommStatePoweringDown;
class HydrolinkCommStatePowerOff;
class HydrolinkCommStatePowerOn;
class HydrolinkCommStateIndeterminateInitial;
class HydrolinkCommStateCommunicating;
class HydrolinkCommStateCommandMode;
class HydrolinkCommStateDataMode;

class HydrolinkCommStateTopLevel
    : public sc::state<HydrolinkCommStateTopLevel, HydrolinkCommMachine,
                       HydrolinkCommStateNotCommunicating> {
public:
  using reactions =
      mpl::list<sc::custom_reaction<EvReceivedLLData>, sc::custom_reaction<EvReceivePassthruData>,
                sc::custom_reaction<EvSendPassthruData>, sc::custom_reaction<EvReceivedBlock>,
                sc::custom_reaction<EvLineCut>>;

  explicit HydrolinkCommStateTopLevel(my_context context);
  ~HydrolinkCommStateTopLevel();
  sc::result react(const EvReceivedLLData &event);
  sc::result react(const EvReceivePassthruData &event);
  sc::result react(const EvSendPassthruData &event);
  sc::result react(const EvReceivedBlock &event);
  sc::result react(const EvLineCut &event);

  void DataParserCB(HydrolinkDataParser &parser, HydrolinkDataParser::EventType type,
                    LinesPtr lines, BytesPtr bytes);

private:
  HydrolinkCommMachine &machine;
  TarvoFramework::SignalConnection parserConnection;
};

class HydrolinkCommStateNotCommunicating
    : public sc::state<HydrolinkCommStateNotCommunicating, HydrolinkCommStateTopLevel,
                       HydrolinkCommStatePoweringDown> {
public:
  using reactions =
      mpl::list<sc::custom_reaction<EvRequestBreak>, sc::custom_reaction<EvRequestCommandExecution>,
                sc::custom_reaction<EvRequestDataMode>, sc::custom_reaction<EvRequestDisconnect>>;

  explicit HydrolinkCommStateNotCommunicating(my_context context);
  sc::result react(const EvRequestBreak &event);
  sc::result react(const EvRequestCommandExecution &event);
  sc::result react(const EvRequestDataMode &event);
  sc::result react(const EvRequestDisconnect &event);
};

class HydrolinkCommStatePoweringDown
    : public sc::state<HydrolinkCommStatePoweringDown, HydrolinkCommStateNotCommunicating> {
public:
  using reactions =
      mpl::list<sc::custom_reaction<EvTimeout>, sc::custom_reaction<EvRequestModemOff>,
                sc::custom_reaction<EvRequestModemOn>>;

  explicit HydrolinkCommStatePoweringDown(my_context context);
  ~HydrolinkCommStatePoweringDown();
  sc::result react(const EvTimeout &event);
  sc::result react(const EvRequestModemOff &event);
  sc::result react(const EvRequestModemOn &event);
};

class HydrolinkCommStatePowerOff
    : public sc::state<HydrolinkCommStatePowerOff, HydrolinkCommStateNotCommunicating> {
public:
  using reactions =
      mpl::list<sc::custom_reaction<EvQueuedTransition>, sc::custom_reaction<EvRequestModemOff>,
                sc::custom_reaction<EvRequestModemOn>>;

  explicit HydrolinkCommStatePowerOff(my_context context);
  sc::result react(const EvQueuedTransition &event);
  sc::result react(const EvRequestModemOff &event);
  sc::result react(const EvRequestModemOn &event);
};

class HydrolinkCommStatePowerOn
    : public sc::state<HydrolinkCommStatePowerOn, HydrolinkCommStateNotCommunicating,
                       HydrolinkCommStateIndeterminateInitial> {
public:
  using reactions =
      mpl::list<sc::custom_reaction<EvRequestModemOff>, sc::custom_reaction<EvRequestModemOn>>;

  explicit HydrolinkCommStatePowerOn(my_context context);
  sc::result react(const EvRequestModemOff &event);
  sc::result react(const EvRequestModemOn &event);
};

class HydrolinkCommStateIndeterminateInitial
    : public sc::state<HydrolinkCommStateIndeterminateInitial, HydrolinkCommStatePowerOn> {
public:
  using reactions = mpl::list<sc::custom_reaction<EvConnect>, sc::custom_reaction<EvNoCmdAck>,
                              sc::custom_reaction<EvTimeout>>;

  explicit HydrolinkCommStateIndeterminateInitial(my_context context);
  ~HydrolinkCommStateIndeterminateInitial();
  sc::result react(const EvConnect &event);
  sc::result react(const EvNoCmdAck &event);
  sc::result react(const EvTimeout &event);
};

} // namespace Hydrolink
} // namespace Brinewright

#include "HydrolinkCommunicatingStates.h"
