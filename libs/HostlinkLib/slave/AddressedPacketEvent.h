#pragma once

#include "TarvoFramework/values/ByteArray.h"
#include "Tidings/events/TelemetryEventBase.h"
#include "Tidings/transport/EventTransceiver.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <ostream>
#include <string>

namespace Brinewright::Hostlink {

// A packet on its way between a program and a board address (board ID in the high byte,
// task ID in the low byte), and the notices of its progress. Everything is held as event
// properties under the names below.
class AddressedPacketEvent : public Tidings::TelemetryEventBase {
public:
  // The same values as AddressableMessageServiceBase::NotifyType.
  enum NotifyType : int16_t {
    Encrypted = 0,
    Enqueued = 1,
    Primary = 2,
    Secondary = 3,
    Transmitted = 4,
    Discarded = 5
  };

  static const std::string sourceAddressTag; // "AddPktEvt-sourceAddress", unsigned 16 bits
  static const std::string destAddressTag;   // "AddPktEvt-destAddress", unsigned 16 bits
  static const std::string messageTag;       // "AddPktEvt-message", bytes
  static const std::string transactionIDTag; // "AddPktEvt-transID", unsigned 16 bits
  static const std::string notifyTag;        // "AddPktEvt-notify", signed 16 bits

  AddressedPacketEvent(const std::string &eventName, const Tidings::EventType &eventType,
                       const std::string &senderIOR, TarvoFramework::IObjectBroker &broker);
  AddressedPacketEvent(const AddressedPacketEvent &other) = default;
  // These three store the notify type; one above 4 is refused (std::invalid_argument).
  AddressedPacketEvent(const Tidings::EventSettings &settings,
                       TarvoFramework::IObjectBroker &broker, NotifyType notify);
  // With the default, what the event transceiver's class factory makes for each received
  // event, before it fills in the received properties.
  explicit AddressedPacketEvent(TarvoFramework::IObjectBroker &broker, NotifyType notify = Primary);
  AddressedPacketEvent(const std::string &eventName, const Tidings::EventType &eventType,
                       TarvoFramework::IObjectBroker &broker, NotifyType notify);

  using Tidings::TelemetryEventBase::Describe;
  // The telemetry description, then " source=0x0102 dest=0x0201 notify=primary
  // transID=0x0007 message=2 bytes { 0A 01 }", each part only when present (notify always).
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<Tidings::IEventBase> Duplicate() const override;

  uint16_t GetSourceAddress() const;
  void GetSourceAddress(uint8_t &boardID, uint8_t &taskID) const;
  void SetSourceAddress(uint16_t address);
  void SetSourceAddress(uint8_t boardID, uint8_t taskID);
  bool HasSourceAddress() const;
  void ClearSourceAddress();

  uint16_t GetDestAddress() const;
  void GetDestAddress(uint8_t &boardID, uint8_t &taskID) const;
  void SetDestAddress(uint16_t address);
  void SetDestAddress(uint8_t boardID, uint8_t taskID);
  bool HasDestAddress() const;
  void ClearDestAddress();

  uint16_t GetTransactionID() const;
  void SetTransactionID(uint16_t id);
  bool HasTransactionID() const;
  void ClearTransactionID();

  boost::shared_ptr<TarvoFramework::ByteArray> GetMessage() const;
  void SetMessage(const TarvoFramework::ByteArray &bytes);
  bool HasMessage() const;
  void ClearMessage();

  // std::invalid_argument for a value above 4; the event is then unchanged.
  void SetNotify(NotifyType notify);
  // std::runtime_error when the stored value is no notify type.
  NotifyType GetNotify() const;

  // "encrypted", "enqueued", "primary", "secondary", "transmitted"; "unknown<n>?" otherwise.
  static std::string ToString(NotifyType notify);

private:
  void SetUInt16(const std::string &name, uint16_t value);
};

// The class factory a receiving program registers with its transceiver for this type.
using AddressedPacketEventFactory =
    Tidings::EventTransceiver::TEventClassFactory<AddressedPacketEvent>;

} // namespace Brinewright::Hostlink
