#pragma once

// The states in which the modem is powered and answering: command mode and the issuing of
// commands, data mode and the escapes between them. Included by HydrolinkCommMachine.h.

namespace Brinewright {
namespace Hydrolink {

class HydrolinkCommStateTransitionToCommandMode;
class HydrolinkCommStateIssuingCommand;
class HydrolinkCommStateReturnToDataMode;
class HydrolinkCommStateIssuingIntervalCommand;
class HydrolinkCommStateIssuingBinaryCommand;

// What the issuing states keep of the command they send.
struct IssuedCommand {
  uint32_t tries = 1;
  TarvoFramework::ByteArray dataToSend;
  std::string command;
  int32_t cookie = 0;

  // Takes the machine's saved command: its text followed by one carriage return goes out.
  void Take(HydrolinkCommMachine &machine);
  void SetDataToSend(const std::string &text);
};

class HydrolinkCommStateCommunicating
    : public sc::state<HydrolinkCommStateCommunicating, HydrolinkCommStateTopLevel,
                       HydrolinkCommStateCommandMode> {
public:
  using reactions =
      mpl::list<sc::custom_reaction<EvRequestBreak>, sc::custom_reaction<EvRequestCommandExecution>,
                sc::custom_reaction<EvRequestDisconnect>, sc::custom_reaction<EvRequestDataMode>,
                sc::custom_reaction<EvRequestModemOff>, sc::custom_reaction<EvRequestModemOn>>;

  explicit HydrolinkCommStateCommunicating(my_context context);
  sc::result react(const EvRequestBreak &event);
  sc::result react(const EvRequestCommandExecution &event);
  sc::result react(const EvRequestDisconnect &event);
  sc::result react(const EvRequestDataMode &event);
  sc::result react(const EvRequestModemOff &event);
  sc::result react(const EvRequestModemOn &event);
};

class HydrolinkCommStateCommandMode
    : public sc::state<HydrolinkCommStateCommandMode, HydrolinkCommStateCommunicating> {
public:
  using reactions =
      mpl::list<sc::custom_reaction<EvRequestCommandExecution>,
                sc::custom_reaction<EvRequestDisconnect>, sc::custom_reaction<EvRequestDataMode>>;

  explicit HydrolinkCommStateCommandMode(my_context context);
  sc::result react(const EvRequestCommandExecution &event);
  sc::result react(const EvRequestDisconnect &event);
  sc::result react(const EvRequestDataMode &event);
  sc::result commandHandler(const std::string &text, int32_t cookie, bool continueOnNoResponse);
};

class HydrolinkCommStateDataMode
    : public sc::state<HydrolinkCommStateDataMode, HydrolinkCommStateCommunicating> {
public:
  using reactions =
      mpl::list<sc::custom_reaction<EvRequestBreak>, sc::custom_reaction<EvRequestCommandExecution>,
                sc::custom_reaction<EvRequestDataMode>, sc::custom_reaction<EvRequestDisconnect>,
                sc::custom_reaction<EvSendPassthruData>, sc::custom_reaction<EvReceivedBlock>>;

  explicit HydrolinkCommStateDataMode(my_context context);
  sc::result react(const EvRequestBreak &event);
  sc::result react(const EvRequestCommandExecution &event);
  sc::result react(const EvRequestDataMode &event);
  sc::result react(const EvRequestDisconnect &event);
  sc::result react(const EvSendPassthruData &event);
  sc::result react(const EvReceivedBlock &event);
  sc::result commandHandler(const std::string &text, int32_t cookie, bool continueOnNoResponse);
  void ReceivedDataFromRemote(const BytesPtr &data);
};

class HydrolinkCommStateTransitionToCommandMode
    : public sc::state<HydrolinkCommStateTransitionToCommandMode, HydrolinkCommStateCommunicating> {
public:
  using reactions = mpl::list<sc::custom_reaction<EvCmdAck>, sc::custom_reaction<EvNoCmdAck>,
                              sc::custom_reaction<EvTimeout>>;

  explicit HydrolinkCommStateTransitionToCommandMode(my_context context);
  ~HydrolinkCommStateTransitionToCommandMode();
  sc::result react(const EvCmdAck &event);
  sc::result react(const EvNoCmdAck &event);
  sc::result react(const EvTimeout &event);
  void BeginTry();

private:
  uint32_t tries = 1;
  bool escapeSent = false;
};

class HydrolinkCommStateIssuingCommand
    : public sc::state<HydrolinkCommStateIssuingCommand, HydrolinkCommStateCommunicating> {
public:
  using reactions = mpl::list<sc::custom_reaction<EvCmdAck>, sc::custom_reaction<EvConnect>,
                              sc::custom_reaction<EvTimeout>, sc::custom_reaction<EvReceivedBlock>,
                              sc::custom_reaction<EvQueuedTransition>>;

  explicit HydrolinkCommStateIssuingCommand(my_context context);
  ~HydrolinkCommStateIssuingCommand();
  sc::result react(const EvCmdAck &event);
  sc::result react(const EvConnect &event);
  sc::result react(const EvTimeout &event);
  sc::result react(const EvReceivedBlock &event);
  sc::result react(const EvQueuedTransition &event);
  bool DoRetry(HydrolinkCommMachine &machine);

private:
  void SendAgain(HydrolinkCommMachine &machine);
  IssuedCommand issued;
};

class HydrolinkCommStateReturnToDataMode
    : public sc::state<HydrolinkCommStateReturnToDataMode, HydrolinkCommStateCommunicating> {
public:
  using reactions = mpl::list<sc::custom_reaction<EvConnect>, sc::custom_reaction<EvCmdAck>,
                              sc::custom_reaction<EvTimeout>>;

  explicit HydrolinkCommStateReturnToDataMode(my_context context);
  ~HydrolinkCommStateReturnToDataMode();
  sc::result react(const EvConnect &event);
  sc::result react(const EvCmdAck &event);
  sc::result react(const EvTimeout &event);

private:
  IssuedCommand issued;
};

class HydrolinkCommStateIssuingIntervalCommand
    : public sc::state<HydrolinkCommStateIssuingIntervalCommand, HydrolinkCommStateCommunicating> {
public:
  using reactions =
      mpl::list<sc::custom_reaction<EvReceivedLLData>, sc::custom_reaction<EvTimeout>>;

  explicit HydrolinkCommStateIssuingIntervalCommand(my_context context);
  ~HydrolinkCommStateIssuingIntervalCommand();
  sc::result react(const EvReceivedLLData &event);
  sc::result react(const EvTimeout &event);
  void SetResultFromReceived();

private:
  IssuedCommand issued;
  std::string receivedText;
};

class HydrolinkCommStateIssuingBinaryCommand
    : public sc::state<HydrolinkCommStateIssuingBinaryCommand, HydrolinkCommStateCommunicating> {
public:
  using reactions =
      mpl::list<sc::custom_reaction<EvReceivedLLData>, sc::custom_reaction<EvTimeout>>;

  explicit HydrolinkCommStateIssuingBinaryCommand(my_context context);
  ~HydrolinkCommStateIssuingBinaryCommand();
  sc::result react(const EvReceivedLLData &event);
  sc::result react(const EvTimeout &event);

private:
  IssuedCommand issued;
};

// Transits to the state of the number (1 to 13); any other number discards the event.
template <class State> sc::result MakeTransition(State &state, int number);

} // namespace Hydrolink
} // namespace Brinewright
