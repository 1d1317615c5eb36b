/*
 * Checks what a millisecond counter reads while paused, while running, after being set or reset,
 * and against a limit. Each test works on a counter of its own, and a WaitUntil whose predicate is
 * constantly false serves as a plain sleep. Paused counts are compared exactly, while running
 * counts get room above them for a slow machine.
 */
#include "TarvoFramework/concurrency/TimeCounter.h"

#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::WaitUntil;

namespace {

TEST(TimeCounterTest, PausedCounterHoldsItsCountAndResumeContinuesFromIt) {
  TimeCounter counter(5000, false);
  EXPECT_FALSE(counter.IsRunning());
  EXPECT_DOUBLE_EQ(5.0, counter.GetCountSec());
  EXPECT_FALSE(WaitUntil([] { return false; }, std::chrono::milliseconds(20)));
  EXPECT_EQ(5000u, counter.GetCount());

  counter.Resume();
  EXPECT_TRUE(counter.IsRunning());
  // The 20 ms spent paused are not counted, so going from 5000 to 5020 takes 20 ms of running
  // time.
  EXPECT_TRUE(WaitUntil([&] { return counter.GetCount() >= 5020; }));
  EXPECT_LT(counter.GetCountSec(), 10.0);
  counter.Pause();
  const double held = counter.GetCountSec();
  EXPECT_FALSE(WaitUntil([] { return false; }, std::chrono::milliseconds(20)));
  EXPECT_DOUBLE_EQ(held, counter.GetCountSec());
}

TEST(TimeCounterTest, RunningCounterStartsAtZeroWhateverTheCountGiven) {
  TimeCounter counter(5000, true);
  EXPECT_LT(counter.GetCount(), 1000u);
  EXPECT_TRUE(WaitUntil([&] { return counter.GetCount() >= 30; }));
}

TEST(TimeCounterTest, SetAndResetPlaceTheCount) {
  TimeCounter counter(0, true);
  counter.SetCount(3000);
  EXPECT_GE(counter.GetCount(), 3000u);
  EXPECT_LT(counter.GetCount(), 4000u);
  counter.Reset(1500, false);
  EXPECT_EQ(1500u, counter.GetCount());
  counter.ResetSec(2.0, true);
  EXPECT_GE(counter.GetCountSec(), 2.0);
}

TEST(TimeCounterTest, RemainingIsWhatIsLeftOfTheLimit) {
  struct Case {
    unsigned countMs;
    unsigned limitMs;
    unsigned remaining;
  };
  // 1200 of 1000 must give 0 and not wrap round as an unsigned difference would; 4294967295, the
  // largest 32-bit limit, must come back whole.
  for (Case c : {Case{1200, 1000, 0}, Case{300, 1000, 700}, Case{0, 1000, 1000},
                 Case{1000, 1000, 0}, Case{0, 4294967295u, 4294967295u}}) {
    TimeCounter counter(c.countMs, false);
    EXPECT_EQ(c.remaining, counter.Remaining(c.limitMs)) << c.countMs << " of " << c.limitMs;
  }
  // 2.0 s less 1500 ms leaves 0.5 s.
  EXPECT_DOUBLE_EQ(0.5, TimeCounter(1500, false).RemainingSec(2.0));
}

TEST(TimeCounterTest, NegativeLimitIsRefused) {
  TimeCounter counter(0, false);
  try {
    counter.RemainingSec(-0.1);
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ("TimeCounter::RemainingSec: limit must be a non-negative number", e.what());
  }
}

} // namespace
