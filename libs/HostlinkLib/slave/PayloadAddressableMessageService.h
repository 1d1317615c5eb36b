#pragma once

#include "HostlinkLib/slave/AddressableMessageServiceBase.h"
#include "HostlinkLib/slave/AddressedPacketEvent.h"
#include "HostlinkLib/slave/PayloadAddressableMessageServiceSettings.h"
#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/values/PayloadDescription.h"
#include "Tidings/transport/EventTransceiver.h"

#include <cstdint>

namespace Brinewright::Hostlink {

// Sends packets to board addresses as addressed-packet events: the board-link program
// picks them up and queues them for the board.
class PayloadAddressableMessageService : public AddressableMessageServiceBase {
public:
  // All four are kept by reference and must outlive the service.
  PayloadAddressableMessageService(const TarvoFramework::PayloadDescription &description,
                                   const PayloadAddressableMessageServiceSettings &settings,
                                   TarvoFramework::IObjectBroker &broker,
                                   Tidings::EventTransceiver &transceiver);

  // Publishes the packet for the address from this program's board address and returns
  // its transaction ID. The channel follows from the packet's first byte (for a level-2
  // message, its packet type). An empty packet is refused with std::invalid_argument and
  // nothing is published. The flag is not used.
  unsigned short Transmit(unsigned short address,
                          boost::shared_ptr<TarvoFramework::ByteArray> packet, bool flag) override;

  // The notify type of a packet that begins with this byte.
  static AddressedPacketEvent::NotifyType Channel(uint8_t firstByte);
  // The next transaction ID: the up-time in hundredths of a second, cut to 16 bits, unless
  // that is not above the last ID, which is then counted on by one.
  static uint16_t NextTransactionID(bool first, uint16_t lastID, float upTimeSeconds);

private:
  const TarvoFramework::PayloadDescription &description_;
  const PayloadAddressableMessageServiceSettings &settings_;
  TarvoFramework::IObjectBroker &broker_;
  Tidings::EventTransceiver &transceiver_;
  bool firstTransmit_ = true;
  uint16_t lastTransactionID_ = 0;
  TarvoFramework::Semaphore lock_{1, false}; // guards the two members above
};

} // namespace Brinewright::Hostlink
