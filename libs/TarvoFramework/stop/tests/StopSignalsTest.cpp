// SIGTERM and SIGINT turned into the program's orderly stop, on an ordinary thread.
#include "TarvoFramework/stop/StopSignals.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Wait.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

using namespace Brinewright;
using Brinewright::TarvoFramework::StopSignals;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::WaitUntil;

namespace {

// Never initialised: its queued shutdown does nothing, and needs no ORB.
struct StopSignalsTest : ::testing::Test {
  RecordingLogger logger;
  TarvoFramework::ObjectBroker broker{false};
  std::atomic<int> stops{0};
};

TEST_F(StopSignalsTest, EitherSignalRunsTheStopOnceOnItsOwnThread) {
  for (int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sigabbrev_np(number));
    stops = 0;
    StopSignals signals;
    std::thread::id stopThread;
    const auto watching = signals.Watch(logger, broker, [&] {
      stopThread = std::this_thread::get_id();
      ++stops;
    });
    ASSERT_EQ(raise(number), 0);
    ASSERT_TRUE(WaitUntil([&] { return stops == 1; })) << logger.Dump();
    EXPECT_NE(stopThread, std::this_thread::get_id());
    EXPECT_TRUE(WaitUntil([&] {
      return logger.Count(std::string("Received SIG") + sigabbrev_np(number) + ", shutting down") ==
             1;
    })) << logger.Dump();
  }
}

TEST_F(StopSignalsTest, ASignalBeforeWatchingIsActedOnWhenWatchingStarts) {
  StopSignals signals;
  ASSERT_EQ(raise(SIGTERM), 0);
  const auto watching = signals.Watch(logger, broker, [&] { ++stops; });
  EXPECT_TRUE(WaitUntil([&] { return stops == 1; })) << logger.Dump();
}

// From the broker's construction on, a signal begins the broker's stop at once, whether it
// came before the broker was attached or after; the start-up's failure then ends with 0.
TEST_F(StopSignalsTest, ASignalBeginsTheAttachedBrokersStopBeforeAnyWatch) {
  for (bool signalFirst : {true, false}) {
    SCOPED_TRACE(signalFirst ? "signal, then attach" : "attach, then signal");
    StopSignals signals;
    TarvoFramework::ObjectBroker starting(false);
    EXPECT_EQ(signals.FailureStatus(), 1);
    const auto before = TarvoFramework::IObjectBroker::StopClock::now();
    if (signalFirst) {
      ASSERT_EQ(raise(SIGTERM), 0);
      ASSERT_TRUE(WaitUntil([&] { return signals.Requested(); }));
      EXPECT_FALSE(starting.IsStopping());
    }
    const auto attached = signals.Attach(starting);
    if (!signalFirst) {
      ASSERT_EQ(raise(SIGTERM), 0);
    }
    ASSERT_TRUE(WaitUntil([&] { return starting.IsStopping(); }));
    EXPECT_LE(starting.StopDeadline(), TarvoFramework::IObjectBroker::StopClock::now() +
                                           TarvoFramework::IObjectBroker::stopBound);
    EXPECT_GE(starting.StopDeadline(), before + TarvoFramework::IObjectBroker::stopBound);
    EXPECT_EQ(signals.FailureStatus(), 0);
  }
}

TEST_F(StopSignalsTest, AFailingStopIsLoggedWithItsCause) {
  StopSignals signals;
  const auto watching = signals.Watch(logger, broker, [] { throw CORBA::TRANSIENT(); });
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_TRUE(WaitUntil([&] {
    return logger.Contains(TarvoFramework::Logger::LT_ERROR, "Shutdown failed: ") &&
           logger.Contains(TarvoFramework::Logger::LT_ERROR, "TRANSIENT");
  })) << logger.Dump();
}

TEST_F(StopSignalsTest, OnePerProcess) {
  StopSignals signals;
  EXPECT_THROW(StopSignals(), std::logic_error);
}

