#include "HostlinkLib/slave/AddressedMessageWrapper.h"

namespace Brinewright::Hostlink {

AddressedMessageWrapper::AddressedMessageWrapper(boost::shared_ptr<PayloadMessage> message,
                                                 Tidings::EventTransceiver &transceiver,
                                                 uint16_t sourceAddress, uint16_t destAddress,
                                                 const TarvoFramework::ByteArray &packet,
                                                 uint16_t transactionID,
                                                 const Tidings::EventSettings &eventSettings,
                                                 TarvoFramework::IObjectBroker &broker)
    : MessageWrapper(message), transceiver_(transceiver), sourceAddress_(sourceAddress),
      destAddress_(destAddress), packet_(packet), transactionID_(transactionID),
      eventSettings_(eventSettings), broker_(broker) {}

void AddressedMessageWrapper::OnDiscard() {
  Announce(AddressedPacketEvent::Discarded);
}

void AddressedMessageWrapper::OnEnqueue() {
  Announce(AddressedPacketEvent::Enqueued);
}

void AddressedMessageWrapper::OnTransmit() {
  Announce(AddressedPacketEvent::Transmitted);
}

void AddressedMessageWrapper::Announce(AddressedPacketEvent::NotifyType notify) {
  AddressedPacketEvent event(eventSettings_, broker_, notify);
  event.SetSourceAddress(sourceAddress_);
  event.SetDestAddress(destAddress_);
  event.SetMessage(packet_);
  event.SetTransactionID(transactionID_);
  transceiver_.TransmitEvent(event);
}

} // namespace Brinewright::Hostlink
