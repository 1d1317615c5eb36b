#pragma once

#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/ThreadSafeQueue.h"

#include <chrono>

namespace Brinewright {
namespace TarvoFramework {

class WaitableThreadSafeQueueTools {
public:
  // Takes the semaphore within what is left of timeoutMs counted from startUptime
  // (GetSystemUpTimeSeconds); false once the time is used up.
  static bool AwaitSem(float startUptime, unsigned timeoutMs, Semaphore &semaphore);
  // The same counted from a monotonic start, which the queues use: it neither follows
  // wall-clock steps nor loses precision as the uptime grows.
  static bool AwaitSem(std::chrono::steady_clock::time_point start, unsigned timeoutMs,
                       Semaphore &semaphore);
  // Brings a sleep hint to count (0 or 1). A waiter may take the count between our reading
  // and our taking it; then the hint is already down and that is no failure.
  static void SetHint(Semaphore &semaphore, int count);
};

// ThreadSafeQueue<T> with blocking reads and writes, optionally with a time-out. Two
// semaphores are the sleep hints: readable has count 1 while the queue holds an element,
// writeable while it has space; every change of the queue sets them again, and every waiter
// checks the queue itself again under its lock after waking.
//
// The lock argument of the Await operations is a boost::unique_lock on the queue that the
// caller has not locked, or null. A successful wait returns with that lock held, so that
// the caller's read or write follows before any other thread can change the queue; after a
// time-out it is not held. With null the answer is only a snapshot.
template <class T> class WaitableThreadSafeQueue : public ThreadSafeQueue<T> {
public:
  using Lock = boost::unique_lock<ILockableConcept>;

  explicit WaitableThreadSafeQueue(unsigned capacity)
      : ThreadSafeQueue<T>(capacity), readable_(1, false), writeable_(1, false) {
    UpdateReadWriteStatus();
  }

  void UpdateReadStatus() const {
    Lock lock(this->Mutex());
    WaitableThreadSafeQueueTools::SetHint(readable_, Queue<T>::IsEmpty() ? 0 : 1);
  }
  void UpdateWriteStatus() const {
    Lock lock(this->Mutex());
    WaitableThreadSafeQueueTools::SetHint(writeable_, Queue<T>::SpaceAvailable() != 0 ? 1 : 0);
  }
  void UpdateReadWriteStatus() const {
    Lock lock(this->Mutex());
    UpdateReadStatus();
    UpdateWriteStatus();
  }

  void SetCapacity(unsigned capacity) override {
    Lock lock(this->Mutex());
    Queue<T>::SetCapacity(capacity);
    UpdateWriteStatus();
  }
  void Clear() override {
    Lock lock(this->Mutex());
    Queue<T>::Clear();
    UpdateReadWriteStatus();
  }
  // Never waits.
  void WriteExpand(const T &item) override {
    Lock lock(this->Mutex());
    Queue<T>::WriteExpand(item);
    UpdateReadWriteStatus();
  }
  // Never waits.
  bool ReadTest(T &out) override {
    Lock lock(this->Mutex());
    bool read = Queue<T>::ReadTest(out);
    UpdateReadWriteStatus();
    return read;
  }

  // Waits without limit for an element.
  T Read() override {
    Lock lock(this->Mutex(), boost::defer_lock);
    AwaitReadable(&lock);
    return TakeOldest();
  }
  // ReadTimeout when nothing arrives within the time.
  T Read(unsigned milliseconds) {
    Lock lock(this->Mutex(), boost::defer_lock);
    AwaitReadable(milliseconds, &lock, true);
    return TakeOldest();
  }
  // False when nothing arrives within the time.
  bool ReadTest(T &out, unsigned milliseconds) {
    Lock lock(this->Mutex(), boost::defer_lock);
    if (!AwaitReadable(milliseconds, &lock, false))
      return false;
    Queue<T>::ReadTest(out);
    UpdateReadWriteStatus();
    return true;
  }

  // False when nothing arrives by until or the stop begins first: the stop wakes the wait
  // (StopWait::Acquire), so a reader with a long bound sleeps until an element, its time or
  // the stop, and an element already there is taken even once the stop has begun. Stop is
  // the program's StopWait, whose area stands on this one: a parameter, so that the queue
  // need not include it.
  template <class Stop>
  bool ReadTest(T &out, const Stop &stop, typename Stop::Clock::time_point until) {
    Lock lock(this->Mutex(), boost::defer_lock);
    for (;;) {
      lock.lock();
      if (HasItem()) {
        Queue<T>::ReadTest(out);
        UpdateReadWriteStatus();
        return true;
      }
      WaitableThreadSafeQueueTools::SetHint(readable_, 0);
      lock.unlock();
      if (!stop.Acquire(readable_, until))
        return false;
    }
  }

  // Waits without limit for space; the flag has no effect, as there is space once the wait
  // ends.
  bool Write(const T &item, bool /*throwIfFull*/) override {
    Lock lock(this->Mutex(), boost::defer_lock);
    AwaitWriteable(&lock);
    Append(item);
    return true;
  }
  // False (or WriteTimeout) when no space comes within the time.
  bool Write(const T &item, unsigned milliseconds, bool throwOnTimeout) {
    Lock lock(this->Mutex(), boost::defer_lock);
    if (!AwaitWriteable(milliseconds, &lock, throwOnTimeout))
      return false;
    Append(item);
    return true;
  }

  bool AwaitReadable(Lock *lock) {
    return Await(lock, readable_, &WaitableThreadSafeQueue::HasItem);
  }
  bool AwaitReadable(unsigned milliseconds, Lock *lock, bool throwOnTimeout) {
    if (Await(lock, readable_, &WaitableThreadSafeQueue::HasItem, &milliseconds))
      return true;
    if (throwOnTimeout)
      throw QueueBase::ReadTimeout(QueueBase::timeoutOnAwaitReadableText);
    return false;
  }
  bool AwaitWriteable(Lock *lock) {
    return Await(lock, writeable_, &WaitableThreadSafeQueue::HasSpace);
  }
  bool AwaitWriteable(unsigned milliseconds, Lock *lock, bool throwOnTimeout) {
    if (Await(lock, writeable_, &WaitableThreadSafeQueue::HasSpace, &milliseconds))
      return true;
    if (throwOnTimeout)
      throw QueueBase::WriteTimeout(QueueBase::timeoutOnAwaitWriteableText);
    return false;
  }

private:
  bool HasItem() const { return !Queue<T>::IsEmpty(); }
  bool HasSpace() const { return Queue<T>::SpaceAvailable() != 0; }

  // Called with the queue locked and not empty.
  T TakeOldest() {
    T item = Queue<T>::Read();
    UpdateReadWriteStatus();
    return item;
  }

  // Called with the queue locked and not full.
  void Append(const T &item) {
    Queue<T>::Write(item, true);
    UpdateReadWriteStatus();
  }

  // Waits until ready holds, sleeping on the hint outside the lock. The time-out, when
  // given, counts from the first call: a waiter that wakes and loses the element to
  // another thread waits only for what is left.
  bool Await(Lock *callerLock, Semaphore &hint, bool (WaitableThreadSafeQueue::*ready)() const,
             const unsigned *timeoutMs = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    Lock ownLock(this->Mutex(), boost::defer_lock);
    Lock &lock = callerLock ? *callerLock : ownLock;
    for (;;) {
      lock.lock();
      if ((this->*ready)()) {
        WaitableThreadSafeQueueTools::SetHint(hint, 1);
        return true;
      }
      WaitableThreadSafeQueueTools::SetHint(hint, 0);
      lock.unlock();
      if (!timeoutMs)
        hint.Wait();
      else if (!WaitableThreadSafeQueueTools::AwaitSem(start, *timeoutMs, hint))
        return false;
    }
  }

  mutable Semaphore readable_;
  mutable Semaphore writeable_;
};

} // namespace TarvoFramework
} // namespace Brinewright
