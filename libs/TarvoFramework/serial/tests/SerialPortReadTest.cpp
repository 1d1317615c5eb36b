/*
 * Drives the read calls of a SerialPort against a scripted pseudo-terminal and checks which bytes
 * come back, which stay behind and whether a call ends with true, false or an exception. Bytes
 * reach a read in two ways: Arrive() sends them down the line and waits until the port reports
 * them, while Unread() puts them in the port's own queue, which reads drain before the line.
 * Several tests finish by reading the remainder, which shows that no byte was lost and leaves the
 * port empty for the next round of a loop. The last two cases block a line's output and interrupt
 * a waiting read with a signal.
 */
#include "TarvoFramework/serial/SerialPort.h"

#include "SerialMessages.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/Wait.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <pthread.h>
#include <pty.h>
#include <unistd.h>

using namespace Brinewright::TarvoFramework;
using boost::posix_time::millisec;
using Brinewright::Testing::PtyInstrument;
using Brinewright::Testing::WaitUntil;
using namespace std::chrono_literals;

namespace {

ByteArray ReadBytes(const std::string &text) {
  return ByteArray(text.data(), text.size());
}
std::string ReadText(const ByteArray &bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A port on the device side of a scripted pseudo-terminal, 9600 8N1.
class SerialPortReadTest : public ::testing::Test {
protected:
  SerialPortReadTest() : port(instrument.DevicePath()) {
    port.Open(ISerialPort::BR_9600, ISerialPort::CS_8, ISerialPort::PAR_NONE, ISerialPort::SB_1,
              ISerialPort::FC_NONE);
  }

  // Sends the bytes and waits until the port sees them.
  void Arrive(const std::string &bytes) {
    instrument.Send(bytes);
    // The flags are requests going in and results coming out. Only input is asked for, so a true
    // result means that bytes are there to read.
    bool readable = true, writeable = false;
    // A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE(port.WaitForPortState(boost::posix_time::seconds(5), readable, writeable, false));
  }

  // With count as both minimum and maximum the read blocks until exactly that many bytes are
  // taken, from the queue first and then from the line. Asking for more than was sent would hang
  // the test.
  std::string ReadAllQueued(unsigned count) {
    ByteArray data;
    EXPECT_TRUE(port.ReadFixedCount(data, count, count, nullptr));
    return ReadText(data);
  }

  // The order matters: the instrument is constructed first because the port needs its device path,
  // and it is destroyed last, after the port on it is gone.
  PtyInstrument instrument;
  SerialPort port;
};

// One read mode with the arguments that make it complete on bytes already there.
struct Mode {
  const char *name;
  // maxCount bounds the read; the last argument points to a terminator byte or is null for none.
  std::function<bool(SerialPort &, ByteArray &, unsigned maxCount, const unsigned char *)> read;
};

// The entries capture nothing and get the port as an argument, so one static table serves the new
// fixture of each test. ReadFixedCount is given a minimum of 1, otherwise it would wait for the
// full n bytes and hang on a shorter text.
const std::vector<Mode> &Modes() {
  static const std::vector<Mode> modes = {
      {"ReadImmediate", [](SerialPort &p, ByteArray &d, unsigned n,
                           const unsigned char *t) { return p.ReadImmediate(d, n, t); }},
      {"ReadFixedCount", [](SerialPort &p, ByteArray &d, unsigned n,
                            const unsigned char *t) { return p.ReadFixedCount(d, n, 1, t); }},
      {"ReadWithTimeout",
       [](SerialPort &p, ByteArray &d, unsigned n, const unsigned char *t) {
         return p.ReadWithTimeout(d, n, boost::posix_time::seconds(2), t, false);
       }},
      {"ReadWithIntervalTimer",
       [](SerialPort &p, ByteArray &d, unsigned n, const unsigned char *t) {
         // 100 ms of silence would end this read, and the final false turns that into a result
         // instead of a ReadTimeout.
         return p.ReadWithIntervalTimer(d, n, millisec(100), t, false);
       }},
  };
  return modes;
}

} // namespace

TEST_F(SerialPortReadTest, EveryModeCutsAtTheTerminatorAndKeepsTheRest) {
  const unsigned char lf = '\n';
  for (const Mode &mode : Modes()) {
    Arrive("ab\ncd");
    ByteArray data;
    // The terminator is delivered with the data and completes the read, here after 3 of at most 10
    // bytes.
    EXPECT_TRUE(mode.read(port, data, 10, &lf)) << mode.name;
    EXPECT_EQ(ReadText(data), "ab\n") << mode.name;
    EXPECT_EQ(ReadAllQueued(2), "cd") << mode.name;
  }
}

TEST_F(SerialPortReadTest, EveryModeServesQueuedBytesFirst) {
  for (const Mode &mode : Modes()) {
    Arrive("z");
    ByteArray given = ReadBytes("xy");
    // The count 0xFFFFFFFF means everything from the offset on. The array keeps its order in the
    // queue, so "xy" is read as x, then y, and the "z" from the line makes up the 3 bytes asked
    // for.
    port.Unread(given, 0, 0xFFFFFFFF);
    ByteArray data;
    EXPECT_TRUE(mode.read(port, data, 3, nullptr)) << mode.name;
    EXPECT_EQ(ReadText(data), "xyz") << mode.name;

    // The queue alone completes a read without touching the line.
    port.Unread('p');
    // A single byte goes to the front of the queue, so the one put back last is read first: p,
    // then o, gives "op".
    port.Unread('o');
    Arrive("!");
    EXPECT_TRUE(mode.read(port, data, 2, nullptr)) << mode.name;
    EXPECT_EQ(ReadText(data), "op") << mode.name;
    EXPECT_EQ(ReadAllQueued(1), "!") << mode.name;
  }
}

TEST_F(SerialPortReadTest, TimedReadsAcceptUpTo25Point5Seconds) {
  using boost::posix_time::microsec;
  // The longest time accepted, 25500 ms, is 255 deciseconds, the most an unsigned byte can hold.
  // One millisecond more is refused, not rounded down.
  const struct {
    const char *name;
    std::function<bool(const boost::posix_time::time_duration &)> read;
  } reads[] = {
      {"ReadWithTimeout",
       [&](const boost::posix_time::time_duration &d) {
         ByteArray data;
         return port.ReadWithTimeout(data, 1, d, nullptr, false);
       }},
      {"ReadWithIntervalTimer",
       [&](const boost::posix_time::time_duration &d) {
         ByteArray data;
         return port.ReadWithIntervalTimer(data, 1, d, nullptr, false);
       }},
  };
  for (const auto &r : reads) {
    // A queued byte completes each read at once, so only the check of the time is seen.
    port.Unread('a');
    EXPECT_TRUE(r.read(millisec(25500))) << r.name;
    port.Unread('a');
    EXPECT_TRUE(r.read(microsec(500))) << r.name; // below 1 ms: no waiting at all
    port.FlushInput();

    const std::string prefix = std::string(r.name) + ": timeout";
    const struct {
      boost::posix_time::time_duration duration;
      std::string text;
    } refused[] = {
        {millisec(25501), prefix + " in deciseconds for timeout 00:00:25.501000 is too large"},
        {boost::posix_time::seconds(30),
         prefix + " in deciseconds for timeout 00:00:30 is too large"},
        {ISerialPort::TimeSpan_Zero, prefix + " cannot be zero or infinite"},
        {ISerialPort::TimeSpan_Infinite, prefix + " cannot be zero or infinite"},
    };
    for (const auto &bad : refused) {
      try {
        r.read(bad.duration);
        // ADD_FAILURE records the problem and goes on, so the remaining durations are still tried;
        // FAIL would leave the test here.
        ADD_FAILURE() << r.name << " accepted " << bad.duration;
      } catch (const std::invalid_argument &e) {
        EXPECT_EQ(AfterPrefix(e.what()), bad.text);
      }
    }
  }
}

TEST_F(SerialPortReadTest, IntervalTimerEndsOnSilenceAndGivesBytesBackWhenItThrows) {
  const std::string forty(40, 'k');
  Arrive(forty);
  ByteArray data;
  // 40 of 100 bytes came before the silence, so the result is false, yet the bytes are still
  // handed over.
  EXPECT_FALSE(port.ReadWithIntervalTimer(data, 100, millisec(10), nullptr, false));
  EXPECT_EQ(ReadText(data), forty);

  Arrive(forty);
  try {
    port.ReadWithIntervalTimer(data, 100, millisec(10), nullptr, true);
    FAIL() << "no ReadTimeout";
  } catch (const ISerialPort::ReadTimeout &e) {
    EXPECT_EQ(AfterPrefix(e.what()), "ReadWithIntervalTimer()");
  }
  // data held the 40 bytes of the first read, so being empty shows that the throwing call cleared
  // it and kept its own bytes in the queue.
  EXPECT_TRUE(data.empty());
  // Served from the queue, without touching the line.
  EXPECT_TRUE(port.ReadImmediate(data, 40, nullptr));
  EXPECT_EQ(ReadText(data), forty);
}

TEST_F(SerialPortReadTest, IntervalTimerReadsALongStreamInBlocksUntilFull) {
  std::string stream;
  // The letters run from a to z over and over, so blocks that were lost, doubled or swapped show
  // up in the comparison.
  for (int i = 0; i < 600; ++i)
    stream.push_back(static_cast<char>('a' + i % 26));
  // The sender needs a thread of its own, because the stream has to keep coming while the read
  // below is under way.
  auto sender = std::async(std::launch::async, [&] { instrument.SendSplit(stream, 100, 2ms); });
  ByteArray data;
  EXPECT_TRUE(port.ReadWithIntervalTimer(data, 600, millisec(500), nullptr, false));
  // Waits for the sender and rethrows whatever it threw.
  sender.get();
  EXPECT_EQ(ReadText(data), stream);
}

TEST_F(SerialPortReadTest, IntervalTimerWithQueuedBytesDoesNotWaitForeverOnSilence) {
  port.Unread('q');
  ByteArray data;
  // The line itself delivers nothing here; the queued byte must be enough to get the 20 ms timer
  // going.
  EXPECT_FALSE(port.ReadWithIntervalTimer(data, 10, millisec(20), nullptr, false));
  EXPECT_EQ(ReadText(data), "q");
  port.Unread('q');
  EXPECT_THROW(port.ReadWithIntervalTimer(data, 10, millisec(20), nullptr, true),
               ISerialPort::ReadTimeout);
  EXPECT_EQ(ReadAllQueued(1), "q");
}

TEST_F(SerialPortReadTest, ReadWithTimeoutOnASilentLine) {
  ByteArray data;
  const auto start = std::chrono::steady_clock::now();
  // Even with true as the last argument, a line that stays silent gives false and no exception.
  EXPECT_FALSE(port.ReadWithTimeout(data, 10, millisec(200), nullptr, true));
  // Asks for 150 ms of the 200 to leave slack for a timer that ends slightly early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
  EXPECT_TRUE(data.empty());

  ByteArray queued = ReadBytes("abc");
  port.Unread(queued, 0, 3);
  EXPECT_FALSE(port.ReadWithTimeout(data, 10, millisec(100), nullptr, false));
  EXPECT_EQ(ReadText(data), "abc");
}

TEST_F(SerialPortReadTest, ReadWithTimeoutTakesWhatFollowsWithoutWaiting) {
  const unsigned char cr = '\r';
  Arrive("OK\r");
  ByteArray data;
  EXPECT_TRUE(port.ReadWithTimeout(data, 10, millisec(500), &cr, false));
  EXPECT_EQ(ReadText(data), "OK\r");

  Arrive("OK");
  // Neither the terminator nor the 10 bytes came, yet the result is true: bytes arriving on the
  // line are enough for this call, whereas queued bytes followed by silence give false.
  EXPECT_TRUE(port.ReadWithTimeout(data, 10, millisec(500), &cr, false));
  EXPECT_EQ(ReadText(data), "OK");
}

TEST_F(SerialPortReadTest, FixedCountTakesItsBoundsInEitherOrder) {
  ByteArray data;
  auto reader = std::async(std::launch::async, [&] {
    ByteArray got;
    // The smaller number is the minimum wherever it stands, so this read needs 4 bytes and takes
    // at most 10.
    port.ReadFixedCount(got, 10, 4, nullptr);
    return ReadText(got);
  });
  instrument.Send("ab");
  EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout); // still short of 4
  instrument.Send("cd");
  EXPECT_EQ(reader.get(), "abcd");

