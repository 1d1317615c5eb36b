// The event source reading an in-memory line: what the receiver sends becomes samples, and
// the baud-rate search steps the line itself until the receiver's rate is found.
#include "FixwatchLib/GPSEventSource.h"
#include "FixwatchLib/NMEAChecksum.h"

#include "TarvoFramework/logging/FilterLogger.h"

#include "TarvoTesting/MemorySerialPort.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/TestBroker.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Brinewright::FixwatchLib {
namespace {

using TarvoFramework::ISerialPort;
using TarvoFramework::Logger;
using Tidings::GPSSampleEvent;

const std::chrono::seconds patience(30);

// The output of one second of the minute 20:15 UTC, the 30th unless another is given.
std::string Burst(int second = 30) {
  const std::string ss = std::to_string(100 + second % 60).substr(1);
  return NMEASentence("GPZDA,2015" + ss + ".25,04,07,2014,00,00") +
         NMEASentence("GPGGA,2015" + ss + ".00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
}

class GPSEventSourceMemoryLineTest : public ::testing::Test {
protected:
  void Start(const std::vector<unsigned> &baudRates) {
    source = std::make_unique<GPSEventSource>(
        broker, *line, 1000, boost::posix_time::milliseconds(25), baudRates, logger, quiet);
    samples =
        source->sampleSubscriber.Subscribe([this](GPSEventSource &, const GPSSampleEvent &event) {
          std::lock_guard<std::mutex> guard(mutex);
          events.push_back(event);
        });
    source->Initialize();
  }

  void TearDown() override {
    if (source)
      source->Shutdown();
    if (HasFailure())
      std::cerr << logger.Dump();
  }

  std::size_t Count() {
    std::lock_guard<std::mutex> guard(mutex);
    return events.size();
  }

  // Sentence lists travel through the ORB's sequences: an initialised broker.
  TarvoFramework::IObjectBroker &broker = Tidings::Testing::TestBroker();
  const boost::shared_ptr<Brinewright::Testing::MemorySerialPort> line =
      boost::make_shared<Brinewright::Testing::MemorySerialPort>("gps-in-memory");
  Brinewright::Testing::RecordingLogger logger;
  TarvoFramework::FilterLogger quiet{logger, Logger::LT_WARNING};
  std::unique_ptr<GPSEventSource> source;
  std::mutex mutex;
  std::vector<GPSSampleEvent> events;
  TarvoFramework::SignalConnection samples;
};

TEST_F(GPSEventSourceMemoryLineTest, ABurstOnTheLineGivesItsSample) {
  Start({});
  line->Feed(Burst(29)); // under way at the opening: no sample
  line->Feed(Burst());
  ASSERT_TRUE(Brinewright::Testing::WaitUntil([&] { return Count() == 1; }, patience));
  std::lock_guard<std::mutex> guard(mutex);
  EXPECT_EQ(events[0].GetTime().tv_sec, 1404505800 - 10800 + 9930); // 2014-07-04 20:15:30 UTC
  EXPECT_NEAR(events[0].GetLatitude(), 48.1173, 1e-9);
  std::vector<std::string> sentences;
  events[0].GetSentences(sentences);
  EXPECT_EQ(sentences.size(), 2u);
}

// A receiver at 9600 baud on a line opened at 4800: what it sends is noise until the search
// has stepped the line to its rate, and then samples. It runs ten times as fast as a real one,
// a second of its output every 100 ms, so each burst ends where the next second begins.
TEST_F(GPSEventSourceMemoryLineTest, TheBaudRateSearchStepsTheLineToTheReceiversRate) {
  line->SetBaudRate(ISerialPort::BR_4800);
  std::atomic<bool> sending{true};
  std::thread receiver([&] {
    for (int second = 0; sending; ++second) {
      line->Feed(line->GetBaudRate() == ISerialPort::BR_9600 ? Burst(second)
                                                             : "\x7F\x13~*\x01\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  Start({4800, 9600});
  const bool confirmed = Brinewright::Testing::WaitUntil(
      [&] { return logger.Contains(Logger::LT_NOTICE, "GPS baud rate confirmed at 9600 baud"); },
      patience);
  sending = false;
  receiver.join();
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(line->GetBaudRate(), ISerialPort::BR_9600);
  EXPECT_GE(Count(), 2u);
}

} // namespace
} // namespace Brinewright::FixwatchLib
