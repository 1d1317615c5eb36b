#include "TarvoFramework/SerialListener.h"

#include "TarvoFramework/BwtTarvoLoadSaveBoostXml.h"
#include "TarvoFramework/SerialPort.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Wait.h"

#include <boost/thread/lock_types.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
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

TEST_F(SerialListenerTest, AHungUpLineIsRetriedWithoutEndingTheProcess) {
  auto listener = Listen();
  listener->Initialize();
  instrument.Send("before");
  ASSERT_TRUE(recorder.WaitForBurstEnd());
  instrument.HangUp();
  ASSERT_TRUE(WaitUntil([&] { return logger.Contains(Logger::LT_ERROR, "reading failed"); }));
  // A failure that repeats every pass is logged once, not every half second.
  EXPECT_EQ(logger.Count("reading failed"), 1u);
  listener->Shutdown();
}

TEST_F(SerialListenerTest, ShutdownOfAnIdleListenerIsQuick) {
  auto listener = Listen();
  listener->Initialize();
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
