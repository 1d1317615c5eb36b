/*
 * Runs a queue worker and a background thread from the outside and checks what reaches their
 * slots. A test subscribes slots, starts the object with Initialize, feeds integers to a worker
 * from the test thread, and reads back what the slots recorded on the other thread. Because that
 * happens asynchronously, results are polled with WaitUntil, or read directly once Shutdown, a
 * join or a destructor has returned. Semaphores hold the worker's thread at a known point where a
 * test needs a particular queue state. Returned connections must stay in scope, since dropping one
 * ends its subscription.
 */
#include "TarvoFramework/concurrency/QueueWorker.h"
#include "TarvoFramework/concurrency/BackgroundThread.h"

#include "TarvoFramework/values/RunTimeTypeName.h"
#include "TarvoTesting/Wait.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::WaitUntil;
using std::chrono::milliseconds;

namespace {

// Collects what a worker's signals deliver, in order.
class Log {
public:
  void Add(const std::string &entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
  }
  // Returns a copy, so a test can compare the entries without holding the lock while the worker's
  // thread may still be adding.
  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  // Relies on Entries for the locking. Taking mutex_ here as well would deadlock, because
  // std::mutex is not recursive.
  std::size_t Size() { return Entries().size(); }

private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

using IntWorker = QueueWorker<int>;

TEST(QueueWorkerTest, DeliversItemsInOrderOnTheWorkerThread) {
  IntWorker worker(0);
  Log log;
  std::thread::id slotThread;
  auto connection = worker.SubscribeWorkItemProcessed([&](IntWorker &, const int &item) {
    // A plain variable is enough: the write comes before log.Add, and the test reads it only after
    // seeing the full count through the same mutex.
    slotThread = std::this_thread::get_id();
    log.Add(std::to_string(item));
  });
  worker.Initialize();
  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    EXPECT_TRUE(worker.EnqueueWorkItem(i, true));
    expected.push_back(std::to_string(i));
  }
  // Stops the test when the items do not all arrive, since the comparisons below would then read a
  // log that is still changing.
  ASSERT_TRUE(WaitUntil([&] { return log.Size() == expected.size(); }));
  EXPECT_EQ(expected, log.Entries());
  EXPECT_NE(std::this_thread::get_id(), slotThread);
}

// A slot that holds the worker thread in its first item until the test lets it go.
struct BlockingSlot {
  Semaphore started{0, false};
  Semaphore release{0, false};
  Log log;
  void operator()(IntWorker &, const int &item) {
    // Only item 0 blocks, so a test has to enqueue it first and wait for started. Later items go
    // straight to the log.
    if (item == 0) {
      started.Post();
      release.Wait();
    }
    // Item 0 is logged after the release, so the log stays empty while the thread is held.
    log.Add(std::to_string(item));
  }
};

// Holds its thread before the first read, outside any firing, until the test opens it.
class GatedWorker : public IntWorker {
public:
  GatedWorker() : IntWorker(0) {}
  // The thread calls the override below and uses this class's members, so it has to be stopped
  // here, before they are destroyed and the base destructor runs.
  ~GatedWorker() override { Shutdown(); }
  Semaphore waiting{0, false};
  Semaphore open{0, false};

protected:
  int DetermineReadTimeout() override {
    // exchange lets just the first call through to the gate; every later call returns at once, so
    // one Post on open is enough.
    if (gated_.exchange(false)) {
      waiting.Post();
      open.Wait();
    }
    return -1;
  }

private:
  std::atomic<bool> gated_{true};
};

TEST(QueueWorkerTest, ItemsQueuedBeforeShutdownAreDeliveredAfterTheWarning) {
  GatedWorker worker;
  Log log;
  auto items = worker.SubscribeWorkItemProcessed(
      [&](IntWorker &, const int &item) { log.Add(std::to_string(item)); });
  auto warning = worker.SubscribeShutdownWarning([&](QueueWorkerBase &) { log.Add("warning"); });
  worker.Initialize();
  // From here on the thread stands at the gate, so the five items below stay queued until open is
  // posted.
  worker.waiting.Wait();
  for (int i = 0; i < 5; ++i)
    worker.EnqueueWorkItem(i, true);

  // Shutdown needs a thread of its own: it waits for the worker's thread, which stays at the gate
  // until this thread posts open further down.
  std::thread stopper([&] { worker.Shutdown(); });
  // With the gate closed no item can be delivered, so the single entry must be the warning, and
  // the next two checks run while the shutdown is still under way.
  EXPECT_TRUE(WaitUntil([&] { return log.Size() == 1; }));
  EXPECT_TRUE(worker.IsShutdown());
  // With false as second argument the refusal comes back as a return value instead of an
  // exception. Item 5 is also missing from the final log.
  EXPECT_FALSE(worker.EnqueueWorkItem(5, false));
  worker.open.Post();
  stopper.join();
  // Compared without polling: once Shutdown has returned, the queued items must already have been
  // delivered.
  EXPECT_EQ((std::vector<std::string>{"warning", "0", "1", "2", "3", "4"}), log.Entries());
}

TEST(QueueWorkerTest, BoundedWorkerBlocksTheEnqueuerPastItsCapacity) {
  IntWorker worker(2);
  BlockingSlot slot;
  // std::ref keeps the subscription on this very object. Its semaphores and mutex cannot be
  // copied, and the test has to signal the same ones the slot waits on.
  auto items = worker.SubscribeWorkItemProcessed(std::ref(slot));
  worker.Initialize();
  worker.EnqueueWorkItem(0, true);
  slot.started.Wait(); // the thread holds item 0; the queue is empty
  // Capacity 2 counts waiting items only: item 0 has left the queue, 1 and 2 fill it, and 3 has to
  // wait for room.
  worker.EnqueueWorkItem(1, true);
  worker.EnqueueWorkItem(2, true);
  EXPECT_TRUE(worker.IsFull());
  std::atomic<bool> enqueued{false};
  std::thread enqueuer([&] {
    worker.EnqueueWorkItem(3, true);
    enqueued = true;
  });
  // A wait that is expected to run out: the flag must still be unset after 100 ms, which shows the
  // enqueuer is blocked.
  EXPECT_FALSE(WaitUntil([&] { return enqueued.load(); }, milliseconds(100)));
  // Lets item 0 finish; the thread then takes item 1, which frees the place that item 3 is waiting
  // for.
  slot.release.Post();
  EXPECT_TRUE(WaitUntil([&] { return enqueued.load(); }));
  enqueuer.join();
  ASSERT_TRUE(WaitUntil([&] { return slot.log.Size() == 4; }));
  EXPECT_EQ((std::vector<std::string>{"0", "1", "2", "3"}), slot.log.Entries());
}

TEST(QueueWorkerTest, UnboundedWorkerNeverBlocksTheEnqueuer) {
  IntWorker worker(0);
  BlockingSlot slot;
  auto items = worker.SubscribeWorkItemProcessed(std::ref(slot));
  worker.Initialize();
  worker.EnqueueWorkItem(0, true);
  slot.started.Wait();
  for (int i = 1; i <= 1000; ++i)
    EXPECT_TRUE(worker.EnqueueWorkItem(i, true));
  // Item 0 is already with the thread and no longer counted, so 1000 are queued here, while 1001
  // end up in the log.
  EXPECT_EQ(1000u, worker.CountEnqueued());
  slot.release.Post();
  ASSERT_TRUE(WaitUntil([&] { return slot.log.Size() == 1001; }));
}

std::string Name(QueueWorkerBase &worker) {
  // typeid is applied to the object, not to a type name, so for a polymorphic class it yields the
  // class of the worker passed in.
  return Brinewright::TarvoFramework::RunTimeTypeName(typeid(worker));
}

TEST(QueueWorkerTest, StateErrorsNameTheWorkerClass) {
  IntWorker worker(0);
  // Before Initialize an item is refused, not stored for later, as the count of 0 shows. The same
  // call with true throws.
  EXPECT_FALSE(worker.EnqueueWorkItem(1, false));
  EXPECT_EQ(0u, worker.CountEnqueued());
  try {
    worker.EnqueueWorkItem(1, true);
    FAIL() << "no exception";
  } catch (const QueueWorkerBase::NotInitialized &e) {
    EXPECT_EQ(Name(worker) + " instance has not been initialized", e.what());
  }

  worker.Initialize();
  EXPECT_TRUE(worker.IsInitialized());
  try {
    worker.Initialize();
    FAIL() << "no exception";
  } catch (const QueueWorkerBase::AlreadyInitialized &e) {
    EXPECT_EQ(Name(worker) + " instance is already initialized", e.what());
  }

  worker.Shutdown();
  worker.Shutdown(); // a second shutdown does nothing
  // A worker serves for one run: after a shutdown it still counts as initialized and cannot be
  // started again.
  EXPECT_THROW(worker.Initialize(), QueueWorkerBase::AlreadyInitialized);
  try {
    worker.EnqueueWorkItem(1, true);
    FAIL() << "no exception";
  } catch (const QueueWorkerBase::ShutdownRequested &e) {
    EXPECT_EQ(Name(worker) + " instance has been shut down", e.what());
  }
}

// A worker that waits at most 50 ms for work.
class PollingWorker : public IntWorker {
public:
  PollingWorker() : IntWorker(0) {}
  // Stops the thread while the override below still exists, as in GatedWorker.
  ~PollingWorker() override { Shutdown(); }

protected:
  int DetermineReadTimeout() override { return 50; }
};

TEST(QueueWorkerTest, ReadTimeoutFiresWhileNoWorkArrives) {
  PollingWorker worker;
  std::atomic<int> timeouts{0};
  auto connection = worker.SubscribeReadTimeout([&](QueueWorkerBase &) { ++timeouts; });
  worker.Initialize();
  // Asking for three firings shows that the signal repeats for as long as the queue stays empty.
  EXPECT_TRUE(WaitUntil([&] { return timeouts >= 3; }));
}

TEST(QueueWorkerTest, DroppingTheSubscriptionStopsDeliveries) {
  IntWorker worker(0);
  std::atomic<int> first{0}, second{0};
  auto a = worker.SubscribeWorkItemProcessed([&](IntWorker &, const int &) { ++first; });
  auto b = worker.SubscribeWorkItemProcessed([&](IntWorker &, const int &) { ++second; });
  worker.Initialize();
  worker.EnqueueWorkItem(1, true);
  // b was subscribed after a, so its count is taken to mean that a's slot has had item 1 too, and
  // a can be dropped.
  ASSERT_TRUE(WaitUntil([&] { return second == 1; }));
  a.reset();
  worker.EnqueueWorkItem(2, true);
  // Item 2 has now demonstrably been delivered, which gives the unchanged count of first its
  // meaning.
  ASSERT_TRUE(WaitUntil([&] { return second == 2; }));
  EXPECT_EQ(1, first);
}

TEST(QueueWorkerTest, DestroyingARunningWorkerDeliversWhatWasQueued) {
  std::atomic<int> delivered{0};
  // Declared outside the block so that it outlives the worker. Inside, after the worker, it would
  // be dropped first, and items still queued at that moment would miss the slot.
  SignalConnection connection;
  {
    IntWorker worker(0);
    connection = worker.SubscribeWorkItemProcessed([&](IntWorker &, const int &) { ++delivered; });
    worker.Initialize();
    for (int i = 0; i < 50; ++i)
      worker.EnqueueWorkItem(i, true);
  }
  // No polling here: the destructor may return only after all 50 items have reached the slot.
  EXPECT_EQ(50, delivered);
}

// A delay no test waits out: only the due count or the shutdown can end a gathering.
const unsigned hourMs = 3600 * 1000;

TEST(QueueWorkerTest, GatheredItemsComeWhenDueAndAtShutdownInOrder) {
  IntWorker worker(0);
  Log log;
  auto connection = worker.SubscribeWorkItemProcessed(
      [&](IntWorker &, const int &item) { log.Add(std::to_string(item)); });
  // The delay is an hour and three items are due together, so items 1 to 3 can arrive in time only
  // because the count was reached.
  worker.GatherItems(hourMs, 3);
  worker.Initialize();
  for (int i = 1; i <= 3; ++i)
    worker.EnqueueWorkItem(i, true);
  ASSERT_TRUE(WaitUntil([&] { return log.Size() == 3; }));
  // Fewer than due, while the stream flows: the shutdown writes them.
  worker.EnqueueWorkItem(4, true);
  worker.EnqueueWorkItem(5, true);
  // Items 4 and 5 are one short of the due count, so the shutdown has to deliver them before it
  // returns.
  worker.Shutdown();
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "5"}), log.Entries());
}

