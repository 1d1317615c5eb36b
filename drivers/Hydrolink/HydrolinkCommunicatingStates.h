#pragma once

// The states in which the modem is powered and answering: command mode and the issuing of
// commands, data mode and the escapes between them. Included by HydrolinkCommMachine.h.

namespace Brinewright {
namespace Hydrolink {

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
  explicit HydrolinkCommStateCommandMode(my_context context);
};

class HydrolinkCommStateDataMode
    : public sc::state<HydrolinkCommStateDataMode, HydrolinkCommStateCommunicating> {
public:
  explicit HydrolinkCommStateDataMode(my_context context);
};

} // namespace Hydrolink
} // namespace Brinewright
