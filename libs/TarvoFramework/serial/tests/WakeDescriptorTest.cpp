/*
 * Checks what releases a thread that waits on a serial port: a wake, bytes from the line, bytes
 * pushed back, a time limit or the closing of the port. The first tests use WakeDescriptor alone,
 * including its conversion of time spans to poll timeouts; the later ones pass it to
 * WaitReadableOrWoken on a port opened over a pseudo-terminal. Waiting threads store their results
 * in atomics that are checked after join, so a wait that is never released hangs at the join
 * instead of failing an expectation.
 */
#include "TarvoFramework/serial/WakeDescriptor.h"

#include "TarvoFramework/serial/SerialPort.h"

#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/ThreadWatch.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <thread>

using namespace Brinewright::TarvoFramework;
using boost::posix_time::millisec;
using Brinewright::Testing::PtyInstrument;
using Brinewright::Testing::ThreadActivity;
using Brinewright::Testing::ThreadWatch;
using Brinewright::Testing::WaitUntil;
using namespace std::chrono_literals;

// A wake is a state, not a count: looking at it or waiting on it does not use it up, and one
// Clear() undoes both calls of Wake().
TEST(WakeDescriptorTest, AWakeLastsUntilCleared) {
  const WakeDescriptor wake;
  EXPECT_FALSE(wake.Woken());
  EXPECT_FALSE(wake.WaitFor(millisec(1)));
  wake.Wake();
  wake.Wake();
  EXPECT_TRUE(wake.Woken());
  EXPECT_TRUE(wake.WaitFor(ISerialPort::TimeSpan_Infinite)); // a wake before the wait counts
  wake.Clear();
  EXPECT_FALSE(wake.Woken());
}

// Needs no sleep before Wake(): whether the waiter is already blocked or has yet to start waiting,
// the wake is still there for it.
TEST(WakeDescriptorTest, AnotherThreadEndsAWaitWithoutTime) {
  const WakeDescriptor wake;
  std::atomic<bool> ended{false};
  std::thread waiter([&] { ended = wake.WaitFor(ISerialPort::TimeSpan_Infinite); });
  wake.Wake();
  waiter.join();
  EXPECT_TRUE(ended);
}

TEST(WakeDescriptorTest, PollTimeoutsNeverEndEarly) {
  EXPECT_EQ(WakeDescriptor::PollTimeout(ISerialPort::TimeSpan_Infinite), -1);
  EXPECT_EQ(WakeDescriptor::PollTimeout(millisec(0)), 0);
  // Fractions round up. Cut down, 1 microsecond would become 0 and 1500 would become 1, and poll
  // would return before the time was over.
  EXPECT_EQ(WakeDescriptor::PollTimeout(boost::posix_time::microseconds(1)), 1);
  EXPECT_EQ(WakeDescriptor::PollTimeout(boost::posix_time::microseconds(1500)), 2);
  // Clamped to 0, because poll takes a negative timeout as no limit at all.
  EXPECT_EQ(WakeDescriptor::PollTimeout(millisec(-5)), 0);
  // 365 days are 31,536,000,000 ms, more than an int holds, so the result stops at INT_MAX.
  EXPECT_EQ(WakeDescriptor::PollTimeout(boost::posix_time::hours(24 * 365)), INT_MAX);
  EXPECT_THROW(WakeDescriptor::PollTimeout(
                   boost::posix_time::time_duration(boost::posix_time::not_a_date_time)),
               std::invalid_argument);
}

namespace {

// A terminal port on the device side of a pseudo-terminal.
struct TerminalPort {
  TerminalPort() : port(instrument.DevicePath(), logger) {
    port.Open(ISerialPort::BR_115200, ISerialPort::CS_8, ISerialPort::PAR_NONE, ISerialPort::SB_1,
              ISerialPort::FC_NONE);
  }
  // The order of these members matters: the port is built from the instrument's path and the
  // logger, and is destroyed before both.
  PtyInstrument instrument;
  Brinewright::Testing::RecordingLogger logger;
  SerialPort port;
};

class WaitReadableOrWokenTest : public ::testing::Test {
protected:
  TerminalPort line;
  // Bound to a member of line, which must therefore be declared first. The tests go through the
  // interface type.
  ISerialPort &port = line.port;
  const WakeDescriptor wake;
};

} // namespace

