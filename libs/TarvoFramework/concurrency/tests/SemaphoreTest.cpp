/*
 * Checks a counting semaphore in its unnamed and named forms, through relative timeouts, absolute
 * deadlines and the lockable interface. Waits are timed with the steady clock, while absolute
 * deadlines are given in wall-clock time, so the bounds leave some slack. The named tests share a
 * fixture that gives each test its own name and removes it afterwards.
 */
#include "TarvoFramework/concurrency/Semaphore.h"

#include "TarvoFramework/concurrency/SystemClocks.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace Brinewright::TarvoFramework;
using Clock = std::chrono::steady_clock;

namespace {

long SemaphoreMsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

TEST(SemaphoreTest, SetCountPostsOrTakesUntilTheCountIsReached) {
  struct Case {
    unsigned initial;
    int target;
  };
  // From 3 to 0 takes three, from 0 to 2 posts two, 2 to 2 changes nothing, and from 1 to 4 posts
  // three.
  for (Case c : {Case{3, 0}, Case{0, 2}, Case{2, 2}, Case{1, 4}}) {
    Semaphore sem(c.initial, false);
    EXPECT_EQ(c.target, sem.SetCount(c.target)) << c.initial << " -> " << c.target;
    EXPECT_EQ(c.target, sem.GetCount()) << c.initial << " -> " << c.target;
  }
}

TEST(SemaphoreTest, SetCountRefusesANegativeCount) {
  Semaphore sem(1, false);
  try {
    sem.SetCount(-1);
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ("Semaphore::SetCount() cannot take a newCount value less than 0", e.what());
  }
  // The refusal must come before any change, so the count is still 1.
  EXPECT_EQ(1, sem.GetCount());
}

TEST(SemaphoreTest, TimedWaitOfZeroOnlyLooks) {
  Semaphore empty(0, false);
  auto start = Clock::now();
  EXPECT_FALSE(empty.TimedWait(0u, false));
  EXPECT_LT(SemaphoreMsSince(start), 50);

  Semaphore one(1, false);
  EXPECT_TRUE(one.TimedWait(0u, false));
  // A successful look also takes: the count goes from 1 to 0.
  EXPECT_EQ(0, one.GetCount());
}

TEST(SemaphoreTest, TimedWaitThatRunsOutThrowsTimeoutWhenAsked) {
  Semaphore sem(0, false);
  auto start = Clock::now();
  try {
    sem.TimedWait(60u, true);
    FAIL() << "no exception";
  } catch (const Semaphore::Timeout &e) {
    EXPECT_STREQ("Semaphore: a timeout occurred", e.what());
  }
  EXPECT_GE(SemaphoreMsSince(start), 60);
  // The same outcome without the exception: false as second argument turns the timeout into a
  // return value.
  EXPECT_FALSE(sem.TimedWait(10u, false));
}

TEST(SemaphoreTest, TimedWaitReturnsWhenAnotherThreadPosts) {
  Semaphore sem(0, false);
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    sem.Post();
  });
  auto start = Clock::now();
  EXPECT_TRUE(sem.TimedWait(5000u, true));
  // Far below the 5000 ms limit, so it was the post after about 30 ms that ended the wait.
  EXPECT_LT(SemaphoreMsSince(start), 2000);
  poster.join();
}

TEST(SemaphoreTest, AbsoluteDeadlinesInThePastOnlyLook) {
  Semaphore sem(0, false);
  timespec past = Semaphore::GetTimeSpec(0);
  past.tv_sec -= 10;
  EXPECT_FALSE(sem.TimedWait(past, false));
  sem.Post();
  // An expired deadline only rules out waiting; a count that is available is still taken.
  EXPECT_TRUE(sem.TimedWait(past, false));
}

TEST(SemaphoreTest, AbsoluteDeadlineWaitsUntilIt) {
  Semaphore sem(0, false);
  auto start = Clock::now();
  EXPECT_FALSE(sem.TimedWait(Semaphore::GetTimeSpec(80), false));
  // Allows 5 ms less than the 80 requested, because the deadline follows the wall clock and the
  // measurement the steady clock.
  EXPECT_GE(SemaphoreMsSince(start), 75);
  EXPECT_LT(SemaphoreMsSince(start), 2000);
}

