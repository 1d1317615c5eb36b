/*
 * Turns a packet for a board address into an event and publishes it through the transceiver.
 * Transmit draws a transaction ID under the lock, then picks the notify type from the packet's
 * first byte and fills the event. The last ID drawn is carried from call to call, so each new ID
 * depends on the one before.
 */
#include "HostlinkLib/slave/PayloadAddressableMessageService.h"

#include "TarvoFramework/concurrency/SystemClocks.h"

#include <boost/thread/lock_types.hpp>

#include <cmath>
#include <stdexcept>

namespace Brinewright::Hostlink {

PayloadAddressableMessageService::PayloadAddressableMessageService(
    const TarvoFramework::PayloadDescription &description,
    const PayloadAddressableMessageServiceSettings &settings, TarvoFramework::IObjectBroker &broker,
    Tidings::EventTransceiver &transceiver)
    : description_(description), settings_(settings), broker_(broker), transceiver_(transceiver) {
  // Addressed messages are carried for others.
  transceiver_.KeepAfterRestart(settings_.GetTransmitSettings());
}

AddressedPacketEvent::NotifyType PayloadAddressableMessageService::Channel(uint8_t firstByte) {
  switch (firstByte) {
  case 6:
  case 10:
  case 11:
  case 29:
  case 96:
  case 128:
  case 129:
  case 130:
  case 144:
  case 145:
  case 146:
    return AddressedPacketEvent::Primary;
  case 166:
  case 167:
    return AddressedPacketEvent::Encrypted;
  default:
    return AddressedPacketEvent::Secondary;
  }
}

uint16_t PayloadAddressableMessageService::NextTransactionID(bool first, uint16_t lastID,
                                                             float upTimeSeconds) {
  // Keeps the low 16 bits: 700 s gives 70000 hundredths, which becomes 4464.
  const auto hundredths =
      static_cast<uint16_t>(static_cast<uint32_t>(std::ceil(double(upTimeSeconds) * 100.0)));
  if (first || hundredths > lastID)
    return hundredths;
  // Reached when calls come faster than the clock moves or the hundredths have wrapped: after ID
  // 500, an up-time of 4 s (400) gives 501.
  return static_cast<uint16_t>(lastID + 1);
}

unsigned short PayloadAddressableMessageService::Transmit(
    unsigned short address, boost::shared_ptr<TarvoFramework::ByteArray> packet, bool) {
  uint16_t transactionID = 0;
  {
    // The packet is checked before an ID is drawn, so a refused packet uses none up.
    boost::unique_lock<TarvoFramework::ILockableConcept> lock(lock_);
    if (!packet || packet->empty())
      throw std::invalid_argument("Packet type cannot be determined from an empty packet");
    transactionID = NextTransactionID(firstTransmit_, lastTransactionID_,
                                      TarvoFramework::GetSystemUpTimeSeconds());
    firstTransmit_ = false;
    lastTransactionID_ = transactionID;
  }
  // The lock is already released here, so publishing does not hold up other callers drawing IDs.
  AddressedPacketEvent event(settings_.GetTransmitSettings(), broker_, Channel(packet->front()));
  event.SetSourceAddress(description_.GetBoardID(), description_.GetTaskID());
  event.SetDestAddress(address);
  event.SetTransactionID(transactionID);
  event.SetMessage(*packet);
  transceiver_.TransmitEvent(event);
  return transactionID;
}

} // namespace Brinewright::Hostlink
