// Packet protocol 1: its frames and records, and two instances over simulated modems with
// their seconds shortened.
#include "SimulatedUnits.h"

#include "UmodemLib/UmodemProtocol1.h"

#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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

ByteArray Zeros(std::size_t count) {
  ByteArray bytes;
  bytes.resize(count);
  return bytes;
}

ByteArray Counting(std::size_t count) {
  ByteArray bytes;
  for (std::size_t i = 0; i < count; ++i)
    bytes.push_back(static_cast<unsigned char>(i));
  return bytes;
}

// A message as the receiving side expects it: its length at bytes 2 and 3, a body of the
// words and their XOR as the check word.
ByteArray Message(const std::vector<std::uint32_t> &words, std::uint32_t tamper = 0) {
  ByteArray message = Bytes({0xA1, 0xA2, 0, 0, 0xA4, 0xA5});
  std::uint32_t check = tamper;
  const auto put = [&message](std::uint32_t word) {
    for (int i = 0; i < 4; ++i)
      message.push_back(static_cast<unsigned char>(word >> (8 * i)));
  };
  for (std::uint32_t word : words) {
    put(word);
    check ^= word;
  }
  put(check);
  message[2] = static_cast<unsigned char>(message.size() & 0xFF);
  message[3] = static_cast<unsigned char>(message.size() >> 8);
  return message;
}

TEST(UmodemProtocol1Frames, HeadersCarryTheTransactionAndPacket) {
  ByteArray out;
  UmodemProtocol1::EncodeMessage(out, Bytes({'a', 'b', 'c'}), 5, 0, 0);
  EXPECT_EQ(Bytes({0x0A, 0x08, 'a', 'b', 'c'}), out);
  UmodemProtocol1::EncodeMessage(out, Bytes({1}), 127, 0, 0);
  EXPECT_EQ(Bytes({0xFE, 0x08, 1}), out);

  // Rate 0 has one frame of 30 message bytes a packet: frame 32 is packet 32.
  UmodemProtocol1::EncodeMessage(out, Counting(31 * 30 + 1), 5, 0, 0);
  ASSERT_EQ(931u + 32 * 2, out.size()); // 32 frames, the last with 1 message byte
  EXPECT_EQ(Bytes({0x0B, 0x00}), ByteArray(out.begin() + 31 * 32, out.begin() + 31 * 32 + 2));
  ByteArray data;
  unsigned id = 0, packet = 0, offset = 9;
  UmodemProtocol1::DecodeFrame(data, ByteArray(out.begin() + 31 * 32, out.end()), id, packet,
                               offset);
  EXPECT_EQ(5u, id);
  EXPECT_EQ(32u, packet);
  EXPECT_EQ(0u, offset);
  EXPECT_EQ(Bytes({static_cast<unsigned char>(31 * 30)}), data);
  EXPECT_THROW(UmodemProtocol1::DecodeFrame(data, Bytes({1}), id, packet, offset),
               std::invalid_argument);

  const struct {
    std::size_t size;
    unsigned rate;
    std::size_t encoded;
    std::size_t lastHeader; // where the last frame begins
    int lastPacketByte;     // its header's second byte
  } cases[] = {{100, 0, 108, 96, 4 * 8},
               {100, 2, 104, 64, 1 * 8},
               {187, 2, 195, 192, 2 * 8},
               {186, 2, 192, 128, 1 * 8}};
  for (const auto &c : cases) {
    UmodemProtocol1::EncodeMessage(out, Counting(c.size), 1, c.rate, 0);
    ASSERT_EQ(c.encoded, out.size()) << c.size << " at rate " << c.rate;
    EXPECT_EQ(c.lastPacketByte, out[c.lastHeader + 1]) << c.size << " at rate " << c.rate;
  }
  EXPECT_THROW(UmodemProtocol1::EncodeMessage(out, Counting(3), 1, 1, 0), std::invalid_argument);
}

