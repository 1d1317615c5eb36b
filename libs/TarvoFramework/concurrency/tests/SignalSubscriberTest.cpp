/*
 * Checks that a slot's subscription lives exactly as long as its connection handles, and that
 * Release can end it safely against a firing on another thread. The owner holds a recursive mutex
 * while it fires, and Release takes the same mutex.
 */
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/Semaphore.h"

#include "TarvoTesting/Wait.h"

#include <atomic>
#include <boost/signals2/signal.hpp>
#include <gtest/gtest.h>
#include <thread>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::WaitUntil;

namespace {

using IntSignal = boost::signals2::signal<void(int)>;

TEST(LockableConceptMutexTest, IsRecursiveAndExcludesOtherThreads) {
  LockableConceptMutex mutex;
  boost::unique_lock<ILockableConcept> outer(mutex);
  EXPECT_TRUE(mutex.try_lock());
  // Undoes only the inner try_lock; outer still holds the mutex when the other thread tries.
  mutex.unlock();
  bool otherGotIt = true;
  std::thread other([&] { otherGotIt = mutex.try_lock(); });
  other.join();
  EXPECT_FALSE(otherGotIt);
}

TEST(SignalSubscriberTest, SubscriptionLastsWhileACopyOfTheConnectionIsHeld) {
  IntSignal signal;
  SignalSubscriber<IntSignal> subscriber(signal);
  int sum = 0;
  SignalConnection connection = subscriber.Subscribe([&](int v) { sum += v; });
  SignalConnection copy = connection;
  signal(1);
  connection.reset();
  signal(2);
  copy.reset();
  signal(4);
  // 1 and 2 arrive while a handle is left, 4 arrives after the last one is gone: 1 + 2 = 3.
  EXPECT_EQ(3, sum);

  auto direct = GenericSubscribe(signal, [&](int v) { sum += 10 * v; });
  signal(1);
  // Only the new slot adds, 3 + 10 = 13; a surviving old one would make it 14.
  EXPECT_EQ(13, sum);
}

// The owner fires under its firing lock; Release takes that lock, so it waits for a
// delivery in progress and no later delivery reaches the released slot.
TEST(SignalSubscriberTest, ReleaseWaitsForADeliveryInProgress) {
  IntSignal signal;
  LockableConceptMutex firingLock;
  SignalSubscriber<IntSignal> subscriber(signal, firingLock);
  Semaphore inSlot(0, false), letGo(0, false);
  std::atomic<int> calls{0};
  SignalConnection connection = subscriber.Subscribe([&](int) {
    ++calls;
    inSlot.Post();
    letGo.Wait();
  });
  auto fire = [&] {
    boost::unique_lock<ILockableConcept> lock(firingLock);
    signal(1);
  };
  std::thread owner(fire);
  inSlot.Wait();

  std::atomic<bool> released{false};
  std::thread releaser([&] {
    subscriber.Release(connection);
    released = true;
  });
  // The owner is still inside the slot with firingLock held, so Release cannot return yet.
  EXPECT_FALSE(WaitUntil([&] { return released.load(); }, std::chrono::milliseconds(100)));
  // Has to come before the joins, as both threads depend on it.
  letGo.Post();
  owner.join();
  releaser.join();
  EXPECT_FALSE(connection);
  fire();
  EXPECT_EQ(1, calls);
}

} // namespace
