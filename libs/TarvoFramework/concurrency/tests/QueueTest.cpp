/*
 * Tests the plain, thread-safe and waitable queues: first what they share, through typed tests run
 * once per queue type, then the refusals of the two that do not wait, then the blocking, timed and
 * stoppable operations of the waitable one. The timing tests pair a long time-out with a much
 * shorter upper bound, so that a wait which ends by its time-out instead of by its event fails. A
 * stress run at the end checks that no element is lost or doubled between competing threads.
 */
#include "TarvoFramework/concurrency/WaitableThreadSafeQueue.h"

#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/RunTimeTypeName.h"
#include "TarvoTesting/Wait.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::ThreadWakeUps;
using Brinewright::Testing::WaitUntil;
using Clock = std::chrono::steady_clock;

namespace {

// Cuts to whole milliseconds, so 199.9 ms counts as 199; the lower bounds in the tests are
// therefore one below the time-out.
long QueueMsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The operations that never wait behave alike in all three queues.
template <class Q> class AnyQueueTest : public ::testing::Test {};
using QueueTypes = ::testing::Types<Queue<int>, ThreadSafeQueue<int>, WaitableThreadSafeQueue<int>>;
TYPED_TEST_SUITE(AnyQueueTest, QueueTypes);

// Capacity 0 is the edge case: such a queue is full while still empty, and WriteExpand is the way
// to get an element in.
TYPED_TEST(AnyQueueTest, WriteExpandAppendsAndTheCapacityFollows) {
  for (unsigned capacity : {0u, 2u}) {
    TypeParam queue(capacity);
    EXPECT_EQ(capacity == 0, queue.IsFull()) << capacity;
    for (unsigned i = 0; i < capacity; ++i)
      queue.WriteExpand(static_cast<int>(i));
    EXPECT_TRUE(queue.IsFull()) << capacity;
    queue.WriteExpand(99);
    EXPECT_EQ(capacity + 1, queue.Size()) << capacity;
    // The capacity becomes the new size: a full queue of 2 takes 99 as its third element and then
    // has capacity 3.
    EXPECT_EQ(capacity + 1, queue.GetCapacity()) << capacity;
    EXPECT_EQ(0u, queue.SpaceAvailable()) << capacity;
  }
  TypeParam roomy(10);
  roomy.WriteExpand(1);
  roomy.WriteExpand(2);
  roomy.WriteExpand(3);
  // It follows downwards too: the unused room of the 10 is gone after the writes.
  EXPECT_EQ(3u, roomy.GetCapacity());
  EXPECT_EQ(1, roomy.Peek());
}

TYPED_TEST(AnyQueueTest, SetCapacityBelowTheSizeKeepsEveryElement) {
  for (unsigned capacity : {0u, 2u}) {
    TypeParam queue(capacity);
    for (int i = 0; i < 3; ++i)
      queue.WriteExpand(i);
    queue.SetCapacity(1);
    EXPECT_EQ(3u, queue.Size()) << capacity;
    EXPECT_TRUE(queue.IsFull()) << capacity;
    // The size of 3 exceeds the capacity of 1 here; the space must read as 0 and not as a wrapped
    // unsigned difference.
    EXPECT_EQ(0u, queue.SpaceAvailable()) << capacity;
    int out = -1;
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(queue.ReadTest(out)) << capacity;
      EXPECT_EQ(i, out) << capacity;
    }
    // Only now, with all three elements read, does the capacity of 1 show as room.
    EXPECT_EQ(1u, queue.SpaceAvailable()) << capacity;
    EXPECT_FALSE(queue.IsFull()) << capacity;
  }
}

// A queue may be built with capacity 0 but not set to it later, not even when it is 0 already.
TYPED_TEST(AnyQueueTest, SetCapacityZeroIsRefusedAndTheCapacityStays) {
  for (unsigned capacity : {0u, 2u}) {
    TypeParam queue(capacity);
    try {
      queue.SetCapacity(0);
      FAIL() << "no exception";
    } catch (const std::invalid_argument &e) {
      // The message names the concrete queue type, so the expected text is built for each type
      // under test.
      EXPECT_EQ(std::string("Cannot set the capacity of a ") +
                    Brinewright::TarvoFramework::RunTimeTypeName(typeid(queue)) +
                    " to a value (0) less than 1",
                e.what());
    }
    EXPECT_EQ(capacity, queue.GetCapacity());
  }
}