TEST(UmodemProtocol1Frames, CheckWords) {
  EXPECT_TRUE(UmodemProtocol1::ValidateChecksum(Zeros(10)));
  ByteArray ten = Zeros(10);
  ten[9] = 1;
  EXPECT_FALSE(UmodemProtocol1::ValidateChecksum(ten));
  EXPECT_FALSE(UmodemProtocol1::ValidateChecksum(Zeros(11)));
  EXPECT_FALSE(UmodemProtocol1::ValidateChecksum(Zeros(9)));
  EXPECT_TRUE(UmodemProtocol1::ValidateChecksum(Message({0x01020304, 0xA0B0C0D0})));
  EXPECT_FALSE(UmodemProtocol1::ValidateChecksum(Message({0x01020304, 0xA0B0C0D0}, 1)));
}

TEST(UmodemProtocol1Frames, RecordsCountRepeatsOnceAndJoinInOrder) {
  UmodemReceivedTransactionRecord record;
  record.AddFrameToRecord(1, 2, Bytes({3, 4}));
  record.AddFrameToRecord(1, 1, Bytes({1, 2}));
  record.AddFrameToRecord(1, 1, Bytes({9, 9, 9}));
  EXPECT_EQ(4u, record.receivedByteCount);
  record.AddFrameToRecord(3, 1, Bytes({7}));
  ByteArray joined;
  record.AssembleMessageData(joined);
  EXPECT_EQ(Bytes({1, 2, 3, 4}), joined); // packets 1 and 3 held: only 1 is visited

  UmodemSentTransactionRecord sent;
  EXPECT_EQ(0u, sent.GetNumFramesFailed());
  sent.frameAcks[1] = {1, 2, 3};
  sent.frameAcks[2] = {1};
  EXPECT_EQ(0u, sent.GetNumFramesFailed());
  sent.frameAcks[2] = {0};
  EXPECT_EQ(1u, sent.GetNumFramesFailed());
}

// One second of the protocols lasts 50 ms here.
const double Scale = 0.05;

// Unit 1 sends to unit 0, the peer every message of protocol 1 goes to.
class UmodemProtocol1Test : public ::testing::Test {
protected:
  ~UmodemProtocol1Test() override {
    nearProtocol.reset();
    farProtocol.reset();
  }

  void Start(unsigned cycle = 600) {
    units.Open();
    nearProtocol = Make(*units.nearDriver, 600);
    farProtocol = Make(*units.farDriver, cycle);
    connections.push_back(nearProtocol->SubscribeSentMessages(
        [this](UmodemProtocol1 &, unsigned id, unsigned status) {
          Record([&] { sent.emplace_back(id, status); });
        }));
    connections.push_back(farProtocol->SubscribeReceivedMessages(
        [this](UmodemProtocol1 &, unsigned id, unsigned status, const ByteArray &message) {
          Record([&] { received.emplace_back(id, status, message); });
        }));
    farProtocol->Initialize();
    nearProtocol->Initialize();
  }
  std::unique_ptr<UmodemProtocol1> Make(Umodem &driver, unsigned cycle) {
    auto protocol =
        std::make_unique<UmodemProtocol1>(driver, logger, 2, cycle, 0.1, 20, 100, 600, false);
    protocol->SetTimeScale(Scale);
    return protocol;
  }
  template <class F> void Record(F change) {
    std::lock_guard<std::mutex> lock(mutex);
    change();
    changed.notify_all();
  }
  template <class F>
  bool Await(F condition, std::chrono::seconds deadline = std::chrono::seconds(15)) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, deadline, condition);
  }

  RecordingLogger logger;
  SimulatedUnits units{logger, 0.05, 1, 0};
  std::unique_ptr<UmodemProtocol1> nearProtocol, farProtocol;
  std::vector<UmodemProtocol1::Connection> connections;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<unsigned, unsigned>> sent;
  std::vector<std::tuple<unsigned, unsigned, ByteArray>> received;
};

using Sent = std::pair<unsigned, unsigned>;
using Received = std::tuple<unsigned, unsigned, ByteArray>;

