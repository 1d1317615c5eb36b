/*
 * Runs the life of a queue worker: one thread reads entries until it meets the shutdown entry,
 * while other threads start it, stop it and subscribe. Reading and writing the queue is left to
 * the derived class, which also delivers the work items. The object's own lock guards changes of
 * state, and the firing mutex keeps slots from running at the same time.
 */
#include "TarvoFramework/concurrency/QueueWorkerBase.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <typeinfo>

namespace Brinewright {
namespace TarvoFramework {

QueueWorkerBase::QueueWorkerBase() = default;

// The most derived worker has shut down by now (the queue of QueueWorker<T> is gone, so
// nothing could be written here); a thread still running would be a bug of a subclass.
QueueWorkerBase::~QueueWorkerBase() = default;

LockableConceptMutex &QueueWorkerBase::GetFiringMutex() {
  return firingMutex_;
}

void QueueWorkerBase::Initialize() {
  Lock lock(*this);
  CheckState(true, true);
  thread_.reset(new boost::thread([this] { BackgroundThreadFunc(); }));
  // Set last, so a thread that fails to start leaves the worker uninitialized. Nothing resets it,
  // so a worker cannot be started again after Shutdown.
  initialized_ = true;
}

bool QueueWorkerBase::IsInitialized() {
  return initialized_;
}

bool QueueWorkerBase::IsShutdown() {
  return shutDown_;
}

void QueueWorkerBase::Shutdown() {
  Lock lock(*this);
  _Shutdown(&lock);
}

void QueueWorkerBase::_Shutdown(Lock *callerLock) {
  if (!initialized_ || shutDown_)
    return;
  // Set under the caller's lock, which EnqueueWorkItem also takes for its check, so no item can
  // land behind the shutdown entry.
  shutDown_ = true;
  // A slot may need this lock, for example to enqueue; holding it through the join could block
  // both threads for good. The destructor of QueueWorker passes null.
  if (callerLock)
    callerLock->unlock();
  OnAnnounceShutdownWarning();
  // The entry queues behind the waiting items, so they are still delivered before the thread ends.
  WriteQueueEntry(QET_SHUTDOWN);
  thread_->join();
  thread_.reset();
}

SignalConnection QueueWorkerBase::SubscribeReadTimeout(const WorkerSignal::slot_type &slot) {
  return GenericSubscribe(readTimeoutSignal_, slot);
}

SignalConnection QueueWorkerBase::SubscribeShutdownWarning(const WorkerSignal::slot_type &slot) {
  return GenericSubscribe(shutdownWarningSignal_, slot);
}

SignalConnection QueueWorkerBase::SubscribeWakeup(const WorkerSignal::slot_type &slot) {
  return GenericSubscribe(wakeupSignal_, slot);
}

void QueueWorkerBase::BackgroundThreadFunc() {
  for (;;) {
    switch (ReadQueueEntry(DetermineReadTimeout())) {
    case QET_SHUTDOWN:
      return;
    case QET_READ_TIMEOUT:
      OnAnnounceTimeout();
      break;
    case QET_WAKEUP:
      OnAnnounceWakeup();
      break;
    case QET_WORK_ITEM:
      break; // ReadQueueEntry has delivered it
    }
  }
}

std::string QueueWorkerBase::TypeName() {
  return RunTimeTypeName(typeid(*this));
}

bool QueueWorkerBase::CheckState(bool forInitialize, bool throwOnError) {
  enum { Correct, IsShutDown, NotStarted, AlreadyStarted } state;
  // After a shutdown both flags are true. The order of the tests then makes Initialize report
  // AlreadyInitialized and other calls ShutdownRequested.
  if (forInitialize)
    state = initialized_ ? AlreadyStarted : shutDown_ ? IsShutDown : Correct;
  else
    state = shutDown_ ? IsShutDown : initialized_ ? Correct : NotStarted;
  if (state == Correct)
    return true;
  if (!throwOnError)
    return false;
  switch (state) {
  case IsShutDown:
    throw ShutdownRequested(TypeName() + " instance has been shut down");
  case NotStarted:
    throw NotInitialized(TypeName() + " instance has not been initialized");
  default:
    throw AlreadyInitialized(TypeName() + " instance is already initialized");
  }
}

int QueueWorkerBase::DetermineReadTimeout() {
  // Negative means wait without limit, so read timeouts occur only where a subclass returns 0 or
  // more.
  return -1;
}

void QueueWorkerBase::OnAnnounceShutdownWarning() {
  // This runs on the thread that shuts down, so it waits for a slot still running on the worker
  // thread.
  Lock lock(firingMutex_);
  shutdownWarningSignal_(*this);
}

void QueueWorkerBase::OnAnnounceTimeout() {
  Lock lock(firingMutex_);
  readTimeoutSignal_(*this);
}

void QueueWorkerBase::OnAnnounceWakeup() {
  Lock lock(firingMutex_);
  wakeupSignal_(*this);
}

} // namespace TarvoFramework
} // namespace Brinewright