  try {
    // 300 is the smaller number and thus the minimum. It has to be refused before any waiting,
    // since nothing is being sent.
    port.ReadFixedCount(data, 300, 400, nullptr);
    FAIL() << "accepted a minimum of 300";
  } catch (const std::invalid_argument &e) {
    EXPECT_EQ(AfterPrefix(e.what()),
              "ReadFixedCount: the minimum number of bytes (255) is too large");
  }
  // A minimum of 0 is met at once, without any byte.
  EXPECT_TRUE(port.ReadFixedCount(data, 0, 50, nullptr));
  EXPECT_TRUE(data.empty());

  // At most the maximum; the rest stays in the line.
  Arrive("0123456789ABC");
  EXPECT_TRUE(port.ReadFixedCount(data, 10, 10, nullptr));
  EXPECT_EQ(ReadText(data), "0123456789");
  EXPECT_EQ(ReadAllQueued(3), "ABC");
}

TEST_F(SerialPortReadTest, ImmediateReturnsFalseOnASilentLine) {
  ByteArray data;
  EXPECT_FALSE(port.ReadImmediate(data, 10, nullptr));
  // Zero bytes asked for are zero bytes delivered, hence true on the same silent line.
  EXPECT_TRUE(port.ReadImmediate(data, 0, nullptr));
  port.Unread('u');
  // False means fewer bytes than asked for, not none: 1 of 10 is still handed over.
  EXPECT_FALSE(port.ReadImmediate(data, 10, nullptr));
  EXPECT_EQ(ReadText(data), "u");
}

