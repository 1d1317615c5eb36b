// Packet protocol 2 over simulated modems, with its minutes shortened, and its status frame.
#include "SimulatedUnits.h"

#include "UmodemLib/UmodemProtocol2.h"
#include "UmodemLib/UmodemStatusFrame.h"

#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::UmodemLib;
using TarvoFramework::ByteArray;
using Testing::RecordingLogger;

namespace {

ByteArray Filled(std::size_t count, unsigned char value = 'a') {
  ByteArray bytes;
  bytes.resize(count, value);
  return bytes;
}

TEST(UmodemStatusFrame, TimesEncodeAsYearThenOneBytePerPiece) {
  ByteArray out;
  EncodeStatusTime(out, "2024-03-05-07-08-09");
  EXPECT_EQ(Bytes({0xE8, 0x07, 3, 5, 7, 8, 9}), out);
  EncodeStatusTime(out, "0000-00-00-00-00-00");
  EXPECT_EQ(Filled(7, 0), out);
  // The pieces before a bad one stand.
  EXPECT_THROW(EncodeStatusTime(out, "2024-03-x5-07-08-09"), std::invalid_argument);
  EXPECT_EQ(Bytes({0xE8, 0x07, 3, 0, 0, 0, 0}), out);
  EXPECT_THROW(EncodeStatusTime(out, "2024-03-05-07-08"), std::invalid_argument);
  EXPECT_EQ(Bytes({0xE8, 0x07, 3, 5, 7, 8, 0}), out);
}

TEST(UmodemStatusFrame, WholeNumbersOnly) {
  const struct {
    double value;
    std::uint32_t expected;
  } cases[] = {
      {12.0, 12}, {-12.0, 0xFFFFFFF4u},       {-3.0, 0xFFFFFFFDu}, {0.4, 0}, {-0.4, 0}, {0.0, 0},
      {1.0, 1},   {4294967295.0, 0xFFFFFFFFu}};
  for (const auto &c : cases)
    EXPECT_EQ(c.expected, StatusWholeNumber(c.value)) << c.value;
  for (double bad : {12.5, 165.5, -1.5, 4294967296.0})
    EXPECT_THROW(StatusWholeNumber(bad), std::range_error) << bad;
}

TEST(UmodemStatusFrame, StatisticsBlock) {
  Umodem::Odometers odometers;
  odometers.errorMessages = 0x0102;
  odometers.downlinksSent = 3;
  odometers.packetsReceived = 0xFFFF;
  CACSTInfo info;
  info.mode = 1;
  info.numFramesBadCRC = 0x1FF;
  info.meanSquaredError = -12.0;
  info.snrIn = 0.4;
  info.snrOut = -0.4;
  ByteArray out;
  EncodeStatusStatistics(out, odometers, 300, info);
  ASSERT_EQ(StatusStatisticsSize, out.size());
  EXPECT_EQ(Bytes({0x02, 0x01, 3, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x2C, 1, 0, 0, 0xFF}),
            ByteArray(out.begin(), out.begin() + 15));
  EXPECT_EQ(Bytes({1, 0xF4, 0xFF, 0xFF, 0xFF}), ByteArray(out.begin() + 15, out.begin() + 20));
  EXPECT_EQ(Bytes({0, 0, 0, 0, 0, 1, 0, 0, 0, 0}), ByteArray(out.begin() + 25, out.begin() + 35));

  // A fraction: the sign bytes stand, the numbers stay 0.
  info.rss = -165.5;
  out.clear();
  EXPECT_THROW(EncodeStatusStatistics(out, odometers, 9, info), std::range_error);
  ASSERT_EQ(StatusStatisticsSize, out.size());
  EXPECT_EQ(9, out[10]);
  EXPECT_EQ(1, out[15]);
  EXPECT_EQ(1, out[20]);
  EXPECT_EQ(Filled(4, 0), ByteArray(out.begin() + 16, out.begin() + 20));
  // A counter beyond 16 bits: nothing is written.
  odometers.downlinksSent = 70000;
  out.clear();
  EXPECT_THROW(EncodeStatusStatistics(out, odometers, 0, info), std::range_error);
  EXPECT_TRUE(out.empty());
}

// One minute of the protocol lasts 100 ms here.
const double MinuteScale = 100.0 / 60000.0;

class UmodemProtocol2Test : public ::testing::Test {
protected:
  UmodemProtocol2Test() {
    units.nearSettings.SetSendQueueTimeout(100);
    units.nearSettings.SetGetProtocolLostCommunicationsTimeout(600);
    units.nearSettings.SetOSGHeatBeatTimeout(600);
  }
  ~UmodemProtocol2Test() override { protocol.reset(); }

