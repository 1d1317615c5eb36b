#include "HostlinkLib/slave/AddressedPacketEvent.h"
#include "TarvoFramework/values/TextUtilities.h"

#include "HostlinkLib/slave/AddressableMessageServiceBase.h"

#include <stdexcept>

namespace Brinewright::Hostlink {

using TarvoFramework::ByteArray;

const std::string AddressedPacketEvent::sourceAddressTag = "AddPktEvt-sourceAddress";
const std::string AddressedPacketEvent::destAddressTag = "AddPktEvt-destAddress";
const std::string AddressedPacketEvent::messageTag = "AddPktEvt-message";
const std::string AddressedPacketEvent::transactionIDTag = "AddPktEvt-transID";
const std::string AddressedPacketEvent::notifyTag = "AddPktEvt-notify";

namespace {

constexpr uint16_t LastNotifyType = AddressedPacketEvent::Discarded;

uint16_t Address(uint8_t boardID, uint8_t taskID) {
  return static_cast<uint16_t>(boardID << 8 | taskID);
}

void Split(uint16_t address, uint8_t &boardID, uint8_t &taskID) {
  boardID = static_cast<uint8_t>(address >> 8);
  taskID = static_cast<uint8_t>(address & 0xFF);
}

} // namespace

AddressedPacketEvent::AddressedPacketEvent(const std::string &eventName,
                                           const Tidings::EventType &eventType,
                                           const std::string &senderIOR,
                                           TarvoFramework::IObjectBroker &broker)
    : TelemetryEventBase(eventName, eventType, senderIOR, broker) {}

AddressedPacketEvent::AddressedPacketEvent(const Tidings::EventSettings &settings,
                                           TarvoFramework::IObjectBroker &broker, NotifyType notify)
    : TelemetryEventBase(settings, broker) {
  SetNotify(notify);
}

AddressedPacketEvent::AddressedPacketEvent(TarvoFramework::IObjectBroker &broker, NotifyType notify)
    : TelemetryEventBase(broker) {
  SetNotify(notify);
}

AddressedPacketEvent::AddressedPacketEvent(const std::string &eventName,
                                           const Tidings::EventType &eventType,
                                           TarvoFramework::IObjectBroker &broker, NotifyType notify)
    : TelemetryEventBase(eventName, eventType, broker) {
  SetNotify(notify);
}

boost::shared_ptr<Tidings::IEventBase> AddressedPacketEvent::Duplicate() const {
  return CopyOf(*this);
}

std::ostream &AddressedPacketEvent::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  if (HasSourceAddress())
    stream << " source=0x" << TarvoFramework::HexText(GetSourceAddress(), 4);
  if (HasDestAddress())
    stream << " dest=0x" << TarvoFramework::HexText(GetDestAddress(), 4);
  // A description never fails: an absent or bad notify value is shown as such.
  stream << " notify=";
  if (ContainsProperty(notifyTag))
    stream << AddressableMessageServiceBase::ToString(
        static_cast<AddressableMessageServiceBase::NotifyType>(GetProperty(notifyTag).GetInt16()));
  else
    stream << "none";
  if (HasTransactionID())
    stream << " transID=0x" << TarvoFramework::HexText(GetTransactionID(), 4);
  if (HasMessage())
    stream << " message=" << *GetMessage();
  return stream;
}

void AddressedPacketEvent::SetUInt16(const std::string &name, uint16_t value) {
  Tidings::EventPropertyValue property(objectBroker);
  property.SetUInt16(value);
  SetProperty(name, property);
}

uint16_t AddressedPacketEvent::GetSourceAddress() const {
  return GetProperty(sourceAddressTag).GetUInt16();
}
void AddressedPacketEvent::GetSourceAddress(uint8_t &boardID, uint8_t &taskID) const {
  Split(GetSourceAddress(), boardID, taskID);
}
void AddressedPacketEvent::SetSourceAddress(uint16_t address) {
  SetUInt16(sourceAddressTag, address);
}
void AddressedPacketEvent::SetSourceAddress(uint8_t boardID, uint8_t taskID) {
  SetSourceAddress(Address(boardID, taskID));
}
bool AddressedPacketEvent::HasSourceAddress() const {
  return ContainsProperty(sourceAddressTag);
}
void AddressedPacketEvent::ClearSourceAddress() {
  ClearPropertyIfPresent(sourceAddressTag);
}

uint16_t AddressedPacketEvent::GetDestAddress() const {
  return GetProperty(destAddressTag).GetUInt16();
}
void AddressedPacketEvent::GetDestAddress(uint8_t &boardID, uint8_t &taskID) const {
  Split(GetDestAddress(), boardID, taskID);
}
void AddressedPacketEvent::SetDestAddress(uint16_t address) {
  SetUInt16(destAddressTag, address);
}
void AddressedPacketEvent::SetDestAddress(uint8_t boardID, uint8_t taskID) {
  SetDestAddress(Address(boardID, taskID));
}
bool AddressedPacketEvent::HasDestAddress() const {
  return ContainsProperty(destAddressTag);
}
void AddressedPacketEvent::ClearDestAddress() {
  ClearPropertyIfPresent(destAddressTag);
}

uint16_t AddressedPacketEvent::GetTransactionID() const {
  return GetProperty(transactionIDTag).GetUInt16();
}
void AddressedPacketEvent::SetTransactionID(uint16_t id) {
  SetUInt16(transactionIDTag, id);
}
bool AddressedPacketEvent::HasTransactionID() const {
  return ContainsProperty(transactionIDTag);
}
void AddressedPacketEvent::ClearTransactionID() {
  ClearPropertyIfPresent(transactionIDTag);
}

boost::shared_ptr<ByteArray> AddressedPacketEvent::GetMessage() const {
  return GetProperty(messageTag).GetByteArray();
}
void AddressedPacketEvent::SetMessage(const ByteArray &bytes) {
  Tidings::EventPropertyValue property(objectBroker);
  property.SetByteArray(bytes);
  SetProperty(messageTag, property);
}
bool AddressedPacketEvent::HasMessage() const {
  return ContainsProperty(messageTag);
}
void AddressedPacketEvent::ClearMessage() {
  ClearPropertyIfPresent(messageTag);
}

void AddressedPacketEvent::SetNotify(NotifyType notify) {
  if (static_cast<uint16_t>(notify) > LastNotifyType)
    throw std::invalid_argument("Unexpected notify type " + std::to_string(notify) +
                                " specified for AddressedPacketEvent");
  Tidings::EventPropertyValue property(objectBroker);
  property.SetInt16(notify);
  SetProperty(notifyTag, property);
}

AddressedPacketEvent::NotifyType AddressedPacketEvent::GetNotify() const {
  const int16_t value = GetProperty(notifyTag).GetInt16();
  if (static_cast<uint16_t>(value) > LastNotifyType)
    throw std::runtime_error("Unexpected notify type " + std::to_string(value) +
                             " extracted from AddressedPacketEvent");
  return static_cast<NotifyType>(value);
}

std::string AddressedPacketEvent::ToString(NotifyType notify) {
  return AddressableMessageServiceBase::ToString(
      static_cast<AddressableMessageServiceBase::NotifyType>(notify));
}

} // namespace Brinewright::Hostlink

// The factory's code lives in this library, beside the class it makes.
template class Brinewright::Tidings::EventTransceiver::TEventClassFactory<
    Brinewright::Hostlink::AddressedPacketEvent>;
