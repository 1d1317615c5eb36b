/*
 * Runs the protocol engine on a pseudo-terminal and checks what it hands on, when a sender gets
 * its reply and how the engine starts and stops. The test writes bytes as the sensor; the engine's
 * receive thread turns them into received or discarded runs, which the fixture records under a
 * mutex as "R:" and "D:" texts. SendMessage blocks until a matching acknowledgement, the reply
 * time-out, a shutdown or a lost line, so tests that must act meanwhile call it from another
 * thread. Start has to come before any traffic, except in the test that walks through the engine's
 * states by hand.
 */
#include "InertialLib/Inertial3DMGXXProtocol.h"

#include "InertialSimFields.h"
#include "TarvoFramework/serial/SerialPortSettings.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Wait.h"

#include "InertialTestText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright::Inertial3DXGXXLib {
namespace {

using InertialSim::Framed;
using InertialSim::Hex;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using Iterator = Inertial3DMGXXProtocol::Iterator;
using Clock = std::chrono::steady_clock;

// A complete eight-byte packet: four header bytes with payload length 02 at the end, the field 02
// 02, and two check bytes. The first check byte is the sum of the six before it, 0x1E1, cut to E1.
const ByteArray SetIdle = Hex("75 65 01 02 02 02 E1 C7");
const ByteArray Ping = IMPacket(BASIC_PING).AsArray();

// The protocol engine on one end of a pseudo-terminal, the test playing the sensor.
class InertialProtocolOverPty : public ::testing::Test {
protected:
  // The engine's receive thread reports into the members below: it ends first.
  void TearDown() override { protocol.reset(); }

  // Subscribes before Initialize, so that the first bytes the engine reads already have a
  // listener. The time-out is how long a sender waits for its acknowledgement; tests make it long
  // when an early return is to be proved, and short when they wait it out.
  void Start(unsigned replyTimeoutMs) {
    TarvoFramework::SerialPortSettings settings;
    settings.SetPortName(sensor.DevicePath().c_str());
    port = settings.CreatePort(logger);
    protocol = std::make_unique<Inertial3DMGXXProtocol>(logger, *port, replyTimeoutMs);
    received = protocol->SubscribeReceivedMessage(
        [this](Inertial3DMGXXProtocol &, Iterator f, Iterator l) { Add("R:", f, l); });
    discarded = protocol->SubscribeDiscardedData(
        [this](Inertial3DMGXXProtocol &, Iterator f, Iterator l) { Add("D:", f, l); });
    protocol->Initialize();
  }

  // What the engine handed on, neighbouring discarded runs joined.
  std::vector<std::string> Events() const {
    // Returns a copy made under the lock, since the receive thread may append at any moment.
    std::lock_guard<std::mutex> guard(eventsMutex);
    return events;
  }
  // The count runs from the start of the test, not from the last wait. A discarded run that grows
  // by joining does not raise it.
  bool WaitForEvents(std::size_t count) {
    return Testing::WaitUntil([&] { return Events().size() >= count; });
  }

  Testing::PtyInstrument sensor;
  Testing::RecordingLogger logger;
  // The engine is built on this port and the logger, so both are declared before it and outlive
  // it.
  boost::shared_ptr<TarvoFramework::ISerialPort> port;
  std::unique_ptr<Inertial3DMGXXProtocol> protocol;
  TarvoFramework::SignalConnection received, discarded;

private:
  // Runs on the engine's receive thread. Joining neighbouring discarded runs makes the result
  // independent of how the engine cuts them up: "D:00" followed by "D:11" is kept as "D:00 11".
  void Add(const std::string &kind, Iterator first, Iterator last) {
    const std::string hex = HexText(ByteArray(first, last));
    std::lock_guard<std::mutex> guard(eventsMutex);
    if (kind == "D:" && !events.empty() && events.back().rfind("D:", 0) == 0)
      events.back() += " " + hex;
    else
      events.push_back(kind + hex);
  }

