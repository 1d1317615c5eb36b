#include "TarvoFramework/serial/SerialListener.h"

#include "TarvoFramework/serial/SerialPort.h"
#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/ThreadWatch.h"
#include "TarvoTesting/Wait.h"

#include <boost/thread/lock_types.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <termios.h>
#include <vector>

using namespace Brinewright::TarvoFramework;
using boost::posix_time::millisec;
using Brinewright::Testing::PtyInstrument;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDirTest;
using Brinewright::Testing::WaitUntil;
using namespace std::chrono_literals;

namespace {

// Every block a listener delivered, in order.
class Recorder {
public:
  void operator()(SerialListener &, const ByteArray &block) {
    std::lock_guard<std::mutex> guard(mutex);
    blocks.emplace_back(block.begin(), block.end());
  }
  std::vector<std::string> Blocks() const {
    std::lock_guard<std::mutex> guard(mutex);
    return blocks;
  }
  std::size_t Count() const { return Blocks().size(); }
  // Waits until the last block delivered is the empty end-of-burst block.
  bool WaitForBurstEnd() const {
    return WaitUntil([&] {
      const auto b = Blocks();
      return !b.empty() && b.back().empty();
    });
  }

private:
  mutable std::mutex mutex;
  std::vector<std::string> blocks;
};

// A listener on the device side of a scripted pseudo-terminal.
class SerialListenerTest : public ::testing::Test {
protected:
  SerialListenerTest() : port(instrument.DevicePath(), logger) {
    port.Open(ISerialPort::BR_115200, ISerialPort::CS_8, ISerialPort::PAR_NONE, ISerialPort::SB_1,
              ISerialPort::FC_NONE);
  }

  std::unique_ptr<SerialListener> Listen(unsigned maxReadSize = 100) {
    auto listener = std::make_unique<SerialListener>(port, maxReadSize, millisec(10), logger);
    connection = listener->Subscribe(boost::ref(recorder));
    return listener;
  }

  PtyInstrument instrument;
  Brinewright::Testing::RecordingLogger logger;
  SerialPort port;
  Recorder recorder;
  boost::shared_ptr<boost::signals2::scoped_connection> connection;
};

std::string Joined(const std::vector<std::string> &blocks) {
  std::string all;
  for (const auto &b : blocks)
    all += b;
  return all;
}

} // namespace

TEST_F(SerialListenerTest, ABurstComesAsOneBlockThenOneEmptyBlock) {
  auto listener = Listen();
  listener->Initialize();
  instrument.Send("0123456789");
  ASSERT_TRUE(recorder.WaitForBurstEnd());
  EXPECT_EQ(recorder.Blocks(), (std::vector<std::string>{"0123456789", ""}));

  // The quiet line delivers nothing more: the next block is the next burst.
  instrument.Send("x");
  ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 4; }));
  EXPECT_EQ(recorder.Blocks(), (std::vector<std::string>{"0123456789", "", "x", ""}));
  listener->Shutdown();
}

TEST_F(SerialListenerTest, ALongBurstComesInBlocksOfAtMostMaxReadSize) {
  std::string burst;
  for (int i = 0; i < 250; ++i)
    burst.push_back(static_cast<char>(i));
  auto listener = Listen(100);
  listener->Initialize();
  instrument.Send(burst);
  ASSERT_TRUE(recorder.WaitForBurstEnd());
  const auto blocks = recorder.Blocks();
  EXPECT_EQ(Joined(blocks), burst);
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
    EXPECT_FALSE(blocks[i].empty()) << "an empty block inside the burst";
    EXPECT_LE(blocks[i].size(), 100u);
  }
  EXPECT_GE(blocks.size(), 4u);
}

TEST_F(SerialListenerTest, NoBytesNoBlocks) {
  auto listener = Listen();
  listener->Initialize();
  listener->Shutdown();
  EXPECT_EQ(recorder.Count(), 0u);
}

TEST_F(SerialListenerTest, AThrowingSubscriberIsSkippedAndLogged) {
  auto listener = Listen();
  int calls = 0;
  auto thrower = listener->Subscribe([&](SerialListener &, const ByteArray &) {
    ++calls;
    throw std::runtime_error("subscriber broke");
  });
  Recorder after;
  auto afterConnection = listener->Subscribe(boost::ref(after));
  listener->Initialize();
  instrument.Send("abc");
  ASSERT_TRUE(after.WaitForBurstEnd());
  EXPECT_EQ(after.Blocks(), (std::vector<std::string>{"abc", ""}));
  EXPECT_EQ(recorder.Blocks(), after.Blocks());
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "subscriber broke"));
  listener->Shutdown();
}