TYPED_TEST(AnyQueueTest, EmptyQueuesRefuseToPeekAndReadTestLeavesItsArgument) {
  TypeParam queue(2);
  int out = 42;
  EXPECT_FALSE(queue.ReadTest(out));
  EXPECT_EQ(42, out);
  try {
    queue.Peek();
    FAIL() << "no exception";
  } catch (const QueueBase::QueueEmpty &e) {
    EXPECT_STREQ("Queue was empty on call to Peek()", e.what());
  }
  // Clear is given an element to drop, as the queue was empty up to here.
  queue.WriteExpand(7);
  queue.Clear();
  EXPECT_TRUE(queue.IsEmpty());
}

// Only the plain and thread-safe queues refuse writes instead of waiting.
template <class Q> class NonWaitingQueueTest : public ::testing::Test {};
using NonWaitingTypes = ::testing::Types<Queue<int>, ThreadSafeQueue<int>>;
TYPED_TEST_SUITE(NonWaitingQueueTest, NonWaitingTypes);

// With capacity 0 the filling and reading loops do nothing, and the same queue refuses both writes
// and reads.
TYPED_TEST(NonWaitingQueueTest, FullQueueRefusesWritesAndEmptyQueueRefusesReads) {
  for (unsigned capacity : {0u, 2u}) {
    TypeParam queue(capacity);
    for (unsigned i = 0; i < capacity; ++i)
      EXPECT_TRUE(queue.Write(static_cast<int>(i), true));
    EXPECT_FALSE(queue.Write(5, false)) << capacity;
    try {
      queue.Write(5, true);
      FAIL() << "no exception";
    } catch (const QueueBase::QueueFull &e) {
      EXPECT_STREQ("Queue was full on call to Write()", e.what());
    }
    // Neither the refusal by result nor the one by exception may have added the 5.
    EXPECT_EQ(capacity, queue.Size());
    for (unsigned i = 0; i < capacity; ++i)
      EXPECT_EQ(static_cast<int>(i), queue.Read());
    try {
      queue.Read();
      FAIL() << "no exception";
    } catch (const QueueBase::QueueEmpty &e) {
      EXPECT_STREQ("Queue was empty on call to Read()", e.what());
    }
  }
}

TEST(WaitableQueueTest, ReadTimesOutAfterItsTime) {
  WaitableThreadSafeQueue<int> queue(2);
  auto start = Clock::now();
  try {
    queue.Read(200);
    FAIL() << "no exception";
  } catch (const QueueBase::ReadTimeout &e) {
    EXPECT_STREQ("Timeout in AwaitReadable()", e.what());
  }
  EXPECT_GE(QueueMsSince(start), 199);
  EXPECT_LT(QueueMsSince(start), 1000);
}

TEST(WaitableQueueTest, ReadReturnsAtOnceWhenAnotherThreadWrites) {
  WaitableThreadSafeQueue<int> queue(2);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    queue.Write(17, true);
  });
  auto start = Clock::now();
  // The 5 s limit is far above the 2 s bound below, so passing means that the write ended the
  // wait. Should the write come first, the read finds the element at once.
  EXPECT_EQ(17, queue.Read(5000));
  EXPECT_LT(QueueMsSince(start), 2000);
  writer.join();
}

// A read through the stop sleeps until an element, its time or the stop: the stop ends a read
// with an hour to go at once, and the reader did not wake meanwhile to look at it.
TEST(WaitableQueueTest, AReadThroughTheStopIsWokenByTheStop) {
  WaitableThreadSafeQueue<int> queue(2);
  StopWait stop;
  std::atomic<bool> waiting{false};
  // Stays at -1 until the read has returned, which the check for at least 0 relies on.
  std::atomic<long> woken{-1};
  int out = 3;
  auto read = std::async(std::launch::async, [&] {
    const long before = ThreadWakeUps();
    // Set just before the read, so it shows only that the thread has got this far; the sleep below
    // gives it time to settle into its wait.
    waiting = true;
    const bool took = queue.ReadTest(out, stop, StopWait::Until(std::chrono::hours(1)));
    woken = ThreadWakeUps() - before;
    return took;
  });
  ASSERT_TRUE(WaitUntil([&] { return waiting.load(); }));
  // Long enough for a read that looks at the stop on a timer to wake several times.
  StopWait().SleepFor(std::chrono::milliseconds(600));
  const auto begun = Clock::now();
  stop.Begin(StopWait::Until(std::chrono::seconds(8)));
  ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The read had an hour to go, so ending within seconds can only be the work of the stop.
  EXPECT_LT(Clock::now() - begun, std::chrono::seconds(3));
  EXPECT_FALSE(read.get());
  // The reader's thread has delivered its result, so this access to out does not race with it. A
  // read that takes nothing leaves out as it was.
  EXPECT_EQ(3, out);
  EXPECT_GE(woken.load(), 0);
  // A few wake-ups are allowed for taking the lock and for the stop itself.
  EXPECT_LE(woken.load(), 3);
  // The stop's own wake-up left no count behind: an element still arrives, and is read
  // even now that the stop has begun; an empty queue answers at once.
  queue.WriteExpand(5);
  EXPECT_TRUE(queue.ReadTest(out, stop, StopWait::Until(std::chrono::hours(1))));
  EXPECT_EQ(5, out);
  const auto again = Clock::now();
  EXPECT_FALSE(queue.ReadTest(out, stop, StopWait::Until(std::chrono::hours(1))));
  EXPECT_LT(Clock::now() - again, std::chrono::seconds(3));
}