TEST_F(UmodemProtocol1Test, AMessageArrivesWholeAndChecked) {
  Start();
  const ByteArray good = Message(std::vector<std::uint32_t>(40, 0x11223344)); // 3 frames of rate 2
  const ByteArray bad = Message({1, 2, 3}, 0x80);
  nearProtocol->SendMessage(good, 5, 2, 2);
  nearProtocol->SendMessage(bad, 6, 2, 2);
  ASSERT_TRUE(Await([this] { return received.size() == 2 && sent.size() == 2; }));
  EXPECT_EQ((std::vector<Sent>{{5, 1}, {6, 1}}), sent);
  EXPECT_EQ((std::vector<Received>{Received(5, 1, good), Received(6, 201, bad)}), received);
}

TEST_F(UmodemProtocol1Test, AnotherTransactionCutsAnUnfinishedMessageOff) {
  Start();
  ByteArray unfinished = Message({1, 2});
  unfinished[2] = 100; // claims more than it holds
  const ByteArray next = Message({3});
  nearProtocol->SendMessage(unfinished, 7, 1, 0);
  nearProtocol->SendMessage(next, 8, 1, 0);
  ASSERT_TRUE(Await([this] { return received.size() == 2; }));
  EXPECT_EQ((std::vector<Received>{Received(7, 202, unfinished), Received(8, 1, next)}), received);
}

TEST_F(UmodemProtocol1Test, AWithheldAcknowledgementEndsTheMessage) {
  Start();
  UmodemSim::ModemSimulator::Faults deaf;
  deaf.withholdAcks = true;
  units.farModem->SetFaults(deaf);
  nearProtocol->SendMessage(Message({1}), 9, 3, 0);
  ASSERT_TRUE(Await([this] { return !sent.empty(); }));
  EXPECT_EQ((std::vector<Sent>{{9, 304}}), sent);
}

TEST_F(UmodemProtocol1Test, AnAbortEndsTheMessageAtItsNextPacketAndTheQueueBehindIt) {
  Start();
  nearProtocol->SendMessage(Counting(80), 10, 1, 0); // 3 packets at rate 0
  nearProtocol->SendMessage(Counting(10), 11, 1, 0);
  ASSERT_TRUE(Testing::WaitUntil([this] { return logger.Count("Sending packet#1 of#3") > 0; }));
  nearProtocol->AbortQueue();
  ASSERT_TRUE(Await([this] { return sent.size() == 2; }));
  EXPECT_EQ((std::vector<Sent>{{10, 302}, {11, 302}}), sent);
  EXPECT_EQ(0u, logger.Count("Sending packet#2 of#3"));
  // The abort state ended with the last aborted message.
  nearProtocol->SendMessage(Message({4}), 12, 1, 0);
  ASSERT_TRUE(Await([this] { return sent.size() == 3; }));
  EXPECT_EQ(Sent(12, 1), sent[2]);
}

