#pragma once

#include "HostlinkLib/slave/AddressedPacketEvent.h"
#include "HostlinkLib/slave/PayloadPortSlave.h"
#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "Tidings/transport/EventTransceiver.h"

#include <cstdint>

namespace Brinewright::Hostlink {

// An addressed packet queued for the board; it announces being queued and being handed to
// the board as addressed-packet events (notify enqueued, then transmitted), or, when it never
// reaches the board (too long for a frame, dropped by a full queue, flushed), its discard
// (notify discarded), so that its sender can learn.
class AddressedMessageWrapper : public PayloadPortSlave::MessageWrapper {
public:
  // The transceiver and the broker must outlive the wrapper.
  AddressedMessageWrapper(boost::shared_ptr<PayloadMessage> message,
                          Tidings::EventTransceiver &transceiver, uint16_t sourceAddress,
                          uint16_t destAddress, const TarvoFramework::ByteArray &packet,
                          uint16_t transactionID, const Tidings::EventSettings &eventSettings,
                          TarvoFramework::IObjectBroker &broker);

  void OnDiscard() override;
  void OnEnqueue() override;
  void OnTransmit() override;

private:
  void Announce(AddressedPacketEvent::NotifyType notify);

  Tidings::EventTransceiver &transceiver_;
  uint16_t sourceAddress_;
  uint16_t destAddress_;
  TarvoFramework::ByteArray packet_;
  uint16_t transactionID_;
  Tidings::EventSettings eventSettings_;
  TarvoFramework::IObjectBroker &broker_;
};

} // namespace Brinewright::Hostlink
