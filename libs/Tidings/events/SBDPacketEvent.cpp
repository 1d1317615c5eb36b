/*
 * Gives typed access to the optional properties of an SBD packet event and prints those that are
 * present. Setters wrap a value in an EventPropertyValue made with the event's broker and store it
 * under a fixed tag; getters read the same tag back with the matching type. Packet data and
 * direction treat absence as a normal value and can be read at any time. For the other items the
 * caller asks the Has method first, because their getters go straight to the property.
 */
#include "Tidings/events/SBDPacketEvent.h"

#include "TarvoFramework/values/TextUtilities.h"

namespace Brinewright {
namespace Tidings {

using TarvoFramework::ByteArray;

// Each tag is shared by the setter, the getter, the Has method and Describe. The text is the key
// in the property map, so sender and receiver must agree on it.
const std::string SBDPacketEvent::dataTag = "SBDPacketEvent_Data";
const std::string SBDPacketEvent::priorityTag = "SBDPacketEvent_Priority";
const std::string SBDPacketEvent::directionTag = "SBDPacketEvent_Direction";
const std::string SBDPacketEvent::packetSerialNumTag = "SBDPacketEvent_PacketSerialNum";
const std::string SBDPacketEvent::transactionIDTag = "SBDPacketEvent_TransactionID";
const std::string SBDPacketEvent::timeToLiveTag = "SBDPacketEvent_TimeToLive";
const std::string SBDPacketEvent::queueStrategyTag = "SBDPacketEvent_QueueStrategy";
const std::string SBDPacketEvent::dispositionTag = "SBDPacketEvent_Disposition";
const std::string SBDPacketEvent::referenceIDTag = "SBDPacketEvent_ReferenceID";

namespace {

// Takes a plain number so that a value outside the enumeration can be passed as well. UNSPECIFIED
// and unknown values such as 7 share the default branch.
const char *DirectionName(unsigned int direction) {
  switch (direction) {
  case SBDPacketEvent::RECEIVE:
    return "RECEIVE";
  case SBDPacketEvent::SEND:
    return "SEND";
  default:
    return "UNSPECIFIED";
  }
}

// The name, or the number followed by "?" for a value from outside the table.
std::string QueueStrategyName(unsigned int position) {
  switch (position) {
  case SBDPacketEvent::END:
    return "END";
  case SBDPacketEvent::FRONT:
    return "FRONT";
  case SBDPacketEvent::LATEST_FRONT:
    return "LATEST_FRONT";
  // A stored 7 gives "7?", so the description still shows which unknown value arrived.
  default:
    return std::to_string(position) + "?";
  }
}

// Unknown numbers are kept as in QueueStrategyName: 9 gives "9?".
std::string DispositionName(unsigned int disposition) {
  switch (disposition) {
  case SBDPacketEvent::SUCCESS:
    return "SUCCESS";
  case SBDPacketEvent::TOO_LONG:
    return "TOO_LONG";
  case SBDPacketEvent::TIMEOUT:
    return "TIMEOUT";
  case SBDPacketEvent::ZERO_LENGTH:
    return "ZERO_LENGTH";
  default:
    return std::to_string(disposition) + "?";
  }
}

} // namespace

// The argument has the static type SBDPacketEvent, so a class derived from this one must override
// Duplicate itself.
boost::shared_ptr<IEventBase> SBDPacketEvent::Duplicate() const {
  return FreshCopyOf(*this);
}

// Used for the 16-bit items, enumerations included. Their getters call GetUInt16, so an item moved
// to another width needs its setter, getter and Describe changed together.
void SBDPacketEvent::SetUInt16(const std::string &tag, std::uint16_t item) {
  EventPropertyValue value(objectBroker);
  value.SetUInt16(item);
  SetProperty(tag, value);
}

// Counterpart of SetUInt16 for the serial number, the transaction ID and the time to live, which
// are read with GetUInt32.
void SBDPacketEvent::SetUInt32(const std::string &tag, std::uint32_t item) {
  EventPropertyValue value(objectBroker);
  value.SetUInt32(item);
  SetProperty(tag, value);
}

// ---- Packet data and direction ----------------------------------------------

bool SBDPacketEvent::HasPacketData() const {
  return ContainsProperty(dataTag);
}

void SBDPacketEvent::GetPacketData(ByteArray &bytes) const {
  if (!HasPacketData()) {
    // The caller's array may hold bytes of an earlier packet; clearing it keeps them from passing
    // as this event's data.
    bytes.clear();
    return;
  }
  // Replaces the whole content of the caller's array; nothing is appended.
  bytes = *GetProperty(dataTag).GetByteArray();
}

void SBDPacketEvent::SetPacketData(const ByteArray &bytes) {
  if (bytes.empty()) {
    // Removing the property also drops data stored earlier, and HasPacketData then answers false.
    ClearPropertyIfPresent(dataTag);
    return;
  }
  EventPropertyValue value(objectBroker);
  value.SetByteArray(bytes);
  SetProperty(dataTag, value);
}

SBDPacketEvent::PacketDirection SBDPacketEvent::GetPacketDirection() const {
  // The check is needed because RECEIVE is 0: absence has to be told apart from a stored zero.
  if (!ContainsProperty(directionTag))
    return UNSPECIFIED;
  // The enumeration has a fixed 16-bit underlying type, so the cast is defined for any stored
  // number. A received 7 comes back as 7 and not as UNSPECIFIED, so a switch over the result needs
  // a default branch.
  return static_cast<PacketDirection>(GetProperty(directionTag).GetUInt16());
}

void SBDPacketEvent::SetPacketDirection(PacketDirection direction) {
  // Passing UNSPECIFIED is thus the way to take a direction back. An unknown value such as 7, read
  // from a received event, is dropped here as well.
  if (direction != RECEIVE && direction != SEND) {
    ClearPropertyIfPresent(directionTag);
    return;
  }
  SetUInt16(directionTag, static_cast<std::uint16_t>(direction));
}

// ---- Bookkeeping ------------------------------------------------------------

bool SBDPacketEvent::HasPacketSerialNumber() const {
  return ContainsProperty(packetSerialNumTag);
}
std::uint32_t SBDPacketEvent::GetPacketSerialNumber() const {
  return GetProperty(packetSerialNumTag).GetUInt32();
}
void SBDPacketEvent::SetPacketSerialNumber(std::uint32_t number) {
  SetUInt32(packetSerialNumTag, number);
}

bool SBDPacketEvent::HasPriority() const {
  return ContainsProperty(priorityTag);
}
// Zero is a storable priority, so absence shows only through HasPriority.
std::uint16_t SBDPacketEvent::GetPriority() const {
  return GetProperty(priorityTag).GetUInt16();
}
void SBDPacketEvent::SetPriority(std::uint16_t priority) {
  SetUInt16(priorityTag, priority);
}

bool SBDPacketEvent::HasTransactionID() const {
  return ContainsProperty(transactionIDTag);
}
std::uint32_t SBDPacketEvent::GetTransactionID() const {
  return GetProperty(transactionIDTag).GetUInt32();
}
void SBDPacketEvent::SetTransactionID(std::uint32_t id) {
  SetUInt32(transactionIDTag, id);
}

bool SBDPacketEvent::HasTimeToLive() const {
  return ContainsProperty(timeToLiveTag);
}
std::uint32_t SBDPacketEvent::GetTimeToLive() const {
  return GetProperty(timeToLiveTag).GetUInt32();
}
void SBDPacketEvent::SetTimeToLive(std::uint32_t seconds) {
  SetUInt32(timeToLiveTag, seconds);
}

bool SBDPacketEvent::HasQueueStrategy() const {
  return ContainsProperty(queueStrategyTag);
}
// The number is cast without a check, so a value outside END, FRONT and LATEST_FRONT can reach the
// caller.
SBDPacketEvent::QueuePosition SBDPacketEvent::GetQueueStrategy() const {
  return static_cast<QueuePosition>(GetProperty(queueStrategyTag).GetUInt16());
}
void SBDPacketEvent::SetQueueStrategy(QueuePosition position) {
  SetUInt16(queueStrategyTag, static_cast<std::uint16_t>(position));
}

bool SBDPacketEvent::HasDisposition() const {
  return ContainsProperty(dispositionTag);
}
SBDPacketEvent::Disposition SBDPacketEvent::GetDisposition() const {
  return static_cast<Disposition>(GetProperty(dispositionTag).GetUInt16());
}
// SUCCESS is 0 and is stored like any other value; an event without a disposition is therefore not
// a successful one.
void SBDPacketEvent::SetDisposition(Disposition disposition) {
  SetUInt16(dispositionTag, static_cast<std::uint16_t>(disposition));
}

bool SBDPacketEvent::HasReferenceID() const {
  return ContainsProperty(referenceIDTag);
}
std::uint16_t SBDPacketEvent::GetReferenceID() const {
  return GetProperty(referenceIDTag).GetUInt16();
}
void SBDPacketEvent::SetReferenceID(std::uint16_t id) {
  SetUInt16(referenceIDTag, id);
}

// ---- Description ------------------------------------------------------------

std::ostream &SBDPacketEvent::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  // The presence checks from here on keep the getters from being called for absent items, so a
  // sparse event can be described.
  if (HasPacketData())
    stream << " data=" << GetProperty(dataTag).GetByteArray()->ToHexString();
  // A stored value outside the table also reads as UNSPECIFIED.
  stream << " direction=" << DirectionName(GetPacketDirection());
  if (HasPacketSerialNumber())
    stream << " packetSerialNumber=" << GetPacketSerialNumber();
  if (HasPriority())
    stream << " priority=" << GetPriority();
  // Four hex digits cover the full 16-bit range of the ID.
  if (HasReferenceID())
    stream << " referenceID=0x" << TarvoFramework::HexText(GetReferenceID(), 4);
  if (HasTransactionID())
    stream << " transactionID=" << GetTransactionID();
  if (HasTimeToLive())
    stream << " timeToLive=" << GetTimeToLive() << " sec";
  // Reads the raw number, since QueueStrategyName also handles values the enumeration does not
  // name.
  if (HasQueueStrategy())
    stream << " queueStrategy=" << QueueStrategyName(GetProperty(queueStrategyTag).GetUInt16());
  if (HasDisposition())
    stream << " disposition=" << DispositionName(GetProperty(dispositionTag).GetUInt16());
  return stream;
}

} // namespace Tidings
} // namespace Brinewright