// Before the stop, the read ends with an element another thread writes, or at its time.
TEST(WaitableQueueTest, AReadThroughTheStopTakesAnElementOrEndsAtItsTime) {
  WaitableThreadSafeQueue<int> queue(2);
  StopWait stop;
  int out = 0;
  const auto start = Clock::now();
  EXPECT_FALSE(queue.ReadTest(out, stop, StopWait::Until(std::chrono::milliseconds(200))));
  EXPECT_GE(QueueMsSince(start), 199);
  auto read = std::async(std::launch::async, [&] {
    return queue.ReadTest(out, stop, StopWait::Until(std::chrono::hours(1)));
  });
  // May run before or after the reader has begun to wait; the read must return 17 either way.
  queue.Write(17, true);
  ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(read.get());
  EXPECT_EQ(17, out);
}

TEST(WaitableQueueTest, ReadTestOfZeroDoesNotSleep) {
  WaitableThreadSafeQueue<int> queue(2);
  int out = 3;
  auto start = Clock::now();
  // The queue is tested before the time, so a time of 0 makes this a poll: an empty queue answers
  // false without sleeping, and a waiting element is still taken.
  EXPECT_FALSE(queue.ReadTest(out, 0));
  EXPECT_EQ(3, out);
  EXPECT_LT(QueueMsSince(start), 50);
  queue.WriteExpand(4);
  EXPECT_TRUE(queue.ReadTest(out, 0));
  EXPECT_EQ(4, out);
}

TEST(WaitableQueueTest, WriteToAFullQueueTimesOutAndLeavesItUnchanged) {
  for (unsigned capacity : {0u, 2u}) {
    WaitableThreadSafeQueue<int> queue(capacity);
    for (unsigned i = 0; i < capacity; ++i)
      EXPECT_TRUE(queue.Write(static_cast<int>(i), 0u, true));
    auto start = Clock::now();
    // At capacity 0 there is never space, so the write waits its full time just as on a filled
    // queue.
    EXPECT_FALSE(queue.Write(9, 100u, false)) << capacity;
    EXPECT_GE(QueueMsSince(start), 99) << capacity;
    EXPECT_EQ(capacity, queue.Size());
    try {
      queue.Write(9, 10u, true);
      FAIL() << "no exception";
    } catch (const QueueBase::WriteTimeout &e) {
      EXPECT_STREQ("Timeout in AwaitWriteable()", e.what());
    }
  }
}

TEST(WaitableQueueTest, WriterWaitsForSpace) {
  WaitableThreadSafeQueue<int> queue(1);
  queue.Write(1, true);
  std::atomic<bool> written{false};
  std::thread writer([&] {
    queue.Write(2, true);
    written = true;
  });
  // The writer must still be blocked after 100 ms. Its flag asks for an exception on a full queue,
  // but the waitable queue waits instead.
  EXPECT_FALSE(WaitUntil([&] { return written.load(); }, std::chrono::milliseconds(100)));
  // Frees the single place, which raises the write hint and wakes the writer.
  EXPECT_EQ(1, queue.Read());
  EXPECT_TRUE(WaitUntil([&] { return written.load(); }));
  writer.join();
  EXPECT_EQ(2, queue.Read());
}

