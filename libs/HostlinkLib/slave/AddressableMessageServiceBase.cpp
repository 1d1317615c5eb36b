#include "HostlinkLib/slave/AddressableMessageServiceBase.h"

namespace Brinewright::Hostlink {

AddressableMessageServiceBase::AddressableMessageServiceBase() = default;

AddressableMessageServiceBase::~AddressableMessageServiceBase() {
  // No slot may run while the service goes away; held scoped connections become empty.
  discardedSignal.disconnect_all_slots();
  receiveSignal.disconnect_all_slots();
}

AddressableMessageServiceBase::Connection
AddressableMessageServiceBase::SubscribeDiscarded(const NotificationSlot &slot) {
  return boost::make_shared<boost::signals2::scoped_connection>(
      discardedSignal.connect(slot, boost::signals2::at_back));
}

AddressableMessageServiceBase::Connection
AddressableMessageServiceBase::SubscribeReceive(const NotificationSlot &slot) {
  return boost::make_shared<boost::signals2::scoped_connection>(
      receiveSignal.connect(slot, boost::signals2::at_back));
}

std::string AddressableMessageServiceBase::ToString(NotifyType type) {
  switch (type) {
  case Encrypted:
    return "encrypted";
  case Enqueued:
    return "enqueued";
  case Primary:
    return "primary";
  case Secondary:
    return "secondary";
  case Transmitted:
    return "transmitted";
  case Discarded:
    return "discarded";
  }
  return "unknown" + std::to_string(static_cast<int>(type)) + "?";
}

} // namespace Brinewright::Hostlink