TEST_F(SerialListenerTest, AClosedPortEndsTheThreadQuietly) {
  auto listener = Listen();
  listener->Initialize();
  port.Close(false);
  ASSERT_TRUE(WaitUntil([&] { return logger.Contains(Logger::LT_NOTICE, "the port is closed"); }));
  listener->Shutdown();
}

// The device stays away through several reopenings, then comes back at its path (a
// device of its own: the fixture's pair has no lasting name to come back at).
TEST_F(SerialListenerTest, AHungUpLineIsRetriedWithoutEndingTheProcess) {
  Brinewright::Testing::TempDir tmp;
  PtyInstrument instrument{PtyInstrument::AtLink{tmp.File("ttyACM0")}};
  SerialPort port(instrument.DevicePath(), logger);
  port.Open(ISerialPort::BR_115200, ISerialPort::CS_8, ISerialPort::PAR_NONE, ISerialPort::SB_1,
            ISerialPort::FC_NONE);
  SerialListener listener(port, 100, millisec(10), logger);
  auto data = listener.Subscribe(boost::ref(recorder));
  listener.Initialize();
  instrument.Send("before");
  ASSERT_TRUE(recorder.WaitForBurstEnd());
  instrument.HangUp();
  ASSERT_TRUE(WaitUntil([&] { return logger.Contains(Logger::LT_ERROR, "has hung up"); }));
  EXPECT_NE(listener.LineFault().find(instrument.DevicePath()), std::string::npos);
  // Each reopening fails while the device is away, and is not logged above debug.
  ASSERT_TRUE(WaitUntil([&] { return listener.ReopenAttempts() >= 3; }, 60s)) << logger.Dump();
  EXPECT_EQ(logger.Matching(Logger::LT_ERROR, instrument.DevicePath()).size(), 1u);
  // At any level: the episode's line, and at most the failing call that showed the hang-up.
  EXPECT_LE(logger.Count(instrument.DevicePath()), 2u) << logger.Dump();

  instrument.ComeBack();
  ASSERT_TRUE(WaitUntil([&] { return listener.LineFault().empty(); }, 30s)) << logger.Dump();
  instrument.Send("after");
  ASSERT_TRUE(WaitUntil([&] { return Joined(recorder.Blocks()) == "beforeafter"; }));
  EXPECT_EQ(logger.Matching(Logger::LT_ERROR, instrument.DevicePath()).size(), 1u);
  listener.Shutdown();
}

namespace {

// A device that goes away and comes back at the same path, while a listener
// reads it and a driver thread keeps writing to the same port object.
struct ComeBackCase {
  const char *name;
  // Failed reopenings to wait for before the device comes back.
  unsigned failedReopenings;
  // Bytes flowing while the line hangs up.
  bool midBurst;
};

class SerialLineComesBackTest : public ::testing::TestWithParam<ComeBackCase> {
protected:
  Brinewright::Testing::TempDir tmp;
  PtyInstrument instrument{PtyInstrument::AtLink{tmp.File("ttyUSB0")}};
  Brinewright::Testing::RecordingLogger logger;
  SerialPort port{instrument.DevicePath(), logger};
  Recorder recorder;
};

} // namespace

