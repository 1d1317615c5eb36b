#include "HostlinkLib/netlink/MessageForwarder.h"
#include "HostlinkLib/netlink/Vx9NetInterface.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/HttpPeer.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Brinewright::Hostlink {
namespace {

using TarvoFramework::Logger;
using Testing::HttpPeer;
using Testing::HttpReply;
using Testing::RecordingLogger;
using Testing::WaitUntil;

// The forwarder over an interface whose loops never run, so that the peer sees only the
// forwarder's raw packets; channel 0x0A01 exists, 0x0B01 does not.
class MessageForwarderTest : public Testing::TempDirTest {
protected:
  MessageForwarderTest() {
    settings.SetHostAddress(peer.HostAddress());
    settings.SetProductIdDirectory(tmp.File("product_id"));
    net.NoteClient(0x0A01, "ProgA", "A program", "");
  }

  void Start(unsigned maxAttempts, unsigned pauseMs) {
    forwarder = std::make_unique<MessageForwarder>(net, logger, maxAttempts);
    forwarder->SetRetryPauseMs(pauseMs);
    forwarder->Initialize();
  }
  void Push(const std::string &text, unsigned short source = 0x0A01) {
    forwarder->PushPendingMessage(
        source, std::make_shared<TarvoFramework::ByteArray>(text.data(), text.size()));
  }
  // The packets that reached the peer, in arrival order (the upload ends with a NUL).
  std::vector<std::string> Sent() {
    std::vector<std::string> bodies;
    for (const Testing::HttpRequest &request : peer.Requests()) {
      EXPECT_EQ("/xp?op=rawpacket&id=0A01", request.target);
      const std::string &data = request.Part("file").data;
      bodies.push_back(data.substr(0, data.size() - 1));
    }
    return bodies;
  }
  bool SentAre(const std::vector<std::string> &expected) { return Sent() == expected; }

  HttpPeer peer;
  RecordingLogger logger;
  Vx9NetInterfaceSettings settings;
  Vx9NetInterface net{settings, logger};
  std::unique_ptr<MessageForwarder> forwarder;
};

TEST_F(MessageForwarderTest, HeldWhileNotCommunicatingThenSentInPushOrder) {
  Start(0, 60000);
  Push("one");
  Push("two");
  Push("three");
  ASSERT_TRUE(WaitUntil([&] {
    return logger.Contains(Logger::LT_INFO, "communicating=false messages=3");
  })) << logger.Dump();
  EXPECT_EQ(0u, peer.RequestCount());
  forwarder->SetCommunicating(true);
  EXPECT_TRUE(WaitUntil([&] { return SentAre({"one", "two", "three"}); })) << logger.Dump();
}

TEST_F(MessageForwarderTest, RefusedMessageHoldsBackTheRestUntilANewMessageWakesTheRetry) {
  peer.Script(HttpReply::Ok());
  peer.Script(HttpReply::Status("HTTP/1.1 500 Internal Server Error"));
  Start(0, 600000); // only a wake-up can end the pause
  Push("one");
  Push("two");
  Push("three");
  forwarder->SetCommunicating(true);
  ASSERT_TRUE(WaitUntil([&] {
    return logger.Contains(Logger::LT_INFO, "Waiting for 600000 ms due to last failure");
  })) << logger.Dump();
  EXPECT_EQ((std::vector<std::string>{"one", "two"}), Sent());
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, "Output message failed (buffered)"));

  Push("four");
  EXPECT_TRUE(WaitUntil([&] {
    return SentAre({"one", "two", "two", "three", "four"});
  })) << logger.Dump();
}

