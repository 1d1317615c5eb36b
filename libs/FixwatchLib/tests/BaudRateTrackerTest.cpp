// The baud-rate search over a real serial port on a pseudo-terminal: the port's rate is
// what the tracker steps, and a rate the port refuses keeps it where it is.
#include "FixwatchLib/GPSEventSource.h"

#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/serial/SerialPortSettings.h"

#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Testing;
using TarvoFramework::ISerialPort;
using TarvoFramework::Logger;
using Tracker = FixwatchLib::GPSEventSource::BaudRateTracker;

namespace {

// Drives a BaudRateTracker against a real port object opened on a pseudo-terminal, feeding it good
// and bad sample notes and reading the result back from the port's own rate. Each test calls Open
// first, because Rate dereferences the port, then builds a local tracker, which is destroyed
// before the fixture's members.
class BaudRateTrackerTest : public ::testing::Test {
protected:
  void Open(ISerialPort::BaudRate rate) {
    TarvoFramework::SerialPortSettings settings;
    settings.SetPortName(gps.DevicePath().c_str());
    settings.SetBaudRate(rate);
    port = settings.CreatePort(logger);
  }

  unsigned long Rate() const { return ISerialPort::BaudRate2Num(port->GetBaudRate()); }

  // Polls, since the rate need not have changed by the time the notes return; the 20 seconds are
  // an upper bound, and a match ends the wait early.
  bool RateBecomes(unsigned long rate) {
    return WaitUntil([&] { return Rate() == rate; }, std::chrono::seconds(20));
  }

  static void Bad(Tracker &tracker, int count) {
    for (int i = 0; i < count; ++i)
      tracker.NoteBadSample();
  }

  PtyInstrument gps;
  RecordingLogger logger;
  // Declared last so that it is destroyed first, while the logger and the pseudo-terminal it was
  // opened with still exist.
  boost::shared_ptr<ISerialPort> port;
};

TEST_F(BaudRateTrackerTest, StepsThroughTheListAndConfirmsAfterTwoGoodBlocks) {
  Open(ISerialPort::BR_9600);
  Tracker tracker(logger, *port, {4800, 9600, 38400});
  tracker.Initialize();
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, "Trying 9600 baud for GPS ..."));
  // Three bad samples make one step: 9600 is second in the list, so 38400 follows, and the next
  // three wrap round to 4800.
  Bad(tracker, 3);
  ASSERT_TRUE(RateBecomes(38400)) << logger.Dump();
  Bad(tracker, 3);
  ASSERT_TRUE(RateBecomes(4800)) << logger.Dump();

  // A bad block between two good ones does not clear the good count.
  tracker.NoteGoodSample();
  tracker.NoteBadSample();
  EXPECT_FALSE(tracker.BaudRateSolid());
  tracker.NoteGoodSample();
  EXPECT_TRUE(tracker.BaudRateSolid());
  EXPECT_TRUE(logger.Contains(Logger::LT_NOTICE, "GPS baud rate confirmed at 4800 baud"));
  // Waiting for the exit message first makes the single read of the rate below meaningful: the
  // five late bad samples have no search left to move.
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("GPS baud rate tracker exiting") == 1; }));
  Bad(tracker, 5);
  EXPECT_EQ(Rate(), 4800u);
  EXPECT_EQ(logger.Count("Trying baud rates for GPS"), 1u);
}

TEST_F(BaudRateTrackerTest, SilenceForSixSecondsMovesOn) {
  Open(ISerialPort::BR_9600);
  Tracker tracker(logger, *port, {4800, 9600});
  tracker.Initialize();
  // No samples are noted here, so silence alone must cause the step, from the last entry back to
  // the first.
  ASSERT_TRUE(WaitUntil([&] { return Rate() == 4800; }, std::chrono::seconds(10)));
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "- nothing received from GPS port"));
}

TEST_F(BaudRateTrackerTest, ARateOutsideTheListMovesToTheFirst) {
  Open(ISerialPort::BR_19200);
  Tracker tracker(logger, *port, {4800, 9600});
  tracker.Initialize();
  Bad(tracker, 3);
  EXPECT_TRUE(RateBecomes(4800)) << logger.Dump();
}

TEST_F(BaudRateTrackerTest, ARateThePortRefusesKeepsTheSearchStuck) {
  Open(ISerialPort::BR_9600);
  Tracker tracker(logger, *port, {9600, 1234});
  tracker.Initialize();
  const std::string failure = "Caught " + Tidings::RunTimeTypeName(typeid(std::invalid_argument)) +
                              " while adjusting baud rate: Unknown value for baud rate (1234)";
  // The step from 9600 to 1234 throws and the port stays at 9600, so three more bad samples try
  // 1234 again and log the same failure a second time.
  Bad(tracker, 3);
  ASSERT_TRUE(WaitUntil([&] { return logger.Count(failure) == 1; })) << logger.Dump();
  Bad(tracker, 3);
  ASSERT_TRUE(WaitUntil([&] { return logger.Count(failure) == 2; })) << logger.Dump();
  EXPECT_EQ(Rate(), 9600u);
  tracker.Shutdown();
  EXPECT_EQ(logger.Count("GPS baud rate tracker exiting"), 1u);
}

TEST_F(BaudRateTrackerTest, AnEmptyListNeverSearches) {
  Open(ISerialPort::BR_9600);
  Tracker tracker(logger, *port, {});
  // With nothing to search, the rate counts as solid even before Initialize.
  EXPECT_TRUE(tracker.BaudRateSolid());
  tracker.Initialize();
  Bad(tracker, 3);
  tracker.NoteGoodSample();
  tracker.Shutdown();
  EXPECT_EQ(logger.Count("Trying"), 0u);
  EXPECT_EQ(logger.Count("received a"), 0u);
}

} // namespace