TEST_P(SerialLineComesBackTest, TheListenerReopensThePathAndServesAgain) {
  const ComeBackCase &c = GetParam();
  port.Open(ISerialPort::BR_115200, ISerialPort::CS_8, ISerialPort::PAR_NONE, ISerialPort::SB_1,
            ISerialPort::FC_NONE);
  SerialListener listener(port, 100, millisec(10), logger);
  auto data = listener.Subscribe(boost::ref(recorder));
  std::mutex faultsMutex;
  std::vector<std::string> faults;
  auto line = listener.SubscribeLine([&](SerialListener &, const std::string &fault) {
    std::lock_guard<std::mutex> guard(faultsMutex);
    faults.push_back(fault);
  });
  listener.Initialize();
  instrument.Send("before");
  ASSERT_TRUE(WaitUntil([&] { return Joined(recorder.Blocks()) == "before"; }));

  if (c.midBurst)
    instrument.SendSplit(std::string(40, 'x'), 4, 5ms);
  instrument.HangUp();
  ASSERT_TRUE(WaitUntil([&] { return !listener.LineFault().empty(); }));
  EXPECT_THROW(port.Write(std::string("lost")), ISerialPort::SystemError);
  ASSERT_TRUE(WaitUntil([&] { return listener.ReopenAttempts() >= c.failedReopenings; }, 60s))
      << logger.Dump();

  instrument.ComeBack();
  ASSERT_TRUE(WaitUntil([&] { return listener.LineFault().empty(); }, 30s)) << logger.Dump();
  const std::string seen = Joined(recorder.Blocks());
  instrument.Send("after");
  ASSERT_TRUE(WaitUntil([&] { return Joined(recorder.Blocks()) == seen + "after"; }));
  // The driver's port object writes to the device that came back.
  port.Write(std::string("hello"));
  EXPECT_TRUE(instrument.Expect("hello"));

  EXPECT_EQ(logger.Matching(Logger::LT_ERROR, "has hung up").size(), 1u) << logger.Dump();
  EXPECT_EQ(logger.Matching(Logger::LT_NOTICE, "is back").size(), 1u) << logger.Dump();
  EXPECT_EQ(logger.Count("reading failed"), 0u) << logger.Dump();
  std::lock_guard<std::mutex> guard(faultsMutex);
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_NE(faults[0].find(port.GetPortName()), std::string::npos);
  EXPECT_EQ(faults[1], "");
  listener.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialLineComesBackTest,
                         ::testing::Values(ComeBackCase{"BackBeforeTheFirstReopening", 0, false},
                                           ComeBackCase{"GoneInTheMiddleOfABurst", 1, true}),
                         [](const ::testing::TestParamInfo<ComeBackCase> &info) {
                           return info.param.name;
                         });

TEST(SerialPortReopenTest, KeepsTheOldLineWhileThePathIsAway) {
  Brinewright::Testing::TempDir tmp;
  PtyInstrument instrument{PtyInstrument::AtLink{tmp.File("ttyS9")}};
  SerialPort port(instrument.DevicePath());
  port.Open(ISerialPort::BR_9600, ISerialPort::CS_8, ISerialPort::PAR_NONE, ISerialPort::SB_2,
            ISerialPort::FC_NONE);
  const int descriptor = port.GetFileDes();
  instrument.HangUp();
  EXPECT_THROW(port.Reopen(), ISerialPort::SystemError);
  EXPECT_TRUE(port.IsOpen());
  instrument.ComeBack();
  port.Reopen();
  // Same descriptor number, same line settings, the new device.
  EXPECT_EQ(port.GetFileDes(), descriptor);
  termios line{};
  ASSERT_EQ(::tcgetattr(descriptor, &line), 0);
  EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B9600));
  EXPECT_NE(line.c_cflag & CSTOPB, 0u);
  port.Write(std::string("ok"));
  EXPECT_TRUE(instrument.Expect("ok"));
  port.Close(true);
  EXPECT_THROW(port.Reopen(), ISerialPort::PortClosed);
}

TEST_F(SerialListenerTest, ShutdownOfAnIdleListenerIsQuick) {
  auto listener = Listen();
  listener->Initialize();
  const auto start = std::chrono::steady_clock::now();
  listener->Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
}

// A quiet line costs the listener no wake-up: it sleeps until a byte, a hang-up or the stop.
TEST_F(SerialListenerTest, AnIdleListenerMakesNoTimedWakeUps) {
  auto listener = Listen();
  const Brinewright::Testing::ThreadWatch watch;
  listener->Initialize();
  const auto started = watch.StartedIds();
  ASSERT_EQ(started.size(), 1u);
  const Brinewright::Testing::ThreadActivity thread(started[0]);
  ASSERT_TRUE(WaitUntil([&] { return thread.Asleep(); }));
  const long asleep = thread.WakeUps();
  // A wait that looked at its stop once a second would wake twice in this time. One switch is
  // allowed: the thread may have been asleep on its start-up lock, not yet in its wait.
  EXPECT_FALSE(WaitUntil([&] { return thread.WakeUps() - asleep > 1; }, 2500ms))
      << "woke " << thread.WakeUps() - asleep << " times on a quiet line";

  // The stop ends the wait at once, and bytes still come, each burst ended by the gap.
  instrument.Send("abc");
  ASSERT_TRUE(recorder.WaitForBurstEnd());
  EXPECT_EQ(recorder.Blocks(), (std::vector<std::string>{"abc", ""}));
  ASSERT_TRUE(WaitUntil([&] { return thread.Asleep(); }));
  const auto start = std::chrono::steady_clock::now();
  listener->Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
}

