#pragma once

#include "TarvoFramework/concurrency/ILockableConcept.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/thread/lock_types.hpp>

namespace Brinewright {
namespace TarvoFramework {

// A subscription: the slot stays connected while a copy of this pointer is held.
using SignalConnection = boost::shared_ptr<boost::signals2::scoped_connection>;

// Connects the slot and hands the connection over as a shared scoped connection, so that
// dropping the last copy disconnects the slot. The function behind every Subscribe.
template <class Signal>
SignalConnection GenericSubscribe(Signal &signal, const typename Signal::slot_type &slot) {
  return SignalConnection(new boost::signals2::scoped_connection(signal.connect(slot)));
}

// The subscription point of a signal that another object owns and fires: its holder can
// subscribe but not fire. When built with the owner's firing lock, Subscribe and Release
// hold that lock, so a release waits for a delivery in progress and no later delivery
// reaches the released slot.
template <class Signal> class SignalSubscriber {
public:
  using SignalType = Signal;
  using SlotType = typename Signal::slot_type;

  explicit SignalSubscriber(Signal &signal) : signal_(signal), firingLock_(nullptr) {}
  SignalSubscriber(Signal &signal, ILockableConcept &firingLock)
      : signal_(signal), firingLock_(&firingLock) {}

  SignalConnection Subscribe(SlotType slot) {
    Locked locked(firingLock_);
    return GenericSubscribe(signal_, slot);
  }

  // Disconnects the caller's subscription (empties its pointer) under the firing lock.
  void Release(SignalConnection &connection) {
    Locked locked(firingLock_);
    connection.reset();
  }

private:
  // Holds the firing lock when there is one.
  class Locked {
  public:
    explicit Locked(ILockableConcept *lock) : lock_(lock) {
      if (lock_)
        lock_->lock();
    }
    ~Locked() {
      if (lock_)
        lock_->unlock();
    }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

  private:
    ILockableConcept *lock_;
  };

  Signal &signal_;
  ILockableConcept *firingLock_;
};

} // namespace TarvoFramework
} // namespace Brinewright
