// The system steps its wall clock (GPS time, hwclock). No time-out may follow such a step:
// each wait below runs 300 ms while the simulated wall clock jumps an hour either way,
// before the wait starts or while it runs.
#include "TarvoFramework/concurrency/ReaderWriterLock.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/SystemClocks.h"
#include "TarvoFramework/concurrency/TimerCollection.h"
#include "TarvoFramework/concurrency/WaitableThreadSafeQueue.h"

#include "TarvoTesting/Wait.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::WaitUntil;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

namespace {

// Long enough to put a step in the middle of the wait, and tiny beside the hour of the step, so a
// wait that follows the wall clock stands out clearly.
constexpr unsigned WaitMs = 300;

// One kind of wait: Wait blocks for about WaitMs; Release ends a wait that hangs.
class Scenario {
public:
  virtual ~Scenario() = default;
  virtual void Wait() = 0;
  virtual void Release() = 0;
};

// The count starts at 0 and nobody posts, so the wait can end only by its time-out or by Release.
class SemaphoreRelative : public Scenario {
public:
  void Wait() override { sem_.TimedWait(WaitMs, false); }
  void Release() override { sem_.Post(); }

private:
  Semaphore sem_{0, false};
};

class SemaphoreAbsolute : public Scenario {
public:
  // The deadline is worked out inside Wait. A step "before" therefore precedes it, while a step
  // "during" falls between making the deadline and reaching it, so the deadline and the wait must
  // go by the same steady time.
  void Wait() override { sem_.TimedWait(Semaphore::GetTimeSpec(WaitMs), false); }
  void Release() override { sem_.Post(); }

private:
  Semaphore sem_{0, false};
};

class QueueRead : public Scenario {
public:
  void Wait() override {
    try {
      // The queue is empty, so the time-out arrives as an exception. It is swallowed because only
      // the duration matters; Release supplies an element to end the read.
      queue_.Read(WaitMs);
    } catch (const QueueBase::ReadTimeout &) {
    }
  }
  void Release() override { queue_.WriteExpand(1); }

private:
  WaitableThreadSafeQueue<int> queue_{2};
};

class QueueWrite : public Scenario {
public:
  // Fills the single place in the queue, so that the write in Wait blocks until Clear makes room.
  QueueWrite() { queue_.Write(1, true); }
  void Wait() override { queue_.Write(2, WaitMs, false); }
  void Release() override { queue_.Clear(); }

private:
  WaitableThreadSafeQueue<int> queue_{1};
};

class ReaderWriterTimeout : public Scenario {
public:
  void Wait() override { ReaderWriterLock writer(rw_, ReaderWriterLock::LS_WRITE, WaitMs, false); }
  void Release() override { reader_.Unlock(); }

private:
  ReaderWriter rw_;
  // Holds the read lock from construction on, which keeps the writer in Wait blocked until its
  // time-out. It must be declared after rw_, which it locks and which has to outlive it.
  ReaderWriterLock reader_{rw_, ReaderWriterLock::LS_READ, 0, false};
};

class TimerFires : public Scenario {
public:
  TimerFires() { collection_->Initialize(); }
  // The slot posts to fired_, which is destroyed before collection_, so the timers have to go
  // first.
  ~TimerFires() override { collection_->RemoveAll(); }
  void Wait() override {
    auto timer = collection_->InsertTimer(new Timer(WaitMs, false, true, collection_));
    auto connection = timer->SubscribeTimerExpired([this](Timer &) { fired_.Post(); });
    // This wait has no limit of its own: if the timer is late, only Release ends it.
    fired_.Wait();
  }
  void Release() override { fired_.Post(); }

private:
  boost::shared_ptr<TimerCollection<void *>> collection_{new TimerCollection<void *>(0)};
  Semaphore fired_{0, false};
};

struct Variant {
  bool during; // step while waiting, else just before
  double step; // seconds
};

struct Case {
  const char *name;
  std::function<std::unique_ptr<Scenario>()> make;
};

class WallClockStepTest : public ::testing::TestWithParam<Case> {
protected:
  // Simulated steps outlast the scenario that made them and would otherwise reach the next test.
  void TearDown() override { ClearSimulatedWallClockSteps(); }
};

TEST_P(WallClockStepTest, TimeOutDoesNotFollowTheStep) {
  for (Variant v :
       {Variant{false, 3600}, Variant{false, -3600}, Variant{true, 3600}, Variant{true, -3600}}) {
    ClearSimulatedWallClockSteps();
    // A fresh scenario for each variant, since a wait or a Release changes the state of the old
    // one, such as a semaphore's count.
    std::unique_ptr<Scenario> scenario = GetParam().make();
    if (!v.during)
      SimulateWallClockStep(v.step);
    // Stays at -1 while the wait runs; a value of 0 or more tells the main thread that it has
    // ended.
    std::atomic<long> tookMs{-1};
    std::thread waiter([&] {
      auto start = Clock::now();
      scenario->Wait();
      tookMs =
          static_cast<long>(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count());
    });
    if (v.during) {
      WaitUntil([] { return false; }, milliseconds(WaitMs / 3));
      // Comes about 100 ms into the wait. A wall-clock deadline would be overrun at once by +3600
      // s and put off by an hour by -3600 s.
      SimulateWallClockStep(v.step);
    }
    bool ended = WaitUntil([&] { return tookMs >= 0; }, milliseconds(5000));
    // A hung wait must be released before the join below, or the test itself would hang.
    if (!ended)
      scenario->Release();
    waiter.join();
    const char *when = v.during ? "during" : "before";
    EXPECT_TRUE(ended) << "hung after a step of " << v.step << " s " << when;
    EXPECT_GE(tookMs, static_cast<long>(WaitMs) - 1) << v.step << " s " << when;
    // Together the limits accept 299 to 449 ms, measured on the steady clock, so an early end
    // fails as well as a late one.
    EXPECT_LT(tookMs, static_cast<long>(WaitMs) + 150) << v.step << " s " << when;
  }
}

// The factory calls the default constructor of S, so a new kind of wait must have one.
template <class S> Case Make(const char *name) {
  return Case{name, [] { return std::unique_ptr<Scenario>(new S); }};
}

INSTANTIATE_TEST_SUITE_P(Waits, WallClockStepTest,
                         ::testing::Values(Make<SemaphoreRelative>("SemaphoreRelative"),
                                           Make<SemaphoreAbsolute>("SemaphoreAbsolute"),
                                           Make<QueueRead>("QueueRead"),
                                           Make<QueueWrite>("QueueWrite"),
                                           Make<ReaderWriterTimeout>("ReaderWriterTimeout"),
                                           Make<TimerFires>("TimerFires")),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           // Becomes part of the test's name, so each name must be unique and hold
                           // only letters, digits or underscores.
                           return std::string(info.param.name);
                         });

} // namespace