TEST_F(SerialPortReadTest, StringFormsMatchTheByteForms) {
  Arrive("hello\nworld");
  // The old content shows that a read replaces the text and does not append to it.
  std::string text = "stale";
  EXPECT_TRUE(port.ReadImmediate(text, 20, "\n"));
  EXPECT_EQ(text, "hello\n");
  EXPECT_TRUE(port.ReadFixedCount(text, 5, 5, nullptr));
  EXPECT_EQ(text, "world");
  EXPECT_FALSE(port.ReadWithTimeout(text, 5, millisec(50), nullptr, false));
  EXPECT_EQ(text, "");
}

TEST_F(SerialPortReadTest, UnreadTakesRangesOfAnArray) {
  ByteArray four = ReadBytes("0123");
  // Offset plus count must stay within the 4 bytes: 3 + 2 is refused. The count 0xFFFFFFFF takes
  // the rest, which is "23" from offset 2 and nothing from offset 4, while 0xFFFFFFFE is an
  // ordinary count and too large. A count of 0 passes even at offset 9, past the end.
  const struct {
    unsigned offset, count;
    const char *queued; // nullptr: refused
  } cases[] = {
      {1, 2, "12"},
      {0, 0xFFFFFFFF, "0123"},
      {2, 0xFFFFFFFF, "23"},
      {4, 0xFFFFFFFF, ""},
      {0, 0, ""},
      {9, 0, ""},
      {4, 1, nullptr},
      {3, 2, nullptr},
      {1, 0xFFFFFFFE, nullptr},
  };
  for (const auto &c : cases) {
    port.FlushInput();
    if (c.queued == nullptr) {
      EXPECT_THROW(port.Unread(four, c.offset, c.count), std::invalid_argument)
          << c.offset << "," << c.count;
      continue;
    }
    port.Unread(four, c.offset, c.count);
    ByteArray data;
    // The result is ignored, because fewer than 10 bytes are queued in these cases and the read
    // then returns false.
    port.ReadImmediate(data, 10, nullptr);
    EXPECT_EQ(ReadText(data), c.queued) << c.offset << "," << c.count;
  }
  EXPECT_EQ(ReadText(four), "0123");
}