  void Start() {
    units.Open();
    protocol =
        std::make_unique<UmodemProtocol2>(units.nearDriver, units.nearSettings, logger, 1, 2);
    protocol->SetTimeScale(MinuteScale);
    connections.push_back(protocol->SubscribeSentMessage(
        [this](UmodemProtocol2 &, unsigned id, bool success, bool timeOut, bool abort) {
          Record([&] { sent.emplace_back(id, success, timeOut, abort); });
        }));
    connections.push_back(
        protocol->SubscribeOSGReport([this](UmodemProtocol2 &, const ByteArray &frame) {
          Record([&] { reports.push_back(frame); });
        }));
    connections.push_back(
        protocol->SubscribeReceivedFrame([this](UmodemProtocol2 &, const ByteArray &data) {
          Record([&] { frames.push_back(data.ToASCIIString()); });
        }));
    protocol->Initialize();
  }

  template <class F> void Record(F change) {
    std::lock_guard<std::mutex> lock(mutex);
    change();
    history.push_back(history.size());
    changed.notify_all();
  }
  // Waits until the condition over the records holds.
  template <class F>
  bool Await(F condition, std::chrono::seconds deadline = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, deadline, condition);
  }
  std::size_t Sends() const {
    std::size_t count = 0;
    for (const std::string &line : units.nearModem->Received())
      count += line.compare(0, 13, "$CCCYC,0,1,2,") == 0;
    return count;
  }

  RecordingLogger logger;
  SimulatedUnits units{logger};
  std::unique_ptr<UmodemProtocol2> protocol;
  std::vector<UmodemProtocol2::Connection> connections;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::tuple<unsigned, bool, bool, bool>> sent;
  std::vector<ByteArray> reports;
  std::vector<std::string> frames;
  std::vector<std::size_t> history;
};

using Outcome = std::tuple<unsigned, bool, bool, bool>;

TEST_F(UmodemProtocol2Test, APacketWaitsForTheRemoteThenIsSentAndAcknowledged) {
  Start();
  protocol->SendPacket(std::string("to the far unit"), 7, 2, 0);
  // The channel is taken until the far unit is heard: its packet ends the wait.
  EXPECT_EQ(0u, Sends());
  units.farDriver->SendPacket(3, 2, 1, 0, true, std::string("hello"), 1);
  ASSERT_TRUE(Await([this] { return !sent.empty(); }));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(std::vector<std::string>{"hello"}, frames);
  EXPECT_EQ(std::vector<Outcome>{Outcome(7, true, false, false)}, sent);
  EXPECT_EQ(1u, Sends());
}