  mutable std::mutex eventsMutex;
  std::vector<std::string> events;
};

TEST_F(InertialProtocolOverPty, ReceiveOrderWholeAndByteByByte) {
  Start(1000);
  const ByteArray ack = Framed(0x0C, Hex("04 F1 08 00"));
  // Noise, a good packet, a packet with a wrong last check byte, and an acknowledgement nobody
  // asked for. The stream ends in a received packet, so the noise that opens the second pass
  // starts a new event instead of joining an old one.
  const std::string stream =
      Raw(Hex("00 11")) + Raw(SetIdle) + Raw(Hex("75 65 01 02 02 02 E1 00")) + Raw(ack);
  const std::vector<std::string> expected = {"D:00 11", "R:75 65 01 02 02 02 E1 C7",
                                             "D:75 65 01 02 02 02 E1 00", "R:" + HexText(ack)};
  sensor.Send(stream);
  ASSERT_TRUE(WaitForEvents(4));
  // One byte at a time, so packets are put together across many reads; the events must be the same
  // as for the single write.
  sensor.SendSplit(stream, 1, std::chrono::milliseconds(2));
  ASSERT_TRUE(WaitForEvents(8));
  const std::vector<std::string> events = Events();
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 4), expected);
  EXPECT_EQ(std::vector<std::string>(events.begin() + 4, events.end()), expected);
}

// A packet the sensor pauses in is one packet, however long the pause; an unfinished one is
// discarded when the bytes after it show that it is none, and the packet after it counts.
TEST_F(InertialProtocolOverPty, PartialPacketThenSilenceIsDiscarded) {
  Start(1000);
  const std::string setIdle = Raw(SetIdle);
  // In the last case the length byte 02 promises eight bytes, so the five sent borrow 75 65 01
  // from the next packet. Their sum ends in 54, not 65, and the five are discarded. The borrowed
  // three are looked at again, or the packet after them would be lost.
  const struct {
    const char *name;
    std::vector<std::string> pieces; // the engine sees the line go quiet after each
    std::vector<std::string> events;
  } cases[] = {
      {"a pause in the header",
       {setIdle.substr(0, 3), setIdle.substr(3)},
       {"R:75 65 01 02 02 02 E1 C7"}},
      {"a pause in the payload",
       {setIdle.substr(0, 5), setIdle.substr(5)},
       {"R:75 65 01 02 02 02 E1 C7"}},
      {"pauses after every byte",
       {setIdle.substr(0, 1), setIdle.substr(1, 1), setIdle.substr(2, 2), setIdle.substr(4, 1),
        setIdle.substr(5, 2), setIdle.substr(7)},
       {"R:75 65 01 02 02 02 E1 C7"}},
      {"an unfinished packet, then a whole one",
       {Raw(Hex("75 65 01 02 02")), setIdle},
       {"D:75 65 01 02 02", "R:75 65 01 02 02 02 E1 C7"}},
  };
  std::size_t before = 0;
  for (const auto &c : cases) {
    for (const std::string &piece : c.pieces) {
      // Read before the piece goes out, so that time-outs already logged cannot end the wait.
      const std::size_t timeouts = logger.Count("Timeout in read");
      sensor.Send(piece);
      ASSERT_TRUE(Testing::WaitUntil([&] { return logger.Count("Timeout in read") > timeouts; }))
          << c.name;
    }
    ASSERT_TRUE(WaitForEvents(before + c.events.size())) << c.name << logger.Dump();
    const std::vector<std::string> events = Events();
    EXPECT_EQ(std::vector<std::string>(events.begin() + before, events.end()), c.events) << c.name;
    // The next case compares from here on. Each case ends in a received packet, so its events
    // cannot join with those of the next.
    before = events.size();
  }
}

TEST_F(InertialProtocolOverPty, SilentSensorLogsTimeouts) {
  Start(1000);
  EXPECT_TRUE(
      Testing::WaitUntil([&] { return logger.Contains(Logger::LT_WARNING, "Timeout in read"); }));
  // A read time-out is logged but is not an event: nothing came, so nothing is received or
  // discarded.
  EXPECT_TRUE(Events().empty());
}

TEST_F(InertialProtocolOverPty, AcknowledgementOfTheSameSetWakesTheSender) {
  Start(20000);
  const ByteArray ack = Framed(0x01, Hex("04 F1 02 00"));
  // The answer is set up first, because SendMessage blocks until it arrives.
  sensor.Answer(Raw(SetIdle), Raw(ack));
  const auto started = Clock::now();
  const boost::shared_ptr<IMPacket> reply = protocol->SendMessage(IMPacket(BASIC_SET_TO_IDLE));
  ASSERT_TRUE(reply) << logger.Dump();
  EXPECT_EQ(reply->AsArray(), ack);
  // Well under the 20 seconds of the reply time-out, so it was the acknowledgement that ended the
  // wait.
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
}