TEST_F(SerialListenerTest, InitializeOnceOnly) {
  auto listener = Listen();
  listener->Shutdown(); // before Initialize: nothing, still startable
  listener->Initialize();
  try {
    listener->Initialize();
    FAIL() << "started twice";
  } catch (const SerialListener::AlreadyInitialized &e) {
    EXPECT_STREQ(e.what(), "This object instance was already initialized");
  }
  listener->Shutdown();
  listener->Shutdown();
  EXPECT_THROW(listener->Initialize(), SerialListener::AlreadyInitialized);
  // What callers raise for a listener they have not started or have stopped.
  EXPECT_STREQ(SerialListener::NotInitialized().what(),
               "This object instance has not been initialized or was shut down");
}

TEST_F(SerialListenerTest, HoldingTheFiringMutexKeepsDeliveriesOut) {
  auto listener = Listen();
  listener->Initialize();
  {
    boost::unique_lock<ILockableConcept> firing(listener->FiringMutex());
    instrument.Send("held");
    // The listener reads, then waits for the mutex to deliver.
    EXPECT_FALSE(WaitUntil([&] { return recorder.Count() > 0; }, 100ms));
    connection.reset();
  }
  listener->Shutdown();
  EXPECT_EQ(recorder.Count(), 0u);
}

// A framer that knows its record ended asks for no empty block, or for a longer quiet, after
// the block; the block after it has the gap again.
TEST_F(SerialListenerTest, ABlockThatEndsARecordNeedsNoGap) {
  for (const boost::posix_time::time_duration quiet :
       {ISerialPort::TimeSpan_Infinite,
        boost::posix_time::time_duration(boost::posix_time::hours(1))}) {
    SCOPED_TRACE(boost::posix_time::to_simple_string(quiet));
    Recorder blocks;
    auto listener = std::make_unique<SerialListener>(port, 100, millisec(10), logger);
    const auto recorded = listener->Subscribe(boost::ref(blocks));
    const auto framer = listener->Subscribe([&](SerialListener &source, const ByteArray &block) {
      if (!block.empty() && block.back() == '\n')
        source.QuietAfterBlock(quiet);
    });
    listener->Initialize();
    instrument.Send("ab\n");
    ASSERT_TRUE(WaitUntil([&] { return blocks.Count() == 1; }));
    EXPECT_FALSE(WaitUntil([&] { return blocks.Count() > 1; }, 300ms))
        << "an empty block after a record's end";
    instrument.Send("cd");
    ASSERT_TRUE(blocks.WaitForBurstEnd());
    EXPECT_EQ(blocks.Blocks(), (std::vector<std::string>{"ab\n", "cd", ""}));
    listener->Shutdown();
  }
  SerialListener listener(port, 100, millisec(10), logger);
  EXPECT_THROW(listener.QuietAfterBlock(boost::posix_time::time_duration(0, 0, 0, 0)),
               std::invalid_argument);
}

TEST(SerialListenerConstructionTest, RefusesSettingsThatWouldSpin) {
  PtyInstrument instrument;
  SerialPort port(instrument.DevicePath());
  EXPECT_THROW(SerialListener(port, 0, millisec(10)), std::invalid_argument);
  EXPECT_THROW(SerialListener(port, 100, millisec(0)), std::invalid_argument);
}

namespace {
struct ListenerHolder {
  SerialListenerSettings listener;
  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    archive &boost::serialization::make_nvp("serialListener", listener);
  }
  void Save(const std::string &file) const { SaveBoostXml(file, *this); }
};
} // namespace

TEST(SerialListenerSettingsTest, StoresWholeMilliseconds) {
  Brinewright::Testing::TempDir tmp;
  const std::string file = tmp.File("settings.xml");
  ListenerHolder().Save(file);
  const std::string text = ReadFile(file);
  EXPECT_NE(text.find("<maxReadSize>100</maxReadSize>"), std::string::npos);
  EXPECT_NE(text.find("<intercharacterGapTimeoutMs>10</intercharacterGapTimeoutMs>"),
            std::string::npos);

  std::string edited = text;
  edited.replace(edited.find(">10<"), 4, ">25<");
  tmp.Write("settings.xml", edited);
  ListenerHolder loaded;
  LoadBoostXml(file, loaded, false);
  EXPECT_EQ(loaded.listener.GetIntercharacterGapTimeout(), millisec(25));
  EXPECT_EQ(loaded.listener.GetMaxReadSize(), 100u);
}

