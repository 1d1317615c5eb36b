#include "TarvoFramework/concurrency/BackgroundThread.h"

namespace Brinewright {
namespace TarvoFramework {

BackgroundThread::BackgroundThread() : shutdownSemaphore_(0, false) {}

BackgroundThread::~BackgroundThread() {
  Shutdown();
}

// The firing mutex first: slots run holding it and may call back into this object, so the
// object's lock is always taken second.
void BackgroundThread::Initialize() {
  Lock firing(firingMutex_);
  Lock lock(*this);
  if (initialized_)
    return;
  thread_.reset(new boost::thread([this] { ThreadFunction(); }));
  initialized_ = true;
}

bool BackgroundThread::Initialized() {
  Lock lock(*this);
  return initialized_;
}

// Only looks at the count, so a slot may ask without taking any lock.
bool BackgroundThread::ShutdownQueued() {
  return shutdownSemaphore_.GetCount() > 0;
}

void BackgroundThread::Shutdown() {
  Lock lock(*this);
  if (!initialized_)
    return;
  initialized_ = false;
  boost::shared_ptr<boost::thread> thread;
  thread.swap(thread_);
  lock.unlock();
  shutdownSemaphore_.Post();
  thread->join();
}

SignalConnection BackgroundThread::SubscribeCallback(const CallbackSignal::slot_type &slot) {
  return GenericSubscribe(callbackSignal_, slot);
}

LockableConceptMutex &BackgroundThread::FiringMutex() {
  return firingMutex_;
}

void BackgroundThread::ThreadFunction() {
  while (!ShutdownQueued()) {
    Lock firing(firingMutex_);
    boost::optional<bool> goOn = callbackSignal_(*this);
    firing.unlock();
    if (!goOn || !*goOn)
      break;
  }
  shutdownSemaphore_.Wait();
  shutdownSemaphore_.Post();
}

} // namespace TarvoFramework
} // namespace Brinewright
