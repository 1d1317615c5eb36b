// The one wait of a program, which ends when its stop begins.
#include "TarvoFramework/stop/StopWait.h"

#include "TarvoFramework/concurrency/Semaphore.h"

#include "TarvoTesting/Wait.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Brinewright::TarvoFramework::Semaphore;
using Brinewright::TarvoFramework::StopWait;
using Brinewright::Testing::ThreadWakeUps;
using Brinewright::Testing::WaitUntil;

namespace {

// Each kind of wait, begun long before its time would end; the stop ends it, and once the
// stop has begun the same wait ends at once.
TEST(StopWaitTest, EveryWaitEndsAtTheStop) {
  std::mutex mutex;
  std::condition_variable neverNotified;
  const std::vector<std::pair<std::string, std::function<bool(StopWait &)>>> waits = {
      {"SleepFor", [](StopWait &stop) { return stop.SleepFor(1h); }},
      {"SleepUntil", [](StopWait &stop) { return stop.SleepUntil(StopWait::Until(1h)); }},
      {"WaitFor",
       [&](StopWait &stop) {
         std::unique_lock<std::mutex> lock(mutex);
         return stop.WaitFor(lock, neverNotified, 1h, [] { return false; });
       }},
      {"Wait",
       [&](StopWait &stop) {
         std::unique_lock<std::mutex> lock(mutex);
         return stop.Wait(lock, neverNotified, [] { return false; });
       }},
      {"PollUntil",
       [](StopWait &stop) { return stop.PollUntil(StopWait::Until(1h), [] { return false; }); }},
      {"Acquire",
       [&](StopWait &stop) {
         Semaphore never(0, false);
         return stop.Acquire(never, StopWait::Clock::time_point::max());
       }},
      {"AcquireFor",
       [&](StopWait &stop) {
         Semaphore never(0, false);
         return stop.AcquireFor(never, 1h);
       }},
  };
  for (const auto &wait : waits) {
    SCOPED_TRACE(wait.first);
    StopWait stop;
    auto ended = std::async(std::launch::async, [&] { return wait.second(stop); });
    EXPECT_EQ(ended.wait_for(50ms), std::future_status::timeout);
    EXPECT_TRUE(stop.Begin(StopWait::Until(8s)));
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(ended.get());
    EXPECT_FALSE(wait.second(stop));
  }
}

TEST(StopWaitTest, WithoutTheStopAWaitRunsItsTimeOrUntilItsConditionHolds) {
  StopWait stop;
  EXPECT_TRUE(stop.SleepFor(10ms));
  std::mutex mutex;
  std::condition_variable changed;
  bool ready = false;
  std::thread setter([&] {
    std::lock_guard<std::mutex> guard(mutex);
    ready = true;
    changed.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(stop.WaitFor(lock, changed, 1h, [&] { return ready; }));
  }
  setter.join();
  std::unique_lock<std::mutex> lock(mutex);
  EXPECT_FALSE(stop.WaitFor(lock, changed, 10ms, [] { return false; }));
  EXPECT_FALSE(stop.Requested());
  EXPECT_EQ(stop.Left(), StopWait::Clock::duration::max());
}

TEST(StopWaitTest, TheEarliestDeadlineHoldsAndHooksRunOnce) {
  StopWait stop;
  std::atomic<int> hooked{0};
  const auto hook = stop.OnBegin([&](StopWait::Clock::time_point) { ++hooked; });
  const auto late = StopWait::Until(8s);
  EXPECT_TRUE(stop.Begin(late));
  EXPECT_FALSE(stop.Begin(late - 5s));
  EXPECT_FALSE(stop.Begin(late + 5s));
  EXPECT_EQ(stop.Deadline(), late - 5s);
  EXPECT_LE(stop.Left(), 3s);
  EXPECT_EQ(hooked, 1);
}

TEST(StopWaitTest, KeepersRunNewestFirstWhileTheirHandlesLive) {
  StopWait stop;
  std::vector<std::string> ran;
  std::vector<std::string> failures;
  auto first = stop.Keep("the queue", [&] { ran.push_back("queue"); });
  auto gone = stop.Keep("a file", [&] { ran.push_back("file"); });
  const auto failing = stop.Keep("the device", [] { throw std::runtime_error("no line"); });
  const auto last = stop.Keep("the state", [&] { ran.push_back("state"); });
  gone.Reset();
  stop.RunKeepers([&](const std::string &what, const std::string &cause) {
    failures.push_back(what + ": " + cause);
  });
  EXPECT_EQ(ran, (std::vector<std::string>{"state", "queue"}));
  EXPECT_EQ(failures, (std::vector<std::string>{"the device: no line"}));
}

// A keeper's owner that goes while the keeper runs waits for it, so the keeper never runs on
// an object that is gone.
TEST(StopWaitTest, ARemovalWaitsForItsKeeperToFinish) {
  StopWait stop;
  std::promise<void> entered;
  std::promise<void> release;
  std::atomic<bool> finished{false};
  auto keeper = stop.Keep("the queue", [&] {
    entered.set_value();
    release.get_future().wait();
    finished = true;
  });
  std::thread runner([&] { stop.RunKeepers([](const std::string &, const std::string &) {}); });
  entered.get_future().wait();
  auto removed = std::async(std::launch::async, [&] { keeper.Reset(); });
  EXPECT_EQ(removed.wait_for(50ms), std::future_status::timeout);
  release.set_value();
  removed.get();
  EXPECT_TRUE(finished);
  runner.join();
}

// A keeper the last resort left running holds its own lock, and may register with the stop
// (a command it runs does): a second run of the keepers, as a second signal makes, must not
// hold the stop's other users while it waits for that keeper.
TEST(StopWaitTest, AKeeperLeftRunningHoldsUpNoOtherUseOfTheStop) {
  StopWait stop;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<int> entered{0};
  auto keeper = stop.Keep("the hanging keeper", [&, released] {
    ++entered;
    released.wait();
  });
  const std::string line = stop.RunKeepersWithin(StopWait::Clock::now() + 100ms,
                                                 [](const std::string &, const std::string &) {});
  EXPECT_NE(line.find("not kept: the hanging keeper"), std::string::npos) << line;
  ASSERT_TRUE(WaitUntil([&] { return entered.load() == 1; }));
  std::thread second([&] { stop.RunKeepers([](const std::string &, const std::string &) {}); });
  auto registered = std::async(std::launch::async, [&] {
    auto other = stop.Keep("another keeper", [] {});
    StopWait::Step step(stop, "a step");
    return stop.CurrentStep();
  });
  EXPECT_EQ(registered.wait_for(10s), std::future_status::ready);
  release.set_value();
  EXPECT_EQ(registered.get(), "a step");
  second.join();
}

TEST(StopWaitTest, TheProcessStopIsTheFirstServerBrokersWhileItLives) {
  StopWait &idle = StopWait::Process();
  {
    StopWait server;
    StopWait second;
    const auto made = StopWait::MakeProcessStop(server);
    const auto refused = StopWait::MakeProcessStop(second);
    EXPECT_EQ(&StopWait::Process(), &server);
  }
  EXPECT_EQ(&StopWait::Process(), &idle);
  EXPECT_FALSE(idle.Requested());
}

// The step under way is told, and the one before it comes back when it ends.
TEST(StopWaitTest, StepsNest) {
  StopWait stop;
  {
    const StopWait::Step outer(stop, "unregistering");
    {
      const StopWait::Step inner(stop, "joining the sampling thread");
      EXPECT_EQ(stop.CurrentStep(), "joining the sampling thread");
    }
    EXPECT_EQ(stop.CurrentStep(), "unregistering");
  }
  EXPECT_EQ(stop.CurrentStep(), "");
}

// An idle wait wakes for its own work and for the stop only: none looks at the stop on a timer.
TEST(StopWaitTest, AnIdleWaitDoesNotWakeUntilTheStop) {
  std::mutex mutex;
  std::condition_variable neverNotified;
  Semaphore never(0, false);
  std::atomic<int> looks{0};
  const std::vector<std::pair<std::string, std::function<bool(StopWait &)>>> waits = {
      {"Wait",
       [&](StopWait &stop) {
         std::unique_lock<std::mutex> lock(mutex);
         return stop.Wait(lock, neverNotified, [&] { return ++looks, false; });
       }},
      {"WaitFor",
       [&](StopWait &stop) {
         std::unique_lock<std::mutex> lock(mutex);
         return stop.WaitFor(lock, neverNotified, 1h, [&] { return ++looks, false; });
       }},
      {"Acquire", [&](StopWait &stop) { return stop.Acquire(never, StopWait::Until(1h)); }},
      {"SleepFor", [](StopWait &stop) { return stop.SleepFor(1h); }},
  };
  for (const auto &wait : waits) {
    SCOPED_TRACE(wait.first);
    StopWait stop;
    looks = 0;
    std::atomic<bool> waiting{false};
    std::atomic<long> woken{-1};
    auto ended = std::async(std::launch::async, [&] {
      const long before = ThreadWakeUps();
      waiting = true;
      const bool result = wait.second(stop);
      woken = ThreadWakeUps() - before;
      return result;
    });
    ASSERT_TRUE(WaitUntil([&] { return waiting.load(); }));
    // Long enough for a wait on a timer of the stop's to wake several times.
    StopWait().SleepFor(600ms);
    EXPECT_TRUE(stop.Begin(StopWait::Until(8s)));
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(ended.get());
    // The first look, the one after the stop's wake, and a spurious wake at most.
    EXPECT_LE(looks.load(), 3);
    EXPECT_LE(woken.load(), 3);
    EXPECT_GE(woken.load(), 0);
  }
  EXPECT_EQ(never.GetCount(), 0);
}

// A stop that begins while a wait is just starting is never missed, and a semaphore keeps its
// count.
TEST(StopWaitTest, AStopBegunAsAWaitStartsEndsItAndLeavesTheCount) {
  std::mutex mutex;
  std::condition_variable neverNotified;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    StopWait stop;
    Semaphore count(0, false);
    auto onCondition = std::async(std::launch::async, [&] {
      std::unique_lock<std::mutex> lock(mutex);
      return stop.Wait(lock, neverNotified, [] { return false; });
    });
    auto onSemaphore = std::async(std::launch::async, [&] { return stop.AcquireFor(count, 1h); });
    stop.Begin(StopWait::Until(8s));
    ASSERT_EQ(onCondition.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(onSemaphore.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(onCondition.get());
    EXPECT_FALSE(onSemaphore.get());
    EXPECT_EQ(count.GetCount(), 0);
  }
}

// An owner that wakes its loop once at its own stop (a post only when no count is there) and
// the program's stop that runs it, in either order or at once: the stop's wake never takes the
// owner's place, so the loop sees the owner's post long before the stop's deadline.
TEST(StopWaitTest, TheStopsWakeNeverSwallowsAnOwnersPost) {
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    StopWait stop;
    Semaphore wake(0, false);
    auto loop = std::async(std::launch::async, [&] {
      // The serving loop's wait: cut short by the stop, then bounded by its deadline.
      if (stop.Acquire(wake, StopWait::Clock::time_point::max()))
        return true;
      return StopWait().Acquire(wake, stop.Deadline());
    });
    std::thread owner([&] {
      if (round % 3 == 0)
        std::this_thread::yield();
      wake.PostOnce();
    });
    if (round % 3 == 1)
      std::this_thread::yield();
    stop.Begin(StopWait::Until(60s));
    owner.join();
    ASSERT_EQ(loop.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(loop.get());
    EXPECT_EQ(wake.GetCount(), 0);
  }
}

// A semaphore that gates a resource is never opened by the stop: a waiter is woken without a
// count, and no other taker can take one meanwhile.
TEST(StopWaitTest, TheStopGivesNoCountToAnotherTaker) {
  StopWait stop;
  Semaphore gate(0, false);
  auto waiter = std::async(std::launch::async, [&] { return stop.AcquireFor(gate, 1h); });
  std::atomic<bool> taken{false};
  std::atomic<bool> done{false};
  std::thread taker([&] {
    while (!done)
      if (gate.TryWait())
        taken = true;
  });
  stop.Begin(StopWait::Until(8s));
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  done = true;
  taker.join();
  EXPECT_FALSE(waiter.get());
  EXPECT_FALSE(taken);
  EXPECT_EQ(gate.GetCount(), 0);
}

// A count posted before the stop is still there for the next taker, and one taken is told.
TEST(StopWaitTest, AcquireTakesACountThatIsThereEvenOnceTheStopHasBegun) {
  StopWait stop;
  Semaphore count(0, false);
  std::thread poster([&] { count.Post(); });
  EXPECT_TRUE(stop.AcquireFor(count, 1h));
  poster.join();
  EXPECT_FALSE(stop.AcquireFor(count, 10ms));
  stop.Begin(StopWait::Until(8s));
  count.Post();
  EXPECT_TRUE(stop.AcquireFor(count, 1h));
  EXPECT_FALSE(stop.AcquireFor(count, 1h));
  EXPECT_EQ(count.GetCount(), 0);
}

// The thread that begins the stop may hold the mutex of a wait (a handler under its lock):
// the stop still begins, and the wait ends once the mutex is free.
TEST(StopWaitTest, BeginningUnderTheMutexOfAWaitDoesNotHang) {
  std::mutex mutex;
  std::condition_variable neverNotified;
  StopWait stop;
  std::atomic<bool> waiting{false};
  auto ended = std::async(std::launch::async, [&] {
    std::unique_lock<std::mutex> lock(mutex);
    waiting = true;
    return stop.Wait(lock, neverNotified, [] { return false; });
  });
  ASSERT_TRUE(WaitUntil([&] { return waiting.load(); }));
  {
    std::lock_guard<std::mutex> held(mutex); // taken once the wait gave it up
    auto begun = std::async(std::launch::async, [&] { return stop.Begin(StopWait::Until(8s)); });
    ASSERT_EQ(begun.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(begun.get());
  }
  ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(ended.get());
}

// The last resort: local writes, then the device's safe state, then the names; a keeper that
// hangs or fails past its bound keeps no other from running, and the closing line names both.
TEST(StopWaitTest, TheLastResortKeepsInOrderAndNoKeeperStarvesAnother) {
  StopWait stop;
  std::mutex ranMutex;
  std::vector<std::string> ran;
  const auto record = [&](const std::string &what) {
    return [&ranMutex, &ran, what] {
      std::lock_guard<std::mutex> guard(ranMutex);
      ran.push_back(what);
    };
  };
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::vector<StopWait::Keeper> keepers;
  keepers.push_back(stop.Keep("the names", record("names"), StopWait::KeepOrder::Names));
  keepers.push_back(
      stop.Keep("the old device", record("old device"), StopWait::KeepOrder::DeviceSafe));
  keepers.push_back(stop.Keep("the spool", record("spool")));
  keepers.push_back(stop.Keep(
      "the hanging device", [released] { released.wait(); }, StopWait::KeepOrder::DeviceSafe));
  keepers.push_back(
      stop.Keep("the full file", [] { throw std::runtime_error("no space left on device"); }));
  std::mutex failedMutex;
  std::vector<std::string> failures;
  const std::string line = stop.RunKeepersWithin(
      StopWait::Until(3s), [&](const std::string &what, const std::string &cause) {
        std::lock_guard<std::mutex> guard(failedMutex);
        failures.push_back(what + ": " + cause);
      });
  {
    std::lock_guard<std::mutex> guard(ranMutex);
    EXPECT_EQ(ran, (std::vector<std::string>{"spool", "old device", "names"}));
  }
  EXPECT_TRUE(std::regex_match(
      line, std::regex("kept: the spool, the old device \\(switched off\\), the names; not kept: "
                       "the full file \\(failed: no space left on device\\), the hanging device "
                       "\\(left on: did not finish within [0-9]+ ms\\)")))
      << line;
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> guard(failedMutex);
    return failures == std::vector<std::string>{"the full file: no space left on device"};
  }));
  release.set_value(); // the handles' removal waits for the abandoned keeper to end
}

// Each keeper's bound is its share of what is left, within its order's cap, so that the run
// fits the time it was given even when keepers hang.
TEST(StopWaitTest, KeepersThatHangStillLeaveTheRunWithinItsTime) {
  StopWait stop;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::vector<StopWait::Keeper> keepers;
  for (auto order : {StopWait::KeepOrder::LocalWrite, StopWait::KeepOrder::LocalWrite,
                     StopWait::KeepOrder::DeviceSafe, StopWait::KeepOrder::Names})
    keepers.push_back(stop.Keep(
        "a hanging keeper", [released] { released.wait(); }, order));
  const auto begun = StopWait::Clock::now();
  const std::string line =
      stop.RunKeepersWithin(begun + 1500ms, [](const std::string &, const std::string &) {});
  const auto took = StopWait::Clock::now() - begun;
  EXPECT_EQ(line.rfind("kept: nothing; not kept: a hanging keeper (did not finish within ", 0), 0u)
      << line;
  // Its time and the floor of each keeper, and a generous margin for a loaded machine.
  EXPECT_LT(took, 1500ms + 4 * StopWait::keeperFloor + 5s);
  EXPECT_GE(took, 1000ms);
  release.set_value();
}

} // namespace
