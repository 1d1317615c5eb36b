// The one wait of a program, which ends when its stop begins.
#include "TarvoFramework/concurrency/StopWait.h"

#include "TarvoTesting/Wait.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Brinewright::TarvoFramework::StopWait;
using Brinewright::Testing::WaitUntil;

namespace {

// Each kind of wait, begun long before its time would end; the stop ends it, and once the
// stop has begun the same wait ends at once.
TEST(StopWaitTest, EveryWaitEndsAtTheStop) {
  std::mutex mutex;
  std::condition_variable neverNotified;
  // The conditions never hold and the times are an hour, so within this test only the stop can end
  // these waits.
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
  };
  for (const auto &wait : waits) {
    SCOPED_TRACE(wait.first);
    StopWait stop;
    auto ended = std::async(std::launch::async, [&] { return wait.second(stop); });
    // Still running after 50 ms, so the wait had not simply returned at once.
    EXPECT_EQ(ended.wait_for(50ms), std::future_status::timeout);
    EXPECT_TRUE(stop.Begin(StopWait::Until(8s)));
    // The 10 seconds only bound a failing run; a wait that heeds the stop ends long before.
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(ended.get());
    // Runs on the test thread, so a wait that ignored a stop already begun would hang here.
    EXPECT_FALSE(wait.second(stop));
  }
}

TEST(StopWaitTest, WithoutTheStopAWaitRunsItsTimeOrUntilItsConditionHolds) {
  StopWait stop;
  // True means that the full time passed without a stop.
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
    // The condition is checked under the mutex, so it makes no difference if the setter has
    // already notified before this wait starts.
    EXPECT_TRUE(stop.WaitFor(lock, changed, 1h, [&] { return ready; }));
  }
  setter.join();
  std::unique_lock<std::mutex> lock(mutex);
  // False also stands for time running out, so Requested is what tells this case from a stop.
  EXPECT_FALSE(stop.WaitFor(lock, changed, 10ms, [] { return false; }));
  EXPECT_FALSE(stop.Requested());
  // Without a stop there is no deadline, and the time left is reported as the largest duration.
  EXPECT_EQ(stop.Left(), StopWait::Clock::duration::max());
}

TEST(StopWaitTest, TheEarliestDeadlineHoldsAndHooksRunOnce) {
  StopWait stop;
  std::atomic<int> hooked{0};
  const auto hook = stop.OnBegin([&](StopWait::Clock::time_point) { ++hooked; });
  const auto late = StopWait::Until(8s);
  EXPECT_TRUE(stop.Begin(late));
  // Returns false because the stop has already begun, yet the earlier deadline is still adopted.
  // Of 8, 3 and 13 seconds, 3 remains.
  EXPECT_FALSE(stop.Begin(late - 5s));
  EXPECT_FALSE(stop.Begin(late + 5s));
  EXPECT_EQ(stop.Deadline(), late - 5s);
  EXPECT_LE(stop.Left(), 3s);
  // Three calls to Begin, but the hook ran only for the one that started the stop.
  EXPECT_EQ(hooked, 1);
}

// The order is state, device, file, queue, newest first. The file's handle is reset before the
// run, so it is skipped, and the device throws, which is reported without keeping the queue from
// its turn.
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
  // Makes sure the keeper is running before its removal starts; otherwise Reset could simply
  // remove it unrun.
  entered.get_future().wait();
  // Reset runs on another thread because it blocks until the keeper ends, and this thread still
  // has to release the keeper.
  auto removed = std::async(std::launch::async, [&] { keeper.Reset(); });
  EXPECT_EQ(removed.wait_for(50ms), std::future_status::timeout);
  release.set_value();
  removed.get();
  // Checked right after the removal returned and before the runner is joined, so it is Reset
  // itself that waited.
  EXPECT_TRUE(finished);
  runner.join();
}

TEST(StopWaitTest, TheProcessStopIsTheFirstServerBrokersWhileItLives) {
  StopWait &idle = StopWait::Process();
  {
    StopWait server;
    StopWait second;
    // The handles are declared after both stops and so go first, which means Process never refers
    // to a destroyed server.
    const auto made = StopWait::MakeProcessStop(server);
    const auto refused = StopWait::MakeProcessStop(second);
    // The second registration has no effect while the first handle lives.
    EXPECT_EQ(&StopWait::Process(), &server);
  }
  // With the handles gone, Process gives back the same object as before the block.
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
      // Each Step puts its text in front on construction and restores the previous one on
      // destruction, so steps have to end in reverse order, as scopes do. With none open the text
      // is empty.
      EXPECT_EQ(stop.CurrentStep(), "joining the sampling thread");
    }
    EXPECT_EQ(stop.CurrentStep(), "unregistering");
  }
  EXPECT_EQ(stop.CurrentStep(), "");
}

} // namespace
