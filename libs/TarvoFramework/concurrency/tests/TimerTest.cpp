/*
 * Exercises timers together with the collection whose thread fires them. A test inserts a timer,
 * subscribes a slot and then watches from its own thread for the firings, measured on the steady
 * clock. The fixture keeps one collection and one firing record per test, while the later tests
 * use bare timers or collections of their own to check ordering, the computed wait and the end of
 * the thread. Quiet periods are checked by a WaitUntil that is expected to time out.
 */
#include "TarvoFramework/concurrency/TimerCollection.h"
#include "TarvoFramework/concurrency/TimerWithData.h"

#include "TarvoTesting/ThreadWatch.h"
#include "TarvoTesting/Wait.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::ThreadWatch;
using Brinewright::Testing::WaitUntil;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

namespace {

using Collection = TimerCollection<void *>;

// The cast cuts off fractions, so 99.9 ms reads as 99. Lower limits in these tests therefore lie a
// little under the nominal time, such as 99 for a count of 100.
long MsBetween(Clock::time_point from, Clock::time_point to) {
  return static_cast<long>(std::chrono::duration_cast<milliseconds>(to - from).count());
}

// Records when a timer fires.
struct Firings {
  // The slot adds times on the collection's thread while the test reads them on its own, so each
  // access takes this lock.
  std::mutex mutex;
  std::vector<Clock::time_point> times;
  void operator()(Timer &) {
    std::lock_guard<std::mutex> lock(mutex);
    times.push_back(Clock::now());
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return times.size();
  }
  // Returns a copy, because a reference into the vector could dangle once another firing makes it
  // grow. An index not yet reached throws std::out_of_range.
  Clock::time_point At(std::size_t i) {
    std::lock_guard<std::mutex> lock(mutex);
    return times.at(i);
  }
};

class TimerTest : public ::testing::Test {
protected:
  void SetUp() override { collection->Initialize(); }
  // Removes the timers while firings still exists, since their slots hold only a reference to it.
  void TearDown() override { collection->RemoveAll(); }

  // A timer made with start set is already running when the slot is connected, so its count must
  // be long enough to outlast the subscription. The slot goes in through std::ref so that the
  // shared record is filled and not a copy of it.
  boost::shared_ptr<Timer> Insert(unsigned count, bool retriggers, bool start) {
    auto timer = collection->InsertTimer(new Timer(count, retriggers, start, collection));
    connections.push_back(timer->SubscribeTimerExpired(std::ref(firings)));
    return timer;
  }