TEST(QueueWorkerTest, AGatheredItemComesWithinTheDelay) {
  IntWorker worker(0);
  Log log;
  auto connection = worker.SubscribeWorkItemProcessed(
      [&](IntWorker &, const int &item) { log.Add(std::to_string(item)); });
  // The reverse of the test above: five items never reach a count of 1000, so only the 20 ms delay
  // can release them.
  worker.GatherItems(20, 1000);
  worker.Initialize();
  // One at a time: each after a delay that had items, or after the thread slept idle.
  for (std::size_t i = 1; i <= 5; ++i) {
    worker.EnqueueWorkItem(static_cast<int>(i), true);
    ASSERT_TRUE(WaitUntil([&] { return log.Size() == i; })) << i;
  }
}

TEST(BackgroundThreadTest, SlotReturningFalseIsCalledOnce) {
  BackgroundThread thread;
  std::atomic<int> calls{0};
  auto connection = thread.SubscribeCallback([&](BackgroundThread &) {
    ++calls;
    return false;
  });
  thread.Initialize();
  EXPECT_TRUE(thread.Initialized());
  EXPECT_TRUE(WaitUntil([&] { return calls == 1; }));
  EXPECT_FALSE(WaitUntil([&] { return calls > 1; }, milliseconds(50)));
  // The calls ended because the slot returned false, which does not count as a requested shutdown.
  EXPECT_FALSE(thread.ShutdownQueued());
  thread.Shutdown();
  EXPECT_FALSE(thread.Initialized());
  EXPECT_EQ(1, calls);
}

