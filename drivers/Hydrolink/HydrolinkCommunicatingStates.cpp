#include "HydrolinkCommMachine.h"

namespace Brinewright {
namespace Hydrolink {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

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

HydrolinkCommStateCommandMode::HydrolinkCommStateCommandMode(my_context context)
    : my_base(context) {
  outermost_context().SetState(HydrolinkCommSM::BMCS_CommandMode, true, true);
}

HydrolinkCommStateDataMode::HydrolinkCommStateDataMode(my_context context) : my_base(context) {
  HydrolinkCommMachine &machine = outermost_context();
  machine.SetState(HydrolinkCommSM::BMCS_DataMode, true, true);
  machine.resumeDataMode = true;
}

} // namespace Hydrolink
} // namespace Brinewright