TEST_F(InertialProtocolOverPty, AcknowledgementOfAnotherSetTimesOut) {
  Start(300);
  // The field names the same command 02 as the request, but the packet is of set 0x0C instead of
  // 0x01. Both have to match, so the sender gets an empty reply after 300 ms.
  const ByteArray ack = Framed(0x0C, Hex("04 F1 02 00"));
  sensor.Answer(Raw(SetIdle), Raw(ack));
  EXPECT_FALSE(protocol->SendMessage(SetIdle));
  // Still handed on as a received packet.
  ASSERT_TRUE(WaitForEvents(1));
  EXPECT_EQ(Events()[0].substr(0, 10), "R:75 65 0C");
}

TEST_F(InertialProtocolOverPty, NextRequestWaitsForTheAcknowledgement) {
  Start(20000);
  protocol->QueueSendMessage(SetIdle);
  protocol->QueueSendMessage(IMPacket(BASIC_PING));
  ASSERT_TRUE(sensor.Expect(Raw(SetIdle)));
  // The engine holds the ping back while the first request is unanswered.
  EXPECT_EQ(sensor.Received().find(Raw(Ping)), std::string::npos);
  sensor.Send(Raw(Framed(0x01, Hex("04 F1 02 00"))));
  EXPECT_TRUE(sensor.Expect(Raw(Ping)));
  // Answers the ping too, so that no request is left waiting when the fixture ends.
  sensor.Send(Raw(Framed(0x01, Hex("04 F1 01 00"))));
}

TEST_F(InertialProtocolOverPty, ShutdownReleasesQueuedSenders) {
  Start(1500);
  // A future from std::async waits for its call when destroyed, so a sender that is not released
  // hangs the test instead of failing it.
  auto first = std::async(std::launch::async, [&] { return protocol->SendMessage(SetIdle); });
  ASSERT_TRUE(sensor.Expect(Raw(SetIdle)));
  auto second = std::async(std::launch::async, [&] { return protocol->SendMessage(Ping); });
  ASSERT_TRUE(Testing::WaitUntil(
      [&] { return second.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; }));
  protocol->Shutdown();
  // Both senders get an empty reply: the first was waiting for its acknowledgement, and the second
  // had a request that did not reach the line.
  EXPECT_FALSE(first.get());
  EXPECT_FALSE(second.get());
  EXPECT_EQ(sensor.Transcript().find(Raw(Ping)), std::string::npos);
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "Inertial3DMGXXProtocol::Shutdown done"));
}

// The sensor's line hangs up while a request waits for its acknowledgement (a simulator
// ending at the same moment as its driver's stop, say): no answer can come any more, so the
// sender is released at once rather than after the reply time-out.
TEST_F(InertialProtocolOverPty, ALostLineReleasesTheWaitingSender) {
  Start(30000);
  auto waiting = std::async(std::launch::async, [&] { return protocol->SendMessage(SetIdle); });
  ASSERT_TRUE(sensor.Expect(Raw(SetIdle)));
  sensor.HangUp();
  // Generous, and still far short of the reply time-out.
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready) << logger.Dump();
  EXPECT_FALSE(waiting.get());
  // Later requests do not wait either.
  const auto started = Clock::now();
  EXPECT_FALSE(protocol->SendMessage(Ping));
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
}

// Start is not used, because the state before Initialize is tested as well. Sending throws before
// Initialize and again after Shutdown, with a different exception for each. A repeated Initialize
// or Shutdown is harmless and logged.
TEST_F(InertialProtocolOverPty, SendingNeedsARunningEngine) {
  TarvoFramework::SerialPortSettings settings;
  settings.SetPortName(sensor.DevicePath().c_str());
  port = settings.CreatePort(logger);
  protocol = std::make_unique<Inertial3DMGXXProtocol>(logger, *port, 100);
  EXPECT_THROW(protocol->SendMessage(SetIdle), TarvoFramework::QueueWorkerBase::NotInitialized);
  protocol->Initialize();
  protocol->Initialize();
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "Initialize already initialized"));
  protocol->Shutdown();
  protocol->Shutdown();
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "Shutdown already shut down"));
  EXPECT_THROW(protocol->QueueSendMessage(SetIdle),
               TarvoFramework::QueueWorkerBase::ShutdownRequested);
  // A worker is not restarted.
  EXPECT_THROW(protocol->Initialize(), std::runtime_error);
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "Initialize caught exception"));
}

} // namespace
} // namespace Brinewright::Inertial3DXGXXLib
