// The socket channel against the shore simulator on a loopback port, with a
// recording stand-in for sudo first on the search path so that its ping
// answers as told.
#include "SLClient.h"
#include "ShoreFrames.h"
#include "ShoreServer.h"

#include "HostlinkLib/shore/MessageQueueBackup.h"
#include "HostlinkLib/shore/SLMessage.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/UnansweredLookup.h"
#include "TarvoTesting/Wait.h"

#include <atomic>
#include <boost/make_shared.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <mutex>
#include <thread>

using namespace Brinewright;
using namespace Brinewright::Shorecomm;
using namespace Brinewright::ShoreSim;
using Brinewright::Testing::FakeCommand;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::ScopedEnv;
using Brinewright::Testing::UnansweredLookup;
using Brinewright::Testing::WaitUntil;
using TarvoFramework::ByteArray;
using namespace std::chrono_literals;

namespace {

class SLClientTest : public Brinewright::Testing::TempDirTest {
protected:
  SLClientTest() {
    sudo.Answer("", 0);
    settings.SetHost("127.0.0.1");
    settings.SetHostPort(server.Port());
    settings.SetTimeoutSeconds(1);
    settings.SetPingWait("1");
    settings.GetMessageManagerSettings().SetBackupFilename(tmp.File("queue.xml"));
  }

  ~SLClientTest() override {
    channel.reset();
    if (::testing::Test::HasFailure())
      std::cerr << logger.Dump();
  }

  void
  Make(TarvoFramework::HostLookup::Resolver resolver = TarvoFramework::HostLookup::SystemResolver) {
    channel = boost::make_shared<SLClient>(transceiver, broker, settings, logger, 1, 10, resolver);
    // The client itself, not the pointer that the fixture resets on the test's thread.
    SLClient *const client = channel.get();
    resultConnection = channel->SubscribeToSessionResult(
        [this, client](SLClientBase &, SLClientBase::SESSION_RESULT &r) {
          {
            std::lock_guard<std::mutex> lock(mutex);
            results.push_back(r);
          }
          if (restartOnResult) // as the controller does while its call-in window is open
            client->StartSession();
        });
    incomingConnection =
        channel->SubscribeToIncomingMessages([this](SLClientBase &, const ByteArray &m) {
          std::lock_guard<std::mutex> lock(mutex);
          incoming.push_back(m);
        });
    channel->Initialize();
  }

  std::vector<SLClientBase::SESSION_RESULT> Results() {
    std::lock_guard<std::mutex> lock(mutex);
    return results;
  }
  std::vector<ByteArray> Incoming() {
    std::lock_guard<std::mutex> lock(mutex);
    return incoming;
  }
  // All attempts so far, of every channel of the test.
  bool AttemptsDone(std::size_t count) {
    return WaitUntil([&] { return logger.Count("EstablishConnection: attempt over") >= count; },
                     15s);
  }
  void Send(unsigned char type) {
    ByteArray message = Level2Message(type, 0x42);
    channel->ProcessOutgoingMessage(message);
  }

  FakeCommand sudo{tmp.Path(), "sudo"};
  ScopedEnv path{"PATH", sudo.SearchPath()};
  ShoreServer server;
  SLClientSettings settings;
  RecordingLogger logger;
  TarvoFramework::ObjectBroker broker{false};
  Tidings::EventTransceiverSettings transceiverSettings;
  Tidings::EventTransceiver transceiver{transceiverSettings, broker, logger};
  boost::shared_ptr<SLClient> channel;
  std::mutex mutex;
  std::vector<SLClientBase::SESSION_RESULT> results;
  std::vector<ByteArray> incoming;
  std::atomic<bool> restartOnResult{false};
  SLClientBase::Connection resultConnection, incomingConnection;
};

TEST_F(SLClientTest, AcknowledgedPacketGivesOneSuccess) {
  Make();
  Send(19);
  Send(6);
  channel->StartSession();
  ASSERT_TRUE(AttemptsDone(1));
  const auto r = Results();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].success);
  EXPECT_EQ(r[0].messagesSent, 2);
  const auto received = server.Level2Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0][0], 19);
  EXPECT_EQ(sudo.Calls(), std::vector<std::string>{"-n ping -c 1 -W 1 127.0.0.1"});
}

TEST_F(SLClientTest, SilenceFailsAndTheSamePacketIsSentAgain) {
  server.SetMode(ShoreServer::Mode::Silent);
  Make();
  Send(19);
  channel->StartSession();
  ASSERT_TRUE(AttemptsDone(1));
  ASSERT_FALSE(Results().empty());
  for (const auto &r : Results())
    EXPECT_FALSE(r.success);
  server.SetMode(ShoreServer::Mode::Acknowledge);
  channel->StartSession();
  ASSERT_TRUE(AttemptsDone(2));
  EXPECT_TRUE(Results().back().success);
  const auto packets = server.Packets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[1], packets[0]);
  EXPECT_EQ(logger.Count("HandleConnection: resending toSend"), 1u);
}