// A pseudo-terminal's own number may be handed to another pair once its master is gone.
TEST(SerialPortReopenTest, APseudoTerminalNumberIsNotOpenedAgain) {
  PtyInstrument instrument;
  SerialPort port(instrument.DevicePath());
  port.Open(ISerialPort::BR_9600, ISerialPort::CS_8, ISerialPort::PAR_NONE, ISerialPort::SB_1,
            ISerialPort::FC_NONE);
  instrument.HangUp();
  EXPECT_THROW(port.Reopen(), ISerialPort::PortException);
  EXPECT_TRUE(port.IsOpen());
}

namespace {

// The blocks and the cuts a listener delivered, in one order: "cut" (what is held is cut off),
// "cut inside" (what follows begins inside a record), or the block's bytes.
class CutRecorder {
public:
  explicit CutRecorder(SerialListener &listener)
      : data(listener.Subscribe([this](SerialListener &, const ByteArray &block) {
          if (!block.empty())
            Add(std::string(block.begin(), block.end()));
        })),
        cuts(listener.SubscribeCut(
            [this](SerialListener &, bool midRecord) { Add(midRecord ? "cut inside" : "cut"); })) {}
  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> guard(mutex);
    return events;
  }
  std::string Joined() const {
    std::string all;
    for (const std::string &e : Events())
      if (e.compare(0, 3, "cut") != 0)
        all += e;
    return all;
  }

private:
  void Add(const std::string &event) {
    std::lock_guard<std::mutex> guard(mutex);
    events.push_back(event);
  }
  mutable std::mutex mutex;
  std::vector<std::string> events;
  boost::shared_ptr<boost::signals2::scoped_connection> data, cuts;
};

} // namespace

// A framer learns of every cut before the next block: every opening is cut inside a record,
// whether bytes come at once or long after it, as only the content can tell a record's start.
TEST_F(SerialListenerTest, EveryOpeningIsCutInsideARecord) {
  for (const bool talking : {true, false}) {
    SCOPED_TRACE(talking ? "talking" : "quiet");
    SerialListener listener(port, 100, millisec(10), logger);
    CutRecorder recorder(listener);
    if (talking)
      instrument.Send("tail of a line\r\n");
    ASSERT_TRUE(!talking || WaitUntil([&] {
      bool readable = true, writeable = false;
      port.WaitForPortState(millisec(1), readable, writeable, false);
      return readable;
    }));
    listener.Initialize();
    instrument.Send("next\r\n");
    ASSERT_TRUE(WaitUntil([&] {
      const std::string all = recorder.Joined();
      return all.size() >= 6 && all.compare(all.size() - 6, 6, "next\r\n") == 0;
    }));
    const std::vector<std::string> events = recorder.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "cut inside");
    EXPECT_EQ(std::count(events.begin(), events.end(), "cut inside"), 1);
    listener.Shutdown();
  }
}

// Each hang-up cuts off what the framers hold, before the line is reopened; each reopening, quiet
// or not, is a cut inside a record before the bytes of the new line.
TEST(SerialListenerCutTest, EveryHangUpCutsTheLine) {
  Brinewright::Testing::TempDir tmp;
  PtyInstrument instrument{PtyInstrument::AtLink{tmp.File("ttyUSB0")}};
  Brinewright::Testing::RecordingLogger logger;
  SerialPort port{instrument.DevicePath(), logger};
  port.Open(ISerialPort::BR_115200, ISerialPort::CS_8, ISerialPort::PAR_NONE, ISerialPort::SB_1,
            ISerialPort::FC_NONE);
  SerialListener listener(port, 100, millisec(10), logger);
  CutRecorder recorder(listener);
  listener.Initialize();
  std::string sent;
  for (int round = 0; round < 2; ++round) {
    const std::string half = "half " + std::to_string(round);
    instrument.Send(half);
    sent += half;
    ASSERT_TRUE(WaitUntil([&] { return recorder.Joined() == sent; }));
    instrument.HangUp();
    ASSERT_TRUE(WaitUntil([&] {
      const auto e = recorder.Events();
      return !e.empty() && e.back() == "cut";
    }));
    instrument.ComeBack();
    ASSERT_TRUE(WaitUntil([&] { return listener.LineFault().empty(); }, 30s)) << logger.Dump();
  }
  instrument.Send("whole\r\n");
  sent += "whole\r\n";
  ASSERT_TRUE(WaitUntil([&] { return recorder.Joined() == sent; }));
  const std::vector<std::string> events = recorder.Events();
  // The start and the two reopenings; each hang-up's cut comes before its reopening's.
  EXPECT_EQ(std::count(events.begin(), events.end(), "cut inside"), 3);
  EXPECT_GE(std::count(events.begin(), events.end(), "cut"), 2);
  listener.Shutdown();
}
