#pragma once

#include "TarvoFramework/concurrency/ILockableConcept.h"

#include <boost/thread/recursive_mutex.hpp>

namespace Brinewright {
namespace TarvoFramework {

// ILockableConcept over a mutex that someone else owns.
template <class Mutex> class LockableConcept : public ILockableConcept {
public:
  explicit LockableConcept(Mutex *mutex) : mutex_(mutex) {}
  LockableConcept(const LockableConcept &) = delete;
  LockableConcept &operator=(const LockableConcept &) = delete;

  void lock() override { mutex_->lock(); }
  bool try_lock() override { return mutex_->try_lock(); }
  void unlock() override { mutex_->unlock(); }

private:
  Mutex *mutex_;
};

// A recursive mutex behind ILockableConcept. Classes derive from it to be their own lock
// (the holding thread may lock again and must unlock as often), or hold one as a member
// where a separate lock is wanted, such as a firing mutex. It must not be held when it is
// destroyed.
class LockableConceptMutex : public LockableConcept<boost::recursive_mutex> {
public:
  // The base only keeps the address; the mutex is constructed before any use.
  LockableConceptMutex() : LockableConcept<boost::recursive_mutex>(&mutex_) {}

private:
  boost::recursive_mutex mutex_;
};

} // namespace TarvoFramework
} // namespace Brinewright
