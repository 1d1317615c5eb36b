// The simulators' line handling: a real pseudo-terminal published in a temporary directory,
// with the test as the driver at its far end.
#include "SimulatorLine.h"
#include "OutputSchedule.h"
#include "SimulatorMain.h"
#include "SimulatorThread.h"

#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Simulators::SimulatorLine;
using TarvoFramework::ISerialPort;
using namespace std::chrono_literals;

namespace {

// What the line reads within the deadline, until it holds the text.
std::string ReadUntil(SimulatorLine &line, const std::string &text) {
  std::string got;
  WaitUntil([&] {
    got += line.Read(10ms).ToASCIIString();
    return got.find(text) != std::string::npos;
  });
  return got;
}

TEST(SimulatorLine, CarriesBytesBothWaysWithTheLockLetGoWhileItWaits) {
  TempDir temp;
  SimulatorLine line(temp.File("ttySIM"), ISerialPort::BR_9600, SimulatorLine::Unlimited);
  PtyInstrument driver(line.LinkPath());
  EXPECT_TRUE(line.Write("from the instrument\r\n"));
  EXPECT_TRUE(driver.Expect("from the instrument\r\n"));

  driver.Send("from the driver\r");
  EXPECT_EQ(ReadUntil(line, "\r"), "from the driver\r");

  // The read lets go of the lock while it waits: another thread takes it to send.
  std::mutex mutex;
  std::unique_lock<std::mutex> lock(mutex);
  std::thread other([&] {
    std::lock_guard<std::mutex> taken(mutex);
    driver.Send("!");
  });
  EXPECT_EQ(line.Read(lock, 5s).ToASCIIString(), "!");
  EXPECT_TRUE(lock.owns_lock());
  lock.unlock();
  other.join();
}

TEST(SimulatorLine, DropsWhatTheDriverLeavesUnreadBeyondTheBacklog) {
  TempDir temp;
  SimulatorLine line(temp.File("ttySIM"), ISerialPort::BR_9600, 16);
  const std::string record(20, 'x');
  EXPECT_TRUE(line.Write(record)); // nothing unread yet
  ASSERT_TRUE(WaitUntil([&] { return line.Unread() == 20; }));
  EXPECT_FALSE(line.Write(record));
}

// Nobody reads the line: once the pseudo-terminal is full, a write drops what finds no room
// instead of waiting for a reader (a simulator writes under its own lock).
TEST(SimulatorLine, AFullLineDropsInsteadOfWaitingForTheDriver) {
  TempDir temp;
  SimulatorLine line(temp.File("ttySIM"), ISerialPort::BR_9600, SimulatorLine::Unlimited);
  const std::string block(1024, 'x');
  int dropped = 0;
  for (int i = 0; i < 256 && dropped < 2; ++i) // more than any pseudo-terminal holds
    if (!line.Write(block))
      ++dropped;
  EXPECT_EQ(dropped, 2);
}

TEST(SimulatorLine, ReadsBackTheSpeedTheDriverSets) {
  TempDir temp;
  SimulatorLine line(temp.File("ttySIM"), ISerialPort::BR_9600, SimulatorLine::Unlimited);
  EXPECT_EQ(line.Speed(), 9600u);
  const int driver = ::open(line.LinkPath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_NE(driver, -1);
  termios mode{};
  ASSERT_EQ(::tcgetattr(driver, &mode), 0);
  EXPECT_EQ(mode.c_lflag & (ECHO | ICANON), 0u); // raw from the start
  cfsetspeed(&mode, B19200);
  ASSERT_EQ(::tcsetattr(driver, TCSANOW, &mode), 0);
  EXPECT_EQ(line.Speed(), 19200u);
  ::close(driver);
}

TEST(SimulatorThread, TurnsUntilStoppedAndFallsSilentOnAFailure) {
  std::mutex mutex;
  int turns = 0;
  {
    Simulators::SimulatorThread thread(mutex, "TestSimulator");
    thread.Start([&](std::unique_lock<std::mutex> &lock) {
      ++turns;
      lock.unlock();
      std::this_thread::yield(); // as a turn waiting on its line would
      lock.lock();
    });
    EXPECT_TRUE(WaitUntil([&] {
      std::lock_guard<std::mutex> hold(mutex);
      return turns >= 3;
    }));
  }

  testing::internal::CaptureStderr();
  std::atomic<bool> turned{false};
  Simulators::SimulatorThread failing(mutex, "TestSimulator");
  failing.Start([&](std::unique_lock<std::mutex> &) {
    turned = true;
    throw std::runtime_error("line gone");
  });
  ASSERT_TRUE(WaitUntil([&] { return turned.load(); }));
  failing.Stop();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "TestSimulator: line gone\n");
}

TEST(OutputSchedule, HandsOutWhatIsDueInTimeOrderAndEqualTimesInTheOrderAdded) {
  Simulators::OutputSchedule<int> schedule;
  schedule.Add(20, "c");
  schedule.Add(10, "a");
  schedule.Add(10, "b");
  EXPECT_EQ(schedule.Earliest(15), 10);
  EXPECT_EQ(schedule.Bytes(), 3u);
  std::string taken;
  for (std::string item; schedule.TakeDue(15, item);)
    taken += item;
  EXPECT_EQ(taken, "ab");
  EXPECT_EQ(schedule.Earliest(15), 15);
  EXPECT_FALSE(schedule.Empty());
  schedule.Clear();
  EXPECT_TRUE(schedule.Empty());
}

TEST(OutputSchedule, APacedItemKeepsTheRateNotTheBacklog) {
  EXPECT_EQ(Simulators::NextDue(100, 10, 105), 110); // on time
  EXPECT_EQ(Simulators::NextDue(100, 10, 150), 160); // fell behind
}

// A system test counts these lines against the records a driver kept: silent in a test's
// own process until a simulator's main turns them on, then one numbered line per record.
TEST(SentRecordLog, SilentUntilTurnedOnThenOneNumberedLinePerRecord) {
  testing::internal::CaptureStdout();
  Simulators::RecordSent();
  Simulators::LogSentRecords("magsim");
  Simulators::RecordSent();
  Simulators::RecordSent();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "magsim: sent record 1\nmagsim: sent record 2\n");
}

} // namespace
