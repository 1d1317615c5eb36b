#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <stdexcept>
#include <string>

namespace Brinewright::Hostlink {

// A service that sends byte packets to a 16-bit board address (board ID * 256 + task ID)
// and tells subscribers about packets received for them and packets given up.
class AddressableMessageServiceBase {
public:
  enum NotifyType : int {
    Encrypted = 0,
    Enqueued = 1,
    Primary = 2,
    Secondary = 3,
    Transmitted = 4,
    // Given up without reaching the board: refused as too long, or dropped by a full queue.
    Discarded = 5
  };

  // One notification, shared by every slot of one firing.
  struct NotificationItem {
    NotifyType type = Enqueued;
    unsigned short address = 0;
    unsigned short transactionID = 0;
    boost::shared_ptr<TarvoFramework::ByteArray> packet;
  };

  class TransmitTimeout : public std::runtime_error {
  public:
    explicit TransmitTimeout(const std::string &message) : std::runtime_error(message) {}
  };

  using NotificationSignal = boost::signals2::signal<void(AddressableMessageServiceBase &,
                                                          boost::shared_ptr<NotificationItem>)>;
  using NotificationSlot = NotificationSignal::slot_type;
  using Connection = boost::shared_ptr<boost::signals2::scoped_connection>;

  AddressableMessageServiceBase();
  AddressableMessageServiceBase(const AddressableMessageServiceBase &) = delete;
  AddressableMessageServiceBase &operator=(const AddressableMessageServiceBase &) = delete;
  virtual ~AddressableMessageServiceBase();

  // The slot stays connected while the returned pointer or a copy of it is held.
  virtual Connection SubscribeDiscarded(const NotificationSlot &slot);
  virtual Connection SubscribeReceive(const NotificationSlot &slot);

  // Sends packet to the board address; returns the transaction ID it was sent under.
  virtual unsigned short Transmit(unsigned short address,
                                  boost::shared_ptr<TarvoFramework::ByteArray> packet,
                                  bool flag) = 0;

  // "encrypted", "enqueued", "primary", "secondary", "transmitted", "discarded";
  // "unknown<n>?" otherwise.
  static std::string ToString(NotifyType type);

protected:
  // Fired by subclasses for each packet given up and each packet received.
  NotificationSignal discardedSignal;
  NotificationSignal receiveSignal;
};

} // namespace Brinewright::Hostlink