TEST(SemaphoreTest, GetTimeSpecAddsTheMillisecondsToTheWallClock) {
  timespec before{}, after{};
  ASSERT_TRUE(GetWallClockTimeSpec(before));
  // Taken between two clock readings, so the result must lie between both plus 1.5 seconds,
  // however long the calls take.
  timespec t = Semaphore::GetTimeSpec(1500);
  ASSERT_TRUE(GetWallClockTimeSpec(after));
  auto ns = [](const timespec &x) { return x.tv_sec * 1000000000LL + x.tv_nsec; };
  EXPECT_GE(ns(t), ns(before) + 1500000000LL);
  EXPECT_LE(ns(t), ns(after) + 1500000000LL);
  EXPECT_GE(t.tv_nsec, 0);
  // The nanoseconds must carry into the seconds: 700,000,000 plus 500,000,000 gives one more
  // second and 200,000,000, since sem_timedwait rejects a field of a full second or more.
  EXPECT_LT(t.tv_nsec, 1000000000L);
}

TEST(SemaphoreTest, TimedLockWithSpecialOrEarlyTimesOnlyTries) {
  using namespace boost::posix_time;
  // One time that never comes and one before the 1970 epoch. Both must act as a plain try: the
  // first call takes the count, the second fails at once instead of waiting forever.
  const ptime times[] = {ptime(pos_infin), ptime(boost::gregorian::date(1960, 1, 1))};
  for (const ptime &t : times) {
    Semaphore sem(1, false);
    auto start = Clock::now();
    EXPECT_TRUE(sem.timed_lock(t)) << t;
    EXPECT_FALSE(sem.timed_lock(t)) << t;
    EXPECT_LT(SemaphoreMsSince(start), 50) << t;
  }
}

TEST(SemaphoreTest, TimedLockWaitsUntilTheTime) {
  Semaphore sem(0, false);
  auto start = Clock::now();
  // The deadline is built from UTC; a local time would shift it by the zone's offset.
  EXPECT_FALSE(sem.timed_lock(boost::posix_time::microsec_clock::universal_time() +
                              boost::posix_time::milliseconds(60)));
  EXPECT_GE(SemaphoreMsSince(start), 55);
}

TEST(SemaphoreTest, IsLockableThroughTheInterface) {
  Semaphore sem(1, false);
  ILockableConcept &lockable = sem;
  // Locking takes one from the count and unlocking posts it back, so the count goes from 1 to 0
  // and returns to 1.
  lockable.lock();
  EXPECT_FALSE(lockable.try_lock());
  lockable.unlock();
  EXPECT_EQ(1, sem.GetCount());
}

// A named semaphore stays in the system until it is unlinked, even after the process ends, so
// every test using this fixture removes its name in TearDown, including after a failure.
class NamedSemaphoreTest : public ::testing::Test {
protected:
  void TearDown() override {
    try {
      Semaphore::DeleteNamedInstance(name);
    } catch (const Semaphore::SystemError &) {
      // the test removed it already
    }
  }
  // The process id keeps parallel runs apart and the test name keeps tests within one run apart.
  // POSIX expects the leading slash.
  const std::string name = "/tarvo-semaphore-test-" + std::to_string(getpid()) + "-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(NamedSemaphoreTest, ExclusiveCreateOfAnExistingNameFails) {
  Semaphore first(name, false, false, 0600, 1);
  try {
    // With both flags false the name must be new. True and false opens an existing one only, and
    // false and true creates it or opens it.
    Semaphore second(name, false, false, 0600, 1);
    FAIL() << "no exception";
  } catch (const Semaphore::SystemError &e) {
    EXPECT_EQ("Semaphore: sem_open returned error #" + std::to_string(EEXIST) + ": '" +
                  "File exists'",
              std::string(e.what()));
  }
}

TEST_F(NamedSemaphoreTest, OpenedInstancesShareTheCount) {
  Semaphore created(name, false, true, 0600, 0);
  Semaphore opened(name, true, false, 0, 0);
  // The name already exists, so the initial value 5 is ignored: after one Post the count is 1, not
  // 6.
  Semaphore createOrOpen(name, false, true, 0600, 5);
  created.Post();
  EXPECT_EQ(1, createOrOpen.GetCount());
  EXPECT_TRUE(opened.TryWait());
  EXPECT_FALSE(created.TryWait());
  EXPECT_NE(nullptr, opened.GetSemPtr());
}

TEST_F(NamedSemaphoreTest, OpeningAMissingNameOrUnlinkingItTwiceFails) {
  EXPECT_THROW(Semaphore(name, true, false, 0, 0), Semaphore::SystemError);
  { Semaphore created(name, false, false, 0600, 0); }
  // Destroying the object closed it but left the name in place, so this first removal succeeds and
  // only the second one fails.
  Semaphore::DeleteNamedInstance(name);
  try {
    Semaphore::DeleteNamedInstance(name);
    FAIL() << "no exception";
  } catch (const Semaphore::SystemError &e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("sem_unlink"));
  }
}

} // namespace