  // Members are destroyed in reverse order: connections first, then the record they refer to, then
  // this collection.
  boost::shared_ptr<Collection> collection{new Collection(0)};
  Firings firings;
  std::vector<SignalConnection> connections;
};

TEST_F(TimerTest, OneShotTimerFiresOnceAfterItsCount) {
  auto start = Clock::now();
  auto timer = Insert(100, false, true);
  ASSERT_TRUE(WaitUntil([&] { return firings.Count() == 1; }));
  EXPECT_GE(MsBetween(start, firings.At(0)), 99);
  EXPECT_LT(MsBetween(start, firings.At(0)), 1000);
  EXPECT_FALSE(timer->Running());
  EXPECT_TRUE(timer->Expired());
  EXPECT_EQ(0u, timer->Remaining());
  EXPECT_EQ(100u, timer->Elapsed());
  EXPECT_FALSE(WaitUntil([&] { return firings.Count() > 1; }, milliseconds(150)));
}

TEST_F(TimerTest, PauseAndResumeKeepTheRemainingTime) {
  auto timer = Insert(600, false, true);
  EXPECT_FALSE(WaitUntil([&] { return firings.Count() > 0; }, milliseconds(100)));
  timer->Pause();
  const unsigned left = timer->Remaining();
  EXPECT_FALSE(timer->Running());
  EXPECT_GT(left, 0u);
  // At least 100 of the 600 ms have passed by now, which leaves 500 at most.
  EXPECT_LE(left, 500u);
  EXPECT_FALSE(WaitUntil([&] { return firings.Count() > 0; }, milliseconds(200)));
  EXPECT_EQ(left, timer->Remaining()); // paused time does not run down

  auto resumed = Clock::now();
  timer->Resume();
  ASSERT_TRUE(WaitUntil([&] { return firings.Count() == 1; }));
  long after = MsBetween(resumed, firings.At(0));
  // Both figures are whole milliseconds, hence the allowance of 2.
  EXPECT_GE(after, static_cast<long>(left) - 2);
  EXPECT_LT(after, static_cast<long>(left) + 500);
}

TEST_F(TimerTest, TimerMadeStoppedRunsItsFullCountWhenResumed) {
  auto timer = Insert(80, false, false);
  EXPECT_FALSE(timer->Expired());
  EXPECT_EQ(80u, timer->Remaining());
  EXPECT_FALSE(WaitUntil([&] { return firings.Count() > 0; }, milliseconds(120)));
  auto resumed = Clock::now();
  timer->Resume();
  ASSERT_TRUE(WaitUntil([&] { return firings.Count() == 1; }));
  EXPECT_GE(MsBetween(resumed, firings.At(0)), 79);
}

TEST_F(TimerTest, RestartWhileRunningStartsTheNewPeriodFromNow) {
  auto timer = Insert(5000, false, true);
  auto restarted = Clock::now();
  timer->Restart(60, false, true);
  ASSERT_TRUE(WaitUntil([&] { return firings.Count() == 1; }));
  EXPECT_GE(MsBetween(restarted, firings.At(0)), 59);
  EXPECT_LT(MsBetween(restarted, firings.At(0)), 2000);
}

TEST_F(TimerTest, CountZeroNeverFires) {
  auto timer = Insert(0, false, true);
  EXPECT_TRUE(timer->Expired());
  EXPECT_EQ(0u, timer->Remaining());
  // A direct call must not fire it either: a zero count reads as expired from the start without
  // ever having an expiry to report.
  EXPECT_FALSE(timer->UpdateAndFire());
  EXPECT_FALSE(WaitUntil([&] { return firings.Count() > 0; }, milliseconds(100)));
}

TEST_F(TimerTest, StoppedAndResetTimersReadAsExpired) {
  auto timer = Insert(1000, false, true);
  timer->Reset();
  EXPECT_FALSE(timer->Running());
  EXPECT_TRUE(timer->Expired());
  // Elapsed gives the full count after a reset, not the few milliseconds that really passed, which
  // agrees with a remaining time of 0.
  EXPECT_EQ(1000u, timer->Elapsed());
  EXPECT_EQ(0u, timer->Remaining());
}

TEST_F(TimerTest, SlotThatRestartsItsOwnTimerDoesNotDeadlock) {
  auto timer = collection->InsertTimer(new Timer(20, false, true, collection));
  std::atomic<int> fired{0};
  auto connection = timer->SubscribeTimerExpired([&](Timer &self) {
    // Restart is called from inside the timer's own firing, so the signal must not be raised under
    // a lock that Restart needs. Firings 1 and 2 restart the timer and the third leaves it
    // stopped.
    if (++fired < 3)
      self.Restart(20, false, true);
  });
  EXPECT_TRUE(WaitUntil([&] { return fired == 3; }));
}

TEST_F(TimerTest, RetriggeringTimerFiresOncePerPeriod) {
  auto start = Clock::now();
  auto timer = Insert(40, true, true);
  ASSERT_TRUE(WaitUntil([&] { return firings.Count() >= 3; }));
  EXPECT_TRUE(timer->Running());
  // The third firing, at index 2, is due after 3 x 40 = 120 ms, less 1 for the cut-off fraction.
  EXPECT_GE(MsBetween(start, firings.At(2)), 119);
  timer->Reset();
}

TEST_F(TimerTest, TimerWithDataCarriesItsValueToTheHandler) {
  std::atomic<int> cookie{0};
  auto timer = collection->InsertTimer(new TimerWithData<int>(42, 10, false, true, collection));
  auto connection = timer->SubscribeTimerExpired(
      [&](Timer &t) { cookie = dynamic_cast<TimerWithData<int> &>(t).GetData(); });
  // The slot receives a plain Timer reference, and its cast would throw std::bad_cast if the
  // object were not the derived type that carries the 42.
  EXPECT_TRUE(WaitUntil([&] { return cookie == 42; }));
  EXPECT_EQ(collection, timer->Owner());
}

TEST_F(TimerTest, InsertingNullIsRefused) {
  try {
    collection->InsertTimer(nullptr);
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ("(TimerCollection) InsertTimer pTimer==NULL", e.what());
  }
}

TEST_F(TimerTest, RemovedTimerDoesNotFire) {
  auto timer = Insert(50, false, true);
  collection->RemoveTimer(timer);
  // Three times the timer's count, so a firing that was still pending would show.
  EXPECT_FALSE(WaitUntil([&] { return firings.Count() > 0; }, milliseconds(150)));
}

TEST(TimerValueTest, CompareOrdersStoppedBeforeRunning) {
  Timer stopped(100, false, false);
  Timer running(100, false, true);
  // The running state decides here, as both timers have the same count of 100.
  EXPECT_EQ(-1, stopped.Compare(running));
  EXPECT_EQ(1, running.Compare(stopped));
  EXPECT_EQ(0, running.Compare(running));
  Timer longer(200, false, false);
  EXPECT_EQ(-1, stopped.Compare(longer)); // paused remaining 100 < 200
  Timer copy(running);
  EXPECT_EQ(0, copy.Compare(running));
  EXPECT_FALSE(copy.Owner());
}

TEST(TimerValueTest, ElapsedTakesTheCallersUptime) {
  Timer timer(1000, false, false);
  timer.Resume();
  float now = GetSystemUpTimeSeconds();
  // Passing a time half a second ahead stands in for waiting: about 500 of the 1000 ms read as
  // elapsed. The 100 ms either way leave room for float steps, which are 0.0625 s once the uptime
  // passes 524288 s.
  EXPECT_LE(timer.Elapsed(now + 0.5f), 600u);
  EXPECT_GE(timer.Elapsed(now + 0.5f), 400u);
  EXPECT_TRUE(timer.Expired(now + 2.0f));
}

// A collection that shows the wait its thread would compute.
class InspectableCollection : public Collection {
public:
  InspectableCollection() : Collection(0) {}
  // Can be called without Initialize, so no thread of the collection competes with the test.
  int NextWait() { return DetermineReadTimeout(); }
};

TEST(TimerCollectionTest, WaitsWithoutLimitWhenNoTimerRuns) {
  InspectableCollection collection;
  EXPECT_EQ(-1, collection.NextWait());
  auto stopped = collection.InsertTimer(new Timer(100, false, false));
  // Neither a stopped timer nor one with a zero count will ever fire, so they must not shorten the
  // wait; -1 stands for no limit.
  auto zero = collection.InsertTimer(new Timer(0, false, true));
  EXPECT_EQ(-1, collection.NextWait());
  auto running = collection.InsertTimer(new Timer(500, false, true));
  EXPECT_GT(collection.NextWait(), 400);
  EXPECT_LE(collection.NextWait(), 500);
}

// Timers refer to their collection, but must not keep it (and its thread) alive.
TEST(TimerCollectionTest, DroppingTheCollectionEndsItsThreadDespiteItsTimers) {
  const ThreadWatch threads;
  boost::shared_ptr<Collection> collection(new Collection(0));
  boost::weak_ptr<Collection> watch = collection;
  collection->Initialize();
  EXPECT_EQ(1u, threads.Started());
  boost::shared_ptr<Timer> timer =
      collection->InsertTimer(new Timer(60000, false, true, collection));
  collection.reset();
  // The timer is still held here, so an expired watch proves that it has no owning reference to
  // the collection.
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(threads.AllEnded());
  EXPECT_FALSE(timer->Owner());
  timer->Restart(10, false, true); // an orphaned timer tells nobody
}

TEST(TimerCollectionTest, ThreadEndsAfterRemoveAllAndShutdown) {
  const ThreadWatch threads;
  boost::shared_ptr<Collection> collection(new Collection(0));
  collection->Initialize();
  collection->InsertTimer(new Timer(50, true, true, collection));
  collection->RemoveAll();
  collection->Shutdown();
  // The collection pointer is still held, so it is Shutdown that ends the thread and not the
  // destructor.
  EXPECT_TRUE(threads.AllEnded());
}

} // namespace
