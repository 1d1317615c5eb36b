#include "OpticsLib/EcoSensorEventSource.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/serial/SerialPortSettings.h"
#include "TarvoTesting/FramerFeeds.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace Brinewright::EcoSensorLib;
using Brinewright::TarvoFramework::ISerialPort;
using Brinewright::TarvoFramework::ObjectBroker;
using Brinewright::TarvoFramework::SerialPortSettings;
using Brinewright::Testing::PtyInstrument;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::ThrownText;
using Brinewright::Testing::WaitUntil;

namespace {

class EcoSensorEventSourceTest : public ::testing::Test {
protected:
  EcoSensorEventSourceTest() {
    SerialPortSettings portSettings;
    portSettings.SetPortName(sensor.DevicePath().c_str());
    port = portSettings.CreatePort(logger);
    source = std::make_unique<EcoSensorEventSource>(broker, *port, 1000,
                                                    boost::posix_time::milliseconds(25), logger);
    connection =
        source->lineSignal.connect([this](EcoSensorEventSource &, const std::string &line) {
          std::lock_guard<std::mutex> guard(mutex);
          lines.push_back(line);
        });
  }
  ~EcoSensorEventSourceTest() override {
    connection.disconnect();
    source.reset();
  }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(mutex);
    return lines;
  }
  bool WaitForLines(std::size_t count) {
    return WaitUntil([&] { return Lines().size() >= count; });
  }

  PtyInstrument sensor;
  RecordingLogger logger;
  ObjectBroker broker{false};
  boost::shared_ptr<ISerialPort> port;
  std::unique_ptr<EcoSensorEventSource> source;
  boost::signals2::connection connection;
  std::mutex mutex;
  std::vector<std::string> lines;
};

} // namespace

// The first line after the opening may be a sample's tail: it passes only as a reply line.
TEST_F(EcoSensorEventSourceTest, EmptyLinesNeverReachTheSubscriber) {
  source->Initialize();
  sensor.Send("Ver 4.1\r\n\r\ndef\r");
  sensor.Send("xyz\n");
  ASSERT_TRUE(WaitForLines(3));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Ver 4.1", "def", "xyz"}));
  source->Shutdown();
}

TEST_F(EcoSensorEventSourceTest, LinesSurviveBytesArrivingOneByOne) {
  source->Initialize();
  sensor.SendSplit("ail\r\nabc\r\n\r\ndef\r", 1, std::chrono::milliseconds(30));
  sensor.Send("\n");
  ASSERT_TRUE(WaitForLines(2));
  source->Shutdown();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"abc", "def"}));
}

TEST_F(EcoSensorEventSourceTest, TheLifeCycleRunsOnce) {
  EXPECT_EQ(ThrownText<EcoSensorEventSource::NotInitialized>([&] { source->Shutdown(); }),
            "This class instance has not been initialized");
  source->Initialize();
  EXPECT_EQ(ThrownText<EcoSensorEventSource::AlreadyInitialized>([&] { source->Initialize(); }),
            "This class instance was already initialized");
  source->Shutdown();
  EXPECT_NO_THROW(source->Shutdown());
  EXPECT_THROW(source->Initialize(), EcoSensorEventSource::AlreadyInitialized);

  // Nothing is read after the shutdown.
  sensor.Send("late\r");
  EXPECT_FALSE(WaitUntil([&] { return !Lines().empty(); }, std::chrono::milliseconds(300)));
}

// The sensor's sample lines arrive whole however the line delivers them: a byte at a time, many
// in one read, without a pause, with line noise (a line of its own) between them, or with the
// line going quiet inside each line, after each or after every 15 bytes as behind a USB adapter
// (longer than the listener's gap).
TEST_F(EcoSensorEventSourceTest, TheFeedsGiveTheSampleLines) {
  source->Initialize();
  const std::vector<std::string> expected = {
      "12/18/26\t05:20:18\t695\t1234\t700\t2345\t460\t3456\t545",
      "12/18/26\t05:20:19\t695\t1235\t700\t2346\t460\t3457\t545",
      "12/18/26\t05:20:20\t695\t1236\t700\t2347\t460\t3458\t545"};
  const std::vector<std::string> messages = {expected[0] + "\r\n", expected[1] + "\n",
                                             expected[2] + "\r"};
  const std::string noise = "\x7F\x11~noise";
  // Longer than the listener's read gap, which the port counts in tenths of a second.
  const std::chrono::milliseconds quiet(250);
  const std::size_t pauseEvery = 20;
  std::size_t before = 0;
  sensor.Send("45\r\n"); // the tail of a sample under way at the opening
  std::vector<Brinewright::Testing::FramerFeed> feeds =
      Brinewright::Testing::FramerFeedsWithPauses(messages, noise + "\r\n", 7, pauseEvery);
  feeds.push_back(Brinewright::Testing::RecordPerTransferFeed(messages, "\r"));
  feeds.push_back(Brinewright::Testing::AdapterTransferFeed(messages));
  for (const auto &feed : feeds) {
    for (const std::string &read : feed.reads) {
      if (read.empty())
        std::this_thread::sleep_for(quiet); // a pause inside a line, as SendSplit makes
      else
        sensor.Send(read);
    }
    const std::size_t noiseLines = feed.name == "GarbageBetween" ? 4 : 0;
    ASSERT_TRUE(WaitForLines(before + expected.size() + noiseLines)) << feed.name;
    std::vector<std::string> got = Lines();
    got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(before));
    before += got.size();
    got.erase(std::remove(got.begin(), got.end(), noise), got.end());
    EXPECT_EQ(got, expected) << feed.name;
  }
  source->Shutdown();
}