TEST(BackgroundThreadTest, ShutdownEndsTheCallsOfASlotThatGoesOn) {
  BackgroundThread thread;
  std::atomic<int> calls{0};
  auto connection = thread.SubscribeCallback([&](BackgroundThread &self) {
    ++calls;
    // Returning true asks for another call, so the slot goes on until it sees the shutdown queued.
    return !self.ShutdownQueued();
  });
  thread.Initialize();
  ASSERT_TRUE(WaitUntil([&] { return calls > 10; }));
  thread.Shutdown();
  // This snapshot is meaningful only because Shutdown has already ended the calls; the second
  // Shutdown must not start any more.
  int after = calls;
  thread.Shutdown(); // not running: nothing
  EXPECT_EQ(after, calls);
}

TEST(BackgroundThreadTest, DestroyingARunningThreadStopsIt) {
  std::atomic<int> calls{0};
  {
    BackgroundThread thread;
    auto connection = thread.SubscribeCallback([&](BackgroundThread &) {
      ++calls;
      std::this_thread::sleep_for(milliseconds(1)); // paces itself
      return true;
    });
    thread.Initialize();
    ASSERT_TRUE(WaitUntil([&] { return calls > 0; }));
  }
  // There is no value to compare. Getting here shows that the destructor returned although the
  // slot never asked to stop.
  SUCCEED();
}

} // namespace