// The process monitor's kill reaches a program by its pid and by its process group at once.
TEST_F(StopSignalsTest, TwoSignalsTogetherAreOneRequest) {
  StopSignals signals(std::chrono::hours(1));
  const auto watching = signals.Watch(logger, broker, [&] { ++stops; });
  ASSERT_EQ(raise(SIGTERM), 0);
  ASSERT_EQ(raise(SIGTERM), 0);
  ASSERT_TRUE(WaitUntil([&] { return stops == 1; })) << logger.Dump();
  EXPECT_EQ(logger.Count("Received SIGTERM"), 1u);
}

// An operator who signals again while the stop hangs ends the program at once, with what
// the stop holds written first.
TEST_F(StopSignalsTest, ASecondSignalDuringTheStopKeepsWhatItHoldsAndEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StopSignals signals(std::chrono::milliseconds(0));
        const auto keeper = broker.Stop().Keep("the test's queue", [] {
          static const char text[] = "kept the test's queue\n";
          ssize_t written = write(STDERR_FILENO, text, sizeof text - 1);
          (void)written;
        });
        std::promise<void> entered;
        const auto watching = signals.Watch(logger, broker, [&] {
          entered.set_value();
          std::promise<void>().get_future().wait(); // a stop that never ends
        });
        raise(SIGTERM);
        entered.get_future().wait();
        raise(SIGTERM);
        std::promise<void>().get_future().wait();
      },
      ::testing::ExitedWithCode(0),
      "Second stop signal: keeping what the program holds and ending now.*kept the test's queue");
}

// A stop that hangs past its deadline ends the program all the same, with status 0, what it
// holds kept, and the step that held it named.
TEST_F(StopSignalsTest, AStopThatHangsPastItsDeadlineEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StopSignals signals;
        const auto attached = signals.Attach(broker);
        const auto keeper = broker.Stop().Keep("the test's queue", [] {
          static const char text[] = "kept the test's queue\n";
          ssize_t written = write(STDERR_FILENO, text, sizeof text - 1);
          (void)written;
        });
        const TarvoFramework::StopWait::Step step(broker.Stop(), "in a step that never ends");
        // The broker's own stop, as a shutdown event begins it, with a deadline close by.
        broker.BeginStop(TarvoFramework::StopWait::Clock::now() + std::chrono::milliseconds(100));
        std::promise<void>().get_future().wait();
      },
      ::testing::ExitedWithCode(0),
      "The stop's deadline has passed: keeping what the program holds and ending now \\(the "
      "stop was in a step that never ends\\).*kept the test's queue");
}

// The last resort writes locally first, then makes the device safe, then unbinds the names,
// each with a bound of its own: a power-off verb that hangs keeps neither of the others from
// running, and the closing line names what was kept and what was not.
TEST_F(StopSignalsTest, AHangingDeviceKeeperStarvesNeitherTheLocalWritesNorTheNames) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StopSignals signals(std::chrono::milliseconds(0));
        const auto say = [](const char *text) {
          return [text] {
            ssize_t written = write(STDERR_FILENO, text, strlen(text));
            (void)written;
          };
        };
        // Made in the order that would run them backwards, were the order not kept.
        const auto names = broker.Stop().Keep("the names", say("unbound the names\n"),
                                              TarvoFramework::StopWait::KeepOrder::Names);
        const auto device = broker.Stop().Keep(
            "the device's power",
            [] { std::promise<void>().get_future().wait(); }, // a verb that never ends
            TarvoFramework::StopWait::KeepOrder::DeviceSafe);
        const auto spool = broker.Stop().Keep("the spool", say("wrote the spool\n"));
        std::promise<void> entered;
        const auto watching = signals.Watch(logger, broker, [&] {
          entered.set_value();
          std::promise<void>().get_future().wait();
        });
        raise(SIGTERM);
        entered.get_future().wait();
        raise(SIGTERM);
        std::promise<void>().get_future().wait();
      },
      ::testing::ExitedWithCode(0),
      "Second stop signal: keeping what the program holds and ending now.*wrote the spool\n"
      "unbound the names\nThe last resort kept: the spool, the names; not kept: the device's "
      "power \\(left on: did not finish within [0-9]+ ms\\)");
}

} // namespace