TEST_F(UmodemProtocol1Test, ChecksRefuseInOrder) {
  units.Open();
  auto idle = Make(*units.nearDriver, 600);
  const auto refusal = [](UmodemProtocol1 &p, const ByteArray &message, unsigned id, unsigned tries,
                          unsigned rate) {
    try {
      p.SendMessage(message, id, tries, rate);
    } catch (const std::runtime_error &e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ("The Protocol is not initialized.", refusal(*idle, ByteArray(), 200, 0, 1));
  idle->Initialize();
  EXPECT_EQ("Invalid maxTries value", refusal(*idle, ByteArray(), 200, 0, 1));
  EXPECT_EQ("Invalid TransactionID", refusal(*idle, ByteArray(), 128, 1, 1));
  EXPECT_EQ("Invalid RateID", refusal(*idle, ByteArray(), 127, 1, 1));
  EXPECT_EQ("Invalid RateID", refusal(*idle, ByteArray(), 127, 1, 4));
  EXPECT_EQ("Invalid Message Size", refusal(*idle, ByteArray(), 127, 1, 0));
  idle->SetExpectedTimeReceiveCycle(100);
  EXPECT_EQ(100u, idle->GetExpectedTimeReceiveCycle());
}

// The first frame of a message aligns the window on the peer's cycle: it opens C(1-p) later
// and closes at C(1+p); the peer's expected sending is reported at C. Timers of a few hundred
// milliseconds, with both protocols' threads running.
TEST_F(UmodemProtocol1Test, TheReceptionWindowSpansTheExpectedArrival) {
  Start(20); // 20 s, here 1 s; the window from 0.9 s to 1.1 s
  using Clock = std::chrono::steady_clock;
  std::atomic<bool> done{false};
  std::mutex times;
  Clock::time_point first{}, obs{};
  std::vector<std::pair<Clock::time_point, int>> counts;
  const auto obsConnection =
      farProtocol->SucscribeOBSReceiveSignal([&](UmodemProtocol1 &, unsigned cycle) {
        std::lock_guard<std::mutex> lock(times);
        if (obs == Clock::time_point{} && cycle == 20)
          obs = Clock::now();
      });
  const auto firstConnection = farProtocol->SubscribeReceivedMessages(
      [&](UmodemProtocol1 &, unsigned, unsigned, const ByteArray &) {
        std::lock_guard<std::mutex> lock(times);
        if (first == Clock::time_point{})
          first = Clock::now();
      });
  std::thread sampler([&] {
    int last = 1;
    while (!done) {
      const int count = farProtocol->GetChannelTokenCount();
      if (count != last) {
        std::lock_guard<std::mutex> lock(times);
        counts.emplace_back(Clock::now(), count);
        last = count;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1)); // sampling period
    }
  });
  nearProtocol->SendMessage(Message({1}), 3, 1, 0);
  EXPECT_TRUE(Testing::WaitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(times);
        return counts.size() >= 4 && obs != Clock::time_point{};
      },
      std::chrono::seconds(20)));
  done = true;
  sampler.join();
  std::lock_guard<std::mutex> lock(times);
  ASSERT_NE(Clock::time_point{}, first);
  const auto at = [&first](Clock::time_point t) {
    return std::chrono::duration<double>(t - first).count();
  };
  // The reception itself may take and give the channel first; the window's changes follow.
  std::vector<std::pair<double, int>> window;
  for (const auto &change : counts)
    if (at(change.first) > 0.5)
      window.emplace_back(at(change.first), change.second);
  ASSERT_GE(window.size(), 2u);
  EXPECT_EQ(0, window[0].second);
  EXPECT_NEAR(0.9, window[0].first, 0.1);
  EXPECT_EQ(1, window[1].second);
  EXPECT_NEAR(1.1, window[1].first, 0.1);
  EXPECT_NEAR(1.0, at(obs), 0.1);
  EXPECT_EQ(1, farProtocol->GetChannelTokenCount());
}

// A send that holds the channel across the whole window: the window waits for it, and neither
// the window's end nor a reception during the send gives back the send's token.
TEST_F(UmodemProtocol1Test, TheChannelStaysWithASendThroughTheWindow) {
  units.farSettings.SetAckTimeoutMS(4000); // the far unit's send waits this long for its acks
  units.farSettings.SetTimeoutMS(4500);
  Start(10); // the window from 0.45 s to 0.55 s after the first frame
  std::vector<Sent> farSent;
  connections.push_back(
      farProtocol->SubscribeSentMessages([&](UmodemProtocol1 &, unsigned id, unsigned status) {
        Record([&] { farSent.emplace_back(id, status); });
      }));
  nearProtocol->SendMessage(Message({1}), 3, 1, 0);
  ASSERT_TRUE(Await([this] { return received.size() == 1; }));
  UmodemSim::ModemSimulator::Faults deaf;
  deaf.withholdAcks = true;
  units.nearModem->SetFaults(deaf);
  units.farModem->SetFaults(deaf);
  farProtocol->SendMessage(Message({2}), 4, 1, 0); // unacknowledged: its try lasts 4 s
  ASSERT_TRUE(Testing::WaitUntil([this] { return logger.Count("Sending packet#1 of#1") >= 2; }));
  // The channel frees only when the send is over.
  ASSERT_TRUE(Testing::WaitUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return !farSent.empty() || farProtocol->GetChannelTokenCount() == 1;
  }));
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(std::vector<Sent>{Sent(4, 304)}, farSent);
  }
  EXPECT_GE(logger.Count("UmodemProtocol1::OnEndObsWindowTimer"), 1u);
  EXPECT_TRUE(Testing::WaitUntil([this] { return farProtocol->GetChannelTokenCount() == 1; }));
}

} // namespace