TEST_F(SerialPortReadTest, WaitForPortStateChecksAndTimesOut) {
  bool readable = false, writeable = false;
  try {
    port.WaitForPortState(millisec(10), readable, writeable, false);
    FAIL() << "no logic_error";
  } catch (const std::logic_error &e) {
    EXPECT_EQ(AfterPrefix(e.what()),
              "WaitForPortState: Either readable or writeable must be specified");
  }

  // Set again before each call, because the call overwrites the flag with its result, as the check
  // after the quiet timeout shows.
  readable = true;
  EXPECT_THROW(port.WaitForPortState(ISerialPort::TimeSpan_Zero, readable, writeable, true),
               ISerialPort::ReadTimeout);
  readable = true;
  EXPECT_FALSE(port.WaitForPortState(ISerialPort::TimeSpan_Zero, readable, writeable, false));
  EXPECT_FALSE(readable);
  readable = true;
  // An infinite wait is allowed, but a negative infinite one is refused.
  EXPECT_THROW(port.WaitForPortState(boost::posix_time::time_duration(boost::posix_time::neg_infin),
                                     readable, writeable, false),
               std::invalid_argument);

  port.Unread('x');
  readable = true;
  writeable = false;
  // The queued byte counts as readable although the line is silent; if it did not, this infinite
  // wait would not return.
  EXPECT_TRUE(port.WaitForPortState(ISerialPort::TimeSpan_Infinite, readable, writeable, true));

  readable = false;
  writeable = true;
  EXPECT_TRUE(port.WaitForPortState(millisec(100), readable, writeable, true));
  EXPECT_TRUE(writeable);
}