TEST_F(UmodemProtocol2Test, WithoutAcknowledgementsTheTriesRunOut) {
  Start();
  UmodemSim::ModemSimulator::Faults deaf;
  deaf.withholdAcks = true;
  units.farModem->SetFaults(deaf);
  protocol->AbortQueue(); // nothing pending: this only frees the channel
  protocol->SendPacket(std::string("unheard"), 8, 1, 0);
  ASSERT_TRUE(Await([this] { return !sent.empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(std::vector<Outcome>{Outcome(8, false, false, false)}, sent);
  EXPECT_EQ(2u, Sends()); // maxTries + 1
}

TEST_F(UmodemProtocol2Test, ChecksRefusePacketsWithTheirTexts) {
  const auto refusal = [](UmodemProtocol2 &p, const ByteArray &data, unsigned tries,
                          unsigned rate) {
    try {
      p.SendPacket(data, 1, tries, rate);
    } catch (const std::invalid_argument &e) {
      return std::string("invalid_argument");
    } catch (const std::runtime_error &e) {
      return std::string(e.what());
    }
    return std::string();
  };
  {
    units.Open();
    // Gone before Start opens the drivers again: it shares the first near driver.
    UmodemProtocol2 idle(units.nearDriver, units.nearSettings, logger, 1, 2);
    EXPECT_THROW(idle.SendPacket(Filled(4), 1, 1, 1), std::invalid_argument);
    EXPECT_EQ("The Protocol is not initialized.", refusal(idle, Filled(4), 1, 0));
  }

  Start();
  // Keep the first packet's abort report waiting, so the abort state lasts.
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  const auto hold =
      protocol->SubscribeSentMessage([opened](UmodemProtocol2 &, unsigned, bool, bool, bool abort) {
        if (abort)
          opened.wait_for(std::chrono::seconds(20));
      });
  const struct {
    ByteArray data;
    unsigned tries, rate;
    const char *text;
  } cases[] = {
      {Filled(32), 1, 0, ""}, // L x F of rate 0: queued
      {Filled(33), 1, 0, "Invalid Message Size"},
      {ByteArray(), 1, 0, "Invalid Message Size"},
      {Filled(193), 1, 2, "Invalid Message Size"},
      {Filled(4), 0, 0, "Invalid maxTries value"},
      {Filled(4), 1, 1, "invalid_argument"},
      {Filled(4), 1, 4, "invalid_argument"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.text, refusal(*protocol, c.data, c.tries, c.rate)) << c.text;
  protocol->AbortQueue();
  ASSERT_TRUE(Testing::WaitUntil([this] { return logger.Count("OnPacketItemProcessed") > 0; }));
  EXPECT_EQ("cannot enqueue frame as abort called", refusal(*protocol, Filled(4), 1, 0));
  EXPECT_EQ("cannot enqueue frame as abort called", refusal(*protocol, Bytes({2, 0}), 1, 0));
  open.set_value();
  // The abort state ends with the last pending packet.
  ASSERT_TRUE(Testing::WaitUntil([&] { return refusal(*protocol, Bytes({2, 0}), 1, 0).empty(); }));
}

TEST_F(UmodemProtocol2Test, AStatusRequestIsAnsweredWithAStatusReport) {
  Start();
  ByteArray data = Filled(130);
  data[64] = 2; // the second frame of rate 2 begins with 02 00
  data[65] = 0;
  protocol->SendPacket(data, 9, 1, 2);
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(Bytes({3, 0, 1, 0}), ByteArray(reports[0].begin(), reports[0].begin() + 4));
  EXPECT_TRUE(sent.empty());
  const auto traces = logger.Matching(RecordingLogger::LT_DEBUG,
                                      "UmodemProtocol2::FireOSGReportSignal statusFrame=");
  ASSERT_EQ(1u, traces.size());
  const std::string digits = traces[0].substr(traces[0].find('=') + 1);
  EXPECT_EQ(512u, digits.size());
  EXPECT_EQ(reports[0].ToHexString(), digits);
  EXPECT_EQ(std::string::npos, digits.find_first_not_of("0123456789ABCDEF"));
}

TEST_F(UmodemProtocol2Test, AHeartbeatBeforeAnyContactIsAllZeros) {
  units.nearSettings.SetOSGHeatBeatTimeout(1);
  units.nearSettings.SetGetProtocolLostCommunicationsTimeout(0);
  Start();
  ASSERT_TRUE(Await([this] { return reports.size() >= 2; }));
  ByteArray expected = Filled(StatusFrameSize, 0);
  expected[0] = 3;
  expected[2] = 1;
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(expected, reports[0]);
  EXPECT_EQ(expected, reports[1]); // no lost-communications reports: that timer is off
  EXPECT_TRUE(logger.Contains(RecordingLogger::LT_WARNING, "switches that timer off"));
}

// Powering the modem off drops the owner's pointer; the protocol's timer thread still builds
// its status reports from the driver it shares.
TEST_F(UmodemProtocol2Test, TheOwnerDroppingItsDriverLeavesTheProtocolsOwn) {
  units.nearSettings.SetOSGHeatBeatTimeout(1);
  units.nearSettings.SetGetProtocolLostCommunicationsTimeout(0);
  Start();
  ASSERT_TRUE(Await([this] { return !reports.empty(); }));
  units.nearDriver.reset();
  std::size_t seen = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    seen = reports.size();
  }
  EXPECT_TRUE(Await([&] { return reports.size() >= seen + 2; }));
  protocol->Shutdown();
}

TEST_F(UmodemProtocol2Test, SilenceAbortsThePendingAndFreesTheChannel) {
  units.nearSettings.SetGetProtocolLostCommunicationsTimeout(5);
  Start();
  protocol->SendPacket(std::string("never sent"), 4, 1, 0);
  ASSERT_TRUE(Await([this] { return !sent.empty() && !reports.empty(); }));
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(std::vector<Outcome>{Outcome(4, false, false, true)}, sent);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(Bytes({3, 0, 2, 0}), ByteArray(reports[0].begin(), reports[0].begin() + 4));
  }
  EXPECT_EQ(0u, Sends());
  // The channel is free again and, once the aborted packet is dealt with, the next goes out.
  ASSERT_TRUE(Testing::WaitUntil([this] { return protocol->GetChannelTokenCount() == 1; }));
  ASSERT_TRUE(Testing::WaitUntil([this] {
    try {
      protocol->SendPacket(std::string("sent"), 5, 1, 0);
      return true;
    } catch (const std::runtime_error &) {
      return false; // the abort state lasts until then
    }
  }));
  ASSERT_TRUE(Await([this] { return sent.size() == 2; }));
  EXPECT_EQ(Outcome(5, true, false, false), sent[1]);
}

TEST_F(UmodemProtocol2Test, WithoutTheChannelWithinTheSendQueueTimeThePacketTimesOut) {
  units.nearSettings.SetSendQueueTimeout(1);
  Start(); // the channel stays taken: the far unit is never heard
  protocol->SendPacket(std::string("too late"), 6, 1, 0);
  ASSERT_TRUE(Await([this] { return !sent.empty(); }));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(std::vector<Outcome>{Outcome(6, false, true, false)}, sent);
  EXPECT_EQ(0u, Sends());
  EXPECT_TRUE(logger.Contains(RecordingLogger::LT_WARNING,
                              "UmodemProtocol2::OnPacketItemProcessed Timed Out"));
}

TEST_F(UmodemProtocol2Test, WithoutTheChannelWithinTheSendQueueTimeAPingFails) {
  units.nearSettings.SetSendQueueTimeout(1);
  Start(); // the channel stays taken: the far unit is never heard
  EXPECT_EQ("UmodemProtocol2::Ping: the channel was not free within the send-queue time-out of 1 "
            "minutes",
            Testing::ThrownText<std::runtime_error>([this] { protocol->Ping(2); }));
  EXPECT_EQ(0, protocol->GetChannelTokenCount());
}

// Receive statistics as a version-6 modem writes them: mode 1, PSK error 3, 3 frames expected
// of which 1 had a bad CRC, RSS -100, SNR in 12 and out -3, mean squared error -12 and noise
// deviation 5.
const char *const Statistics = "CACST,6,20261217,102030.0000,1,0,25.5,31.2,8.1,140,3,0.5,0.25,"
                               "-1.5,2.0,1,2,1,3,2,3,1,-100,12,-3,832,-12,150,0.1,5,25000,5000,0";

TEST_F(UmodemProtocol2Test, ReceiveStatisticsFreeTheChannelAndFillTheStatusFrame) {
  Start();
  units.nearModem->SendPayload(Statistics);
  ASSERT_TRUE(Testing::WaitUntil([this] { return protocol->GetChannelTokenCount() == 1; }));
  protocol->SendPacket(Bytes({2, 0}), 9, 1, 0); // a status request
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(1u, reports.size());
  const ByteArray &frame = reports[0];
  EXPECT_EQ(Bytes({3, 0, 1, 0}), ByteArray(frame.begin(), frame.begin() + 4));
  EXPECT_EQ(Bytes({0, 1,    3,    3,    1,    // queue, mode, PSK, frames, bad CRC
                   1, 0xF4, 0xFF, 0xFF, 0xFF, // mean squared error -12
                   1, 0x9C, 0xFF, 0xFF, 0xFF, // RSS -100
                   0, 0x0C, 0,    0,    0,    // SNR in 12
                   1, 0xFD, 0xFF, 0xFF, 0xFF, // SNR out -3
                   0, 5,    0,    0,    0}),  // noise deviation 5
            ByteArray(frame.begin() + 21, frame.begin() + 51));
  // The statistics' time is the last contact, which the report carries too.
  EXPECT_EQ(ByteArray(frame.begin() + 4, frame.begin() + 11),
            ByteArray(frame.begin() + 51, frame.begin() + 58));
  EXPECT_GE(frame[4] | frame[5] << 8, 2024);
}

TEST_F(UmodemProtocol2Test, APartlyReceivedPacketHoldsTheChannelAndRefusesPings) {
  Start();
  units.nearModem->SendPayload(Statistics); // frees the channel Initialize took
  ASSERT_TRUE(Testing::WaitUntil([this] { return protocol->GetChannelTokenCount() == 1; }));
  // A cycle of three frames from the far unit, of which two arrive.
  units.nearModem->SendPayload("CACYC,0,2,1,1,0,3");
  units.nearModem->SendPayload("CARXD,2,1,0,1,616263");
  units.nearModem->SendPayload("CARXD,2,1,0,2,646566");
  ASSERT_TRUE(Await([this] { return frames.size() == 2; }));
  EXPECT_EQ(0, protocol->GetChannelTokenCount());
  EXPECT_EQ("The Protocol is currently in receiving mode.",
            Testing::ThrownText<std::runtime_error>([this] { protocol->Ping(2); }));
  // The statistics end the packet: the channel is free and a ping goes out and is answered.
  units.nearModem->SendPayload(Statistics);
  ASSERT_TRUE(Testing::WaitUntil([this] { return protocol->GetChannelTokenCount() == 1; }));
  protocol->Ping(2);
  ASSERT_TRUE(Await([this] { return !reports.empty(); }));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(Bytes({3, 0, 3, 0}), ByteArray(reports[0].begin(), reports[0].begin() + 4));
  EXPECT_EQ((std::vector<std::string>{"abc", "def"}), frames);
  EXPECT_EQ(1, protocol->GetChannelTokenCount());
}

// Timers of a few milliseconds, traffic both ways and aborts: nothing deadlocks, and the
// channel token never counts more than one.
TEST_F(UmodemProtocol2Test, StressWithShortTimers) {
  units.nearSettings.SetGetProtocolLostCommunicationsTimeout(1);
  units.nearSettings.SetOSGHeatBeatTimeout(1);
  units.nearSettings.SetSendQueueTimeout(1);
  units.medium.SetTravelTime(0.01);
  units.Open();
  protocol = std::make_unique<UmodemProtocol2>(units.nearDriver, units.nearSettings, logger, 1, 2);
  protocol->SetTimeScale(5.0 / 60000.0); // a minute lasts 5 ms
  std::atomic<bool> tooMany{false}, done{false};
  std::thread sampler([&] {
    while (!done)
      if (protocol->GetChannelTokenCount() > 1)
        tooMany = true;
  });
  std::atomic<int> outcomes{0};
  const auto counted = protocol->SubscribeSentMessage(
      [&outcomes](UmodemProtocol2 &, unsigned, bool, bool, bool) { ++outcomes; });
  protocol->Initialize();
  std::thread far([&] {
    for (int i = 0; i < 5; ++i) {
      try {
        units.farDriver->SendPacket(i, 2, 1, 0, true, std::string("ping"), 1);
      } catch (const std::exception &) {
        // The near unit may be busy sending: a lost try is no fault here.
      }
    }
  });
  int queued = 0;
  for (int i = 0; i < 30; ++i) {
    try {
      protocol->SendPacket(std::string("data"), i, 1, 0);
      ++queued;
    } catch (const std::runtime_error &) {
      // Refused during an abort state.
    }
    if (i % 7 == 0)
      protocol->AbortQueue();
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // pacing, not waiting
  }
  far.join();
  EXPECT_TRUE(Testing::WaitUntil([&] { return outcomes == queued; }, std::chrono::seconds(30)))
      << outcomes << " of " << queued;
  protocol->Shutdown();
  done = true;
  sampler.join();
  EXPECT_FALSE(tooMany);
}

} // namespace