TEST_F(SLClientTest, RefusedConnectionReportsTwiceAndBuildsNoBacklog) {
  server.Refuse();
  Make();
  channel->StartSession();
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("Action: START_SESSION") == 1; }));
  for (int i = 0; i < 4; ++i)
    channel->StartSession();
  // One attempt runs, one request waits: the other three were absorbed.
  ASSERT_TRUE(AttemptsDone(2));
  EXPECT_FALSE(WaitUntil([&] { return logger.Count("Action: START_SESSION") > 2; }, 2s));
  const auto r = Results();
  ASSERT_EQ(r.size(), 4u);
  for (const auto &one : r) {
    EXPECT_FALSE(one.success);
    EXPECT_TRUE(one.moreToSend);
  }
}

TEST_F(SLClientTest, ChunkedAnswersGiveTheSameMessages) {
  server.QueueForVehicle(Level2Command(10, 1, 0x0100, Filled(40, 'a')));
  server.QueueForVehicle(Level2Command(10, 2, 0x0101, Filled(3, 'b')));
  std::vector<std::vector<ByteArray>> seen;
  std::size_t attempts = 0;
  for (std::size_t chunk : {std::size_t(0), std::size_t(1), std::size_t(31)}) {
    server.SetChunkSize(chunk);
    Make();
    Send(19);
    channel->StartSession();
    ASSERT_TRUE(AttemptsDone(++attempts)) << chunk;
    ASSERT_EQ(Results().size(), 1u) << chunk;
    EXPECT_TRUE(Results()[0].success) << chunk;
    seen.push_back(Incoming());
    channel.reset();
    std::lock_guard<std::mutex> lock(mutex);
    results.clear();
    incoming.clear();
  }
  ASSERT_EQ(seen[0].size(), 2u);
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2], seen[0]);
}

// The demo's shore answers each board message with a command for the board, and leaves the
// heartbeat unanswered.
TEST_F(SLClientTest, AnsweringShoreAnswersTheBoardMessageButNotTheHeartbeat) {
  std::vector<std::string> reports;
  server.AnswerBoardMessages([&](const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex);
    reports.push_back(line);
  });
  Make();
  ByteArray board = Level2Message(19, 0x42, Bytes("HELLO"));
  ByteArray heartBeat = Level2Message(113, 0x43, Bytes("beat"));
  channel->ProcessOutgoingMessage(board);
  channel->ProcessOutgoingMessage(heartBeat);
  channel->StartSession();
  ASSERT_TRUE(AttemptsDone(1));
  const auto received = Incoming();
  ASSERT_EQ(received.size(), 1u);
  const std::string text(received[0].begin(), received[0].end());
  EXPECT_NE(text.find("SHORE ANSWER: HELLO"), std::string::npos) << text;
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "board message from the vehicle: \"HELLO\"",
                         "answered with a command for the board: \"SHORE ANSWER: HELLO\""}));
}

TEST_F(SLClientTest, CloseMidAnswerKeepsTheAcknowledgementAndDropsTheHalfMessage) {
  server.QueueForVehicle(Level2Command(10, 1, 0x0100, Filled(40, 'a')));
  server.SetMode(ShoreServer::Mode::CloseMidAnswer);
  Make();
  Send(19);
  channel->StartSession();
  ASSERT_TRUE(AttemptsDone(1));
  ASSERT_EQ(Results().size(), 1u);
  EXPECT_TRUE(Results()[0].success);
  EXPECT_TRUE(Incoming().empty());
  EXPECT_EQ(logger.Count("Socket closed by server."), 1u);
}

TEST_F(SLClientTest, WrongCRCIsNoAcknowledgement) {
  server.SetMode(ShoreServer::Mode::WrongCRC);
  Make();
  Send(19);
  channel->StartSession();
  ASSERT_TRUE(AttemptsDone(1));
  ASSERT_FALSE(Results().empty());
  EXPECT_FALSE(Results()[0].success);
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_ERROR,
                              "Channel Status CRC does not match Relay Status CRC"));
}

TEST_F(SLClientTest, FailedPingsGiveOneFailureAndNoConnection) {
  sudo.Answer("", 1);
  Make();
  channel->StartSession();
  ASSERT_TRUE(WaitUntil([&] { return !Results().empty(); }, 15s));
  EXPECT_EQ(sudo.Calls().size(), 3u);
  EXPECT_FALSE(WaitUntil([&] { return Results().size() > 1; }, 1s));
  EXPECT_FALSE(Results()[0].success);
  EXPECT_EQ(server.Connections(), 0u);
}