TEST_F(WaitReadableOrWokenTest, AQuietLineWaitsUntilWoken) {
  // Both flags start at the opposite of what is expected, so the checks pass only if the waiter
  // has stored its results.
  std::atomic<bool> readable{true};
  std::atomic<bool> woken{false};
  std::thread waiter([&] {
    // The call fills a plain bool by reference, which an atomic cannot stand in for, so the result
    // is copied over afterwards.
    bool w = false;
    readable = port.WaitReadableOrWoken(ISerialPort::TimeSpan_Infinite, wake, w);
    woken = w;
  });
  wake.Wake();
  waiter.join();
  EXPECT_FALSE(readable);
  EXPECT_TRUE(woken);
}

TEST_F(WaitReadableOrWokenTest, BytesEndTheWait) {
  std::atomic<bool> readable{false};
  std::thread waiter([&] {
    bool woken = false;
    readable = port.WaitReadableOrWoken(ISerialPort::TimeSpan_Infinite, wake, woken);
  });
  line.instrument.Send("x");
  waiter.join();
  EXPECT_TRUE(readable);
  ByteArray bytes;
  // The wait only reports the byte and leaves it to be read; asking for up to 10 returns the
  // single one there is.
  port.ReadImmediate(bytes, 10, nullptr);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "x");
}

// A pushed-back byte lies in the port's queue, where poll on the device cannot see it. The wait
// has to look there first, or it would block without end.
TEST_F(WaitReadableOrWokenTest, UnreadBytesAreReadableAtOnce) {
  port.Unread('u');
  bool woken = false;
  EXPECT_TRUE(port.WaitReadableOrWoken(ISerialPort::TimeSpan_Infinite, wake, woken));
  EXPECT_FALSE(woken);
}

TEST_F(WaitReadableOrWokenTest, ATimedWaitEndsAtItsTime) {
  // Starts as true, so false below shows that the call resets it on a timeout.
  bool woken = true;
  EXPECT_FALSE(port.WaitReadableOrWoken(millisec(20), wake, woken));
  EXPECT_FALSE(woken);
}

// Another thread closes the terminal port while a reader waits on it without a time: the
// poll would go on with the closed line, so the close itself ends the wait.
TEST(WaitReadableOrWokenCloseTest, ClosingThePortEndsTheWait) {
  TerminalPort line;
  const WakeDescriptor wake;
  std::atomic<bool> closed{false};
  // Created before the waiter, so that the waiter is the one started thread it reports.
  const ThreadWatch watch;
  std::thread waiter([&] {
    bool woken = false;
    // Caught inside the thread, because an exception leaving a std::thread's function ends the
    // whole program.
    try {
      line.port.WaitReadableOrWoken(ISerialPort::TimeSpan_Infinite, wake, woken);
    } catch (const ISerialPort::PortClosed &) {
      closed = true;
    }
  });
  // Once it waits: a close before the wait is the port's plain PortClosed.
  ASSERT_TRUE(WaitUntil([&] {
    const auto ids = watch.StartedIds();
    // Being asleep is taken as the sign that the thread has reached its wait.
    return ids.size() == 1 && ThreadActivity(ids[0]).Asleep();
  }));
  line.port.Close(true);
  waiter.join();
  EXPECT_TRUE(closed);
  // Opened again, the port waits as before.
  line.port.Open(ISerialPort::BR_115200, ISerialPort::CS_8, ISerialPort::PAR_NONE,
                 ISerialPort::SB_1, ISerialPort::FC_NONE);
  bool woken = true;
  // A full 20 ms wait without a wake shows that nothing from the earlier close is left over to end
  // the new wait.
  EXPECT_FALSE(line.port.WaitReadableOrWoken(millisec(20), wake, woken));
  EXPECT_FALSE(woken);
}