TEST(SerialPortWriteTest, WaitForWriteabilityTimesOutOnABlockedLine) {
  // A bare pair whose far end never reads, so the line's output fills up.
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  char name[64] = {};
  ASSERT_EQ(::ttyname_r(slave, name, sizeof name), 0);
  // The port opens the same terminal by name, so output that piles up through the slave descriptor
  // blocks the port as well.
  SerialPort port(name);
  port.Open(ISerialPort::BR_9600, ISerialPort::CS_8, ISerialPort::PAR_NONE, ISerialPort::SB_1,
            ISerialPort::FC_NONE);
  ::fcntl(slave, F_SETFL, O_NONBLOCK);
  const std::string chunk(1024, 'w');
  // The descriptor is non-blocking, so once the line is full write() returns -1 and ends the loop
  // instead of hanging.
  while (::write(slave, chunk.data(), chunk.size()) > 0) {
  }
  bool readable = false, writeable = true;
  // The exception type follows the flag asked for: WriteTimeout here, ReadTimeout when waiting for
  // input.
  EXPECT_THROW(port.WaitForPortState(millisec(100), readable, writeable, true),
               ISerialPort::WriteTimeout);
  port.Close(false);
  ::close(slave);
  ::close(master);
}

namespace {
std::atomic<int> signalsSeen{0};
// Some handler must be installed, as the default action of SIGUSR1 ends the process. It runs in
// the signalled thread, hence the atomic counter.
void CountSignal(int) {
  ++signalsSeen;
}
} // namespace

TEST_F(SerialPortReadTest, AnInterruptedReadRaisesAndLosesNoByte) {
  // A handler without SA_RESTART, so the blocked read fails with EINTR.
  struct sigaction action = {}, previous = {};
  action.sa_handler = CountSignal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  port.Unread('a');
  port.Unread('x');
  // Passes the reader's thread id out, since the signal must hit the very thread that is blocked
  // in read().
  std::promise<pthread_t> readerThread;
  auto reader = std::async(std::launch::async, [&] {
    readerThread.set_value(::pthread_self());
    ByteArray data;
    port.ReadFixedCount(data, 5, 10, nullptr); // "xa" from the queue, then waits for 5 more
    return ReadText(data);
  });
  const pthread_t thread = readerThread.get_future().get();
  // Signal until the read gives up; signals that land before it blocks are harmless.
  ASSERT_TRUE(WaitUntil([&] {
    ::pthread_kill(thread, SIGUSR1);
    // Pauses up to 10 ms between signals and stops once the reader has finished.
    return reader.wait_for(10ms) == std::future_status::ready;
  }));
  try {
    // get() rethrows in this thread what the reader threw in its own.
    reader.get();
    FAIL() << "the read was not interrupted";
  } catch (const ISerialPort::SystemCallInterrupted &e) {
    EXPECT_EQ(e.GetErrno(), EINTR);
    EXPECT_NE(std::string(e.what()).find("ReadFixedCount() -- read() failed for port"),
              std::string::npos);
  }
  ::sigaction(SIGUSR1, &previous, nullptr);

  Arrive("bcd");
  // The two bytes taken before the interruption are back in the queue in their old order, ahead of
  // the three new ones.
  EXPECT_EQ(ReadAllQueued(5), "xabcd");
}