TEST(WaitableQueueTest, OneWriteWakesExactlyOneOfTwoReaders) {
  WaitableThreadSafeQueue<int> queue(4);
  std::atomic<int> returned{0};
  auto reader = [&] {
    queue.Read();
    ++returned;
  };
  std::thread a(reader), b(reader);
  queue.WriteExpand(1);
  EXPECT_TRUE(WaitUntil([&] { return returned == 1; }));
  // A second reader that wakes, or arrives late, finds the queue empty, lowers the hint and sleeps
  // again, so the count stays at 1.
  EXPECT_FALSE(WaitUntil([&] { return returned == 2; }, std::chrono::milliseconds(100)));
  // Releases the other reader; without this element the joins would not return.
  queue.WriteExpand(2);
  a.join();
  b.join();
  EXPECT_EQ(2, returned);
}

TEST(WaitableQueueTest, AwaitWithTheCallersLockReturnsHoldingIt) {
  WaitableThreadSafeQueue<int> queue(2);
  queue.WriteExpand(5);
  WaitableThreadSafeQueue<int>::Lock lock(queue, boost::defer_lock);
  ASSERT_TRUE(queue.AwaitReadable(100, &lock, false));
  EXPECT_TRUE(lock.owns_lock());
  // The wait locks the caller's lock itself, and a boost::unique_lock that already owns its mutex
  // throws when locked again.
  lock.unlock();
  queue.Clear();
  EXPECT_FALSE(queue.AwaitReadable(0, &lock, false));
  EXPECT_FALSE(lock.owns_lock());
}

// Many waiters on a queue of one element: every hand-over races for the hint counts.
TEST(WaitableQueueTest, StressEveryItemArrivesExactlyOnce) {
  // With one place for eight threads, readers and writers both have to wait often.
  WaitableThreadSafeQueue<int> queue(1);
  constexpr int producers = 4, consumers = 4;
  const auto end = Clock::now() + std::chrono::seconds(2);
  std::atomic<int> producing{producers};
  std::mutex resultMutex;
  std::vector<int> received;
  std::vector<std::string> failures;
  std::vector<int> produced(producers, 0);

  // An exception that left a thread function would end the whole program, so its text is kept and
  // checked after the joins.
  auto fail = [&](const std::exception &e) {
    std::lock_guard<std::mutex> lock(resultMutex);
    failures.push_back(e.what());
  };
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&, p] {
      try {
        for (int n = 0; Clock::now() < end; ++n) {
          // Unique over all producers: the third item (n = 2) of producer 3 is 2 * 4 + 3 = 11.
          int item = n * producers + p;
          // Odd items wait without limit; even ones use short timed writes repeated until one
          // succeeds, so both paths compete for the same hint.
          if (n % 2)
            queue.Write(item, true);
          else
            while (!queue.Write(item, 5u, false)) {
            }
          // Each producer writes its own slot, and the slots are read only after the joins, so
          // they need no lock.
          produced[p] = n + 1;
        }
      } catch (const std::exception &e) {
        fail(e);
      }
      // Runs after the last write and also after a failure; otherwise the consumers would wait for
      // this producer for ever.
      --producing;
    });
  }
  for (int c = 0; c < consumers; ++c) {
    threads.emplace_back([&, c] {
      try {
        std::vector<int> mine;
        int item;
        for (int n = 0;; ++n) {
          // One read in three polls without waiting, and c shifts the turn: consumer 0 polls at n
          // = 0, 3, 6 and consumer 1 at n = 2, 5, 8.
          bool got = (n + c) % 3 == 0 ? queue.ReadTest(item) : queue.ReadTest(item, 5);
          if (got)
            mine.push_back(item);
          else if (producing == 0 && queue.IsEmpty())
            break;
        }
        // Taken once per consumer, after its reads, so that collecting the results does not hold
        // the consumers apart during the race.
        std::lock_guard<std::mutex> lock(resultMutex);
        received.insert(received.end(), mine.begin(), mine.end());
      } catch (const std::exception &e) {
        fail(e);
      }
    });
  }
  for (auto &t : threads)
    t.join();

  // The message is evaluated only when the check fails, so front is not called on an empty vector.
  EXPECT_TRUE(failures.empty()) << failures.front();
  std::set<int> unique(received.begin(), received.end());
  EXPECT_EQ(unique.size(), received.size()) << "an item arrived twice";
  std::set<int> expected;
  for (int p = 0; p < producers; ++p)
    for (int n = 0; n < produced[p]; ++n)
      expected.insert(n * producers + p);
  // Comparing whole sets catches lost items as well as items that nobody wrote.
  EXPECT_EQ(expected, unique);
  // Guards against a run that passes because hardly anything went through the queue.
  EXPECT_GT(received.size(), 1000u);
}

} // namespace