TEST_F(MessageForwarderTest, CommunicationReportedAgainEndsThePause) {
  peer.Script(HttpReply::Status("HTTP/1.1 503 Service Unavailable"));
  Start(0, 600000);
  forwarder->SetCommunicating(true);
  Push("one");
  ASSERT_TRUE(WaitUntil([&] { return SentAre({"one"}); })) << logger.Dump();
  ASSERT_TRUE(WaitUntil([&] {
    return logger.Contains(Logger::LT_INFO, "Waiting for 600000 ms due to last failure");
  }));
  forwarder->SetCommunicating(true);
  EXPECT_TRUE(WaitUntil([&] { return SentAre({"one", "one"}); })) << logger.Dump();
}

TEST_F(MessageForwarderTest, MessageRefusedTheSetNumberOfTimesIsDroppedAndTheNextGoesOut) {
  for (int refusal = 0; refusal < 3; ++refusal)
    peer.Script(HttpReply::Status("HTTP/1.1 500 Internal Server Error"));
  Start(3, 1);
  Push("bad");
  Push("good");
  forwarder->SetCommunicating(true);
  EXPECT_TRUE(WaitUntil([&] { return SentAre({"bad", "bad", "bad", "good"}); })) << logger.Dump();
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR,
                              "(MessageForwarder) Dropping message from 0x0A01 after 3 failed "
                              "attempts (626164)"))
      << logger.Dump();
}

TEST_F(MessageForwarderTest, MessageWithoutChannelIsRetriedAfterPausesThenDropped) {
  Start(2, 1);
  Push("lost", 0x0B01);
  Push("kept");
  forwarder->SetCommunicating(true);
  EXPECT_TRUE(WaitUntil([&] { return SentAre({"kept"}); })) << logger.Dump();
  EXPECT_EQ(2u, logger.Lines(Logger::LT_WARNING).size()) << logger.Dump();
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING,
                              "(MessageForwarder) No channel found for source address 0x0B01"));
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "Dropping message from 0x0B01 after 2"));
}

// A vehicle that stays away while reports keep coming: the queue keeps the newest 1000, the
// first dropped is told once, and the exact count once what was kept has gone out.
TEST_F(MessageForwarderTest, AQueueThatNoVehicleTakesKeepsItsBound) {
  Start(0, 60000);
  const unsigned pushed = 3000, bound = MessageForwarder::maxPending;
  for (unsigned i = 0; i < pushed; ++i)
    Push("m" + std::to_string(i));
  ASSERT_TRUE(WaitUntil([&] {
    return logger.Contains(Logger::LT_INFO, "communicating=false messages=1000)");
  })) << logger.Dump();
  EXPECT_FALSE(logger.Contains(Logger::LT_INFO, "messages=1001"));
  const std::string full =
      "MessageForwarder's pending queue is full (1000 messages): dropping its oldest messages";
  EXPECT_EQ(logger.Matching(Logger::LT_ERROR, full).size(), 1u);

  forwarder->SetCommunicating(true);
  ASSERT_TRUE(WaitUntil([&] { return Sent().size() == bound; }, std::chrono::seconds(120)));
  EXPECT_EQ(Sent().front(), "m" + std::to_string(pushed - bound));
  EXPECT_EQ(Sent().back(), "m" + std::to_string(pushed - 1));
  EXPECT_TRUE(WaitUntil([&] {
    return logger.Contains(Logger::LT_ERROR,
                           "MessageForwarder's pending queue dropped 2000 messages");
  })) << logger.Dump();
  EXPECT_EQ(logger.Matching(Logger::LT_ERROR, "dropped").size(), 1u);
}

TEST_F(MessageForwarderTest, ShutdownBeforeInitializeOrTwiceDoesNothing) {
  MessageForwarder idle(net, logger, 0);
  idle.Shutdown();
  idle.Shutdown();
  Start(0, 1);
  forwarder->Shutdown();
  forwarder->Shutdown();
  EXPECT_EQ(1u, logger.Lines(Logger::LT_WARNING).size()) << logger.Dump();
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, "Exiting MessageForwarder background thread"));
}

} // namespace
} // namespace Brinewright::Hostlink