// A ping that fails at once, with the failed session restarted at once, still leaves pingWait
// between the starts of the pings: the channel does not spin while the network is unreachable.
TEST_F(SLClientTest, PingsThatFailAtOnceStartAPingWaitApart) {
  sudo.Answer("", 2);
  settings.SetPingRetries(2);
  restartOnResult = true;
  Make();
  const auto begun = std::chrono::steady_clock::now();
  channel->StartSession();
  ASSERT_TRUE(WaitUntil([&] { return sudo.Calls().size() >= 4; }, 30s));
  const auto elapsed = std::chrono::steady_clock::now() - begun;
  restartOnResult = false;
  // Four starts hold three pauses of a second between them, however loaded the machine.
  EXPECT_GE(elapsed, 3s);
  EXPECT_LE(sudo.Calls().size(), 5u);
  EXPECT_EQ(server.Connections(), 0u);
}

TEST_F(SLClientTest, InertAfterShutdownAndTheQueueSurvivesARestart) {
  server.SetMode(ShoreServer::Mode::Silent);
  Make();
  Send(19);
  channel->StartSession();
  ASSERT_TRUE(AttemptsDone(1));
  Send(61);
  channel->Shutdown();
  // Inert: nothing is queued, no session starts.
  Send(6);
  channel->StartSession();
  EXPECT_FALSE(WaitUntil([&] { return server.Connections() > 1; }, 2s));
  channel->SetVehicleUniqueID(7);
  EXPECT_EQ(channel->GetVehicleUniqueID(), 65535);
  channel.reset();
  ASSERT_TRUE(std::filesystem::exists(tmp.File("queue.xml")));

  // A new channel sends the unacknowledged message and the one queued after it.
  server.SetMode(ShoreServer::Mode::Acknowledge);
  Make();
  channel->StartSession();
  ASSERT_TRUE(AttemptsDone(2));
  const auto received = server.Level2Received();
  ASSERT_EQ(received.size(), 3u); // the first, unanswered packet, then both messages
  EXPECT_EQ(received[1][0] + received[2][0], 19 + 61);
}

// Shore's answer holds the channel status and a command; the command's delivery is held while
// the channel shuts down, as at a stop just after the status came. The packet shore took is
// confirmed, not put back for the next run to send again.
TEST_F(SLClientTest, AStopAfterShoreConfirmedLeavesThePacketConfirmed) {
  settings.SetTimeoutSeconds(3600); // only the status or the shutdown ends the waits
  server.QueueForVehicle(Level2Command(10, 1, 0x0100, Filled(40, 'a')));
  std::mutex gateMutex;
  std::condition_variable gateWake;
  bool delivered = false, released = false;
  Make();
  auto held = channel->SubscribeToIncomingMessages([&](SLClientBase &, const ByteArray &) {
    std::unique_lock<std::mutex> lock(gateMutex);
    delivered = true;
    gateWake.notify_all();
    gateWake.wait_for(lock, 30s, [&] { return released; });
  });
  Send(19);
  channel->StartSession();
  {
    std::unique_lock<std::mutex> lock(gateMutex);
    ASSERT_TRUE(gateWake.wait_for(lock, 15s, [&] { return delivered; }));
  }
  std::thread shutdown([&] { channel->Shutdown(); });
  const bool shutDownBegun = WaitUntil([&] { return logger.Count("SHUT DOWN.") == 1; }, 15s);
  {
    std::lock_guard<std::mutex> lock(gateMutex);
    released = true;
  }
  gateWake.notify_all();
  shutdown.join();
  ASSERT_TRUE(shutDownBegun);
  channel.reset();
  EXPECT_TRUE(Hostlink::LoadMessageQueueBackup(tmp.File("queue.xml"),
                                               Hostlink::MessageBackupForm::ByteArrayText)
                  .empty());
}

// A name server that never answers, as at sea: the ping gets through, the look-up of the
// host does not. Shutdown, or the program's stop before it, ends the attempt at once, the
// channel goes well within the stop's bound, and the message it held is kept in its file.
class SLClientLookUpTest : public SLClientTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SLClientLookUpTest, ALookUpThatNeverAnswersHoldsNoStop) {
  const bool programStop = GetParam();
  settings.SetHost("shore.example");
  settings.SetTimeoutSeconds(3600); // the look-up's time: only the stop ends it
  UnansweredLookup nameServer;
  Make(nameServer.Resolver());
  Send(19);
  channel->StartSession();
  ASSERT_TRUE(WaitUntil([&] { return nameServer.Lookups() == 1; }, 15s));
  const auto began = std::chrono::steady_clock::now();
  if (programStop) {
    broker.Stop().Begin(TarvoFramework::StopWait::Until(8s));
    ASSERT_TRUE(AttemptsDone(1));
  }
  channel->Shutdown();
  channel.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  EXPECT_EQ(logger.Count("Connect to: "), 0u);
  const auto kept = Hostlink::LoadMessageQueueBackup(tmp.File("queue.xml"),
                                                     Hostlink::MessageBackupForm::ByteArrayText);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0][0], 19);
}

INSTANTIATE_TEST_SUITE_P(, SLClientLookUpTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "TheProgramsStop" : "Shutdown";
                         });

} // namespace
