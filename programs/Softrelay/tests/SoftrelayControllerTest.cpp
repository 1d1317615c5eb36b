// The relay controller against a loopback shore server: transactions, sessions, retries and
// the channel state.
#include "SoftrelayController.h"

#include "RelayServer.h"
#include "ShoreFrames.h"

#include "HostlinkLib/codec/RelayFraming.h"

#include "HostlinkLib/shore/MessageQueueBackup.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RecordingLogger.h"

#include "TarvoTesting/TcpPeer.h"
#include "TarvoTesting/UnansweredLookup.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Brinewright;
using namespace Brinewright::Softrelay;
using Brinewright::ShoreSim::Level2Command;
using Brinewright::ShoreSim::Level3;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::TcpPeer;
using Brinewright::Testing::UnansweredLookup;
using Brinewright::Testing::WaitUntil;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

namespace {

// Runs the controller against a TCP peer on the loopback address and checks what goes out, what
// comes back and when the channel is asked for. A test adjusts the shared settings, builds the
// controller with Make, then either starts its thread or calls a session or transaction directly.
// Callbacks store messages and channel requests under a mutex, and the tests poll those copies,
// the log and the peer until something has happened. This constant bounds such a poll: it is a
// limit for slow machines, not a delay, since a wait ends as soon as its condition holds.
const std::chrono::milliseconds patience(15000);

// A loopback port that nothing listens on.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port makes bind pick a free one, which getsockname then reports. The socket is
  // closed without ever listening, so a connection to that port is refused.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  ::close(fd);
  // The port is stored in network byte order, while the settings take a plain number.
  return ntohs(address.sin_port);
}

// Holds the peer, the log and the settings that a test shares with its controller, and records
// what the controller signals. Callbacks may run on a session thread while the test reads, so both
// lists are reached through the mutex.
class SoftrelayControllerTest : public Brinewright::Testing::TempDirTest {
protected:
  SoftrelayControllerTest() {
    settings.SetHost("127.0.0.1");
    settings.SetHostPort(peer.Port());
    // With the board ID 0x1A set in Make, this becomes the low byte of the address: 0x1A05.
    settings.SetCommsTaskID(5);
    // No pause between attempts, so tests that use up several retries finish quickly.
    settings.SetRetryRate(0);
    settings.SetTimeoutSeconds(5);
  }

  // Stop comes before the members are destroyed: the lists and the mutex are declared after the
  // controller and so go first, and a callback from a running session would touch them.
  ~SoftrelayControllerTest() override {
    if (controller)
      controller->Stop();
    if (HasFailure())
      std::cerr << logger.Dump();
  }

  // Builds the controller from the settings as they stand and subscribes before any session runs,
  // so that the first channel request is recorded too. A test can pass its own stop and resolver
  // to control how a look-up ends.
  void
  Make(const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process(),
       TarvoFramework::HostLookup::Resolver resolver = TarvoFramework::HostLookup::SystemResolver) {
    controller = std::make_unique<SoftrelayController>(settings, logger, stop, resolver);
    controller->SetBoardID(0x1A);
    // The scoped connections are kept because a subscription ends when its connection object is
    // destroyed.
    connections.push_back(controller->SubscribeToIncomingMessages(
        [this](const SoftrelayController &, const ByteArray &message) {
          std::lock_guard<std::mutex> lock(mutex);
          fromShore.push_back(message);
        }));
    connections.push_back(
        controller->SubscribeToChannelRequests([this](const SoftrelayController &, bool active) {
          std::lock_guard<std::mutex> lock(mutex);
          channelRequests.push_back(active);
        }));
  }

  // Returns a copy made under the lock, so the caller can examine it while more messages arrive.
  std::vector<ByteArray> FromShore() {
    std::lock_guard<std::mutex> lock(mutex);
    return fromShore;
  }
  std::vector<bool> ChannelRequests() {
    std::lock_guard<std::mutex> lock(mutex);
    return channelRequests;
  }

  // The server's answer to the relay status it received on the present connection.
  std::string Answer(const ByteArray &level2) {
    // Callers first wait until 71 bytes have arrived on the latest connection; the slices below
    // rely on that.
    const std::string sent = peer.Received().back();
    // The relay status is the 20 bytes after a 51-byte header, and its last two bytes are its CRC,
    // low byte first.
    const ByteArray status(sent.begin() + 51, sent.begin() + 71);
    // The channel status repeats the size, 20, and the CRC of the relay status, which is how the
    // controller matches an answer to its packet. The list of characters keeps the zero bytes,
    // where a C string would end at the first.
    std::string answer{20, 0, static_cast<char>(status[18]), static_cast<char>(status[19]), 0};
    const ByteArray unit = Level3(level2);
    answer.append(unit.begin(), unit.end());
    return answer;
  }

  TcpPeer peer;
  RecordingLogger logger;
  SoftrelayControllerSettings settings;
  std::unique_ptr<SoftrelayController> controller;
  std::vector<boost::shared_ptr<boost::signals2::scoped_connection>> connections;
  std::mutex mutex;
  std::vector<ByteArray> fromShore;
  std::vector<bool> channelRequests;
};

TEST_F(SoftrelayControllerTest, TheFirstTransactionGoesOutAsSoonAsTheThreadStarts) {
  settings.SetRetries(1); // a transaction that brings no data fails: no second attempt
  Make();
  EXPECT_EQ(controller->GetAddress(), 0x1A05);
  controller->Start();
  // The size is tested as well as the presence, because the packet may reach the peer in several
  // reads.
  ASSERT_TRUE(WaitUntil([&] { return !peer.Received().empty() && peer.Received()[0].size() >= 71; },
                        patience));
  const std::string sent = peer.Received()[0];
  // A 51-byte header and the 20-byte status, with no queued message behind them.
  EXPECT_EQ(sent.size(), 71u);
  EXPECT_EQ(sent.substr(6, 4), "SRWF");
  EXPECT_EQ(static_cast<unsigned char>(sent[51]), 0x70);
  // The session ID: the board address in its high half.
  EXPECT_EQ(static_cast<unsigned char>(sent[18]), 0x1A);
  EXPECT_EQ(static_cast<unsigned char>(sent[19]), 0x05);
  // Closing without an answer makes the one allowed attempt fail, which ends the session and
  // releases the channel.
  peer.Hangup();
  ASSERT_TRUE(WaitUntil([&] { return ChannelRequests().size() == 2; }, patience));
  EXPECT_EQ(ChannelRequests(), (std::vector<bool>{true, false}));
  // The default sleep time is 120 seconds, so more than 100 must remain just after the session;
  // the gap allows for a slow run.
  EXPECT_GT(controller->TimeToNextRelayStatus(), 100.0);
}

TEST_F(SoftrelayControllerTest, AReplyReachesTheBoardWholeHoweverItsReadsFall) {
  Make();
  settings.SetRetries(1);
  const ByteArray command = Level2Command(10, 7, 0x0042);
  // The board receives the level-2 message behind the two lead bytes 1 and 0, without the header
  // it travelled in.
  ByteArray expected = Brinewright::ShoreSim::Of({1, 0});
  expected.insert(expected.end(), command.begin(), command.end());

  // A reply split across two reads: the reads join into its unit.
  auto session = std::async(std::launch::async, [&] { return controller->SocketSession(); });
  ASSERT_TRUE(
      WaitUntil([&] { return peer.Connected() && peer.Received().back().size() >= 71; }, patience));
  const std::string answer = Answer(command);
  // Twenty bytes are the five of the channel status and the first 15 of the unit, so the cut falls
  // inside the unit.
  peer.Send(answer.substr(0, 20));
  // Waiting for this log line proves that the first part was read by itself. Sent back to back,
  // the two parts could arrive in one read and the joining would go untested.
  ASSERT_TRUE(
      WaitUntil([&] { return logger.Count("Incoming Relay Message (20 bytes)") == 1; }, patience));
  peer.Send(answer.substr(20));
  ASSERT_TRUE(WaitUntil([&] { return FromShore().size() == 1; }, patience));
  peer.Hangup();
  EXPECT_EQ(FromShore()[0], expected);
  EXPECT_EQ(session.get(), 1);

  // A whole reply in one read.
  const std::size_t connections = peer.ConnectionCount();
  auto again = std::async(std::launch::async, [&] { return controller->SocketSession(); });
  ASSERT_TRUE(WaitUntil(
      [&] {
        // The count must have grown past the first session's, or the old connection's 71 bytes
        // would satisfy the wait before the new packet is there.
        return peer.ConnectionCount() > connections && peer.Connected() &&
               peer.Received().back().size() >= 71;
      },
      patience));
  peer.Send(Answer(command));
  ASSERT_TRUE(WaitUntil([&] { return FromShore().size() == 2; }, patience));
  peer.Hangup();
  EXPECT_EQ(again.get(), 1);
  EXPECT_EQ(FromShore()[1], expected);
}

// The channel is requested once and released once around all three attempts, not once for each.
// The session returns 1 here just as it does after a delivered reply, so that value does not tell
// success from failure.
TEST_F(SoftrelayControllerTest, ARefusedPortGetsRetriesAttempts) {
  settings.SetHostPort(ClosedPort());
  settings.SetRetries(3);
  Make();
  EXPECT_EQ(controller->SocketSession(), 1);
  EXPECT_EQ(logger.Count(": Error making connection: "), 3u);
  EXPECT_EQ(ChannelRequests(), (std::vector<bool>{true, false}));
}

// With the channel off an attempt fails before it connects: four of them leave no connection line
// in the log and no connection at the peer. The session still asks for the channel and releases
// it.
TEST_F(SoftrelayControllerTest, WithTheChannelOffEveryAttemptFailsAtOnce) {
  settings.SetRetries(4);
  Make();
  controller->UpdateChannelState(false);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(controller->SocketSession(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EXPECT_EQ(logger.Count(": Connecting to: "), 0u);
  EXPECT_EQ(peer.ConnectionCount(), 0u);
  EXPECT_EQ(ChannelRequests(), (std::vector<bool>{true, false}));
}

// The transaction is called directly, without a session around it, so one time-out is measured and
// no retry adds to it. The lower bound of 900 ms leaves a little room below the full second.
TEST_F(SoftrelayControllerTest, AServerThatNeverClosesEndsTheTransactionAtItsDeadline) {
  settings.SetTimeoutSeconds(1);
  Make();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(controller->StartSocketTransaction());
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(900));
  EXPECT_EQ(logger.Count(": Connection to Quaynet Timed out after 1 seconds!"), 1u);
}

// A sleepTime of 0: one session while shore answers, its transactions retryRate apart; a
// failed transaction is followed by one more after retryRate, a second ends the session, and
// the next session starts at once.
TEST_F(SoftrelayControllerTest, ASleepTimeOfZeroKeepsTheSessionWhileShoreAnswers) {
  ShoreSim::RelayServer shore;
  settings.SetHostPort(shore.Port());
  settings.SetSleepTime(0);
  settings.SetRetryRate(1);
  settings.SetRetries(3);
  Make();
  controller->Start();
  // Three connections under a single channel request show that they belong to one session.
  ASSERT_TRUE(WaitUntil([&] { return shore.Connections() >= 3; }, patience));
  EXPECT_EQ(ChannelRequests(), (std::vector<bool>{true}));
  EXPECT_EQ(logger.Count(": 1 Pending Connections"), 0u) << "every transaction succeeded";

  const auto off = std::chrono::steady_clock::now();
  controller->UpdateChannelState(false); // every transaction fails from here on
  // The third request is the start of the next session: true from the first, false at its end,
  // then true again.
  ASSERT_TRUE(WaitUntil([&] { return ChannelRequests().size() >= 3; }, patience));
  // At least one retryRate lies between the first failed transaction and the second, which ends
  // the session.
  EXPECT_GE(std::chrono::steady_clock::now() - off, std::chrono::seconds(1));
  EXPECT_EQ(ChannelRequests()[1], false);
  EXPECT_EQ(ChannelRequests()[2], true);
  EXPECT_GE(logger.Count(": 1 Pending Connections"), 1u);

  controller->UpdateChannelState(true);
  const std::size_t before = shore.Connections();
  // Two further connections, not one, show that the transactions go on once the channel is back.
  ASSERT_TRUE(WaitUntil([&] { return shore.Connections() >= before + 2; }, patience));
}

TEST_F(SoftrelayControllerTest, StopEndsTheSessionThreadInItsWait) {
  settings.SetSleepTime(3600);
  settings.SetRetries(1);
  settings.SetTimeoutSeconds(1);
  Make();
  controller->Start();
  // The peer gives no answer, so the single attempt times out after a second and the thread enters
  // its hour-long wait. Stop is called only after that line is logged, so it has to interrupt the
  // wait itself.
  ASSERT_TRUE(WaitUntil([&] { return logger.Count(": Thread sleeping.") == 1; }, patience));
  auto stopped = std::async(std::launch::async, [&] { controller->Stop(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// A name server that never answers, as at sea: whether the controller's Stop or the program's
// stop ends the session, it ends at once, the channel's cancel goes out, and the queue reaches
// its file, a later write adding to what an earlier one kept.
TEST_F(SoftrelayControllerTest, AStopDuringALookUpThatNeverAnswersEndsAtOnce) {
  const struct {
    const char *name;
    bool programStop;
  } cases[] = {{"the controller's Stop", false}, {"the program's stop", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    settings.SetHost("shore.example");
    settings.SetTimeoutSeconds(3600); // the look-up's time: only the stop ends it
    settings.SetRetries(1);
    // One file per pass, so that the second does not load what the first one left.
    const std::string file = tmp.File(std::string("queue-") + (c.programStop ? "1" : "0"));
    settings.GetMessageManagerSettings().SetBackupFilename(file);
    UnansweredLookup nameServer;
    TarvoFramework::StopWait stop;
    Make(stop, nameServer.Resolver());
    {
      // The list outlives the controller of the previous pass, whose true and false would
      // otherwise be counted again.
      std::lock_guard<std::mutex> lock(mutex);
      channelRequests.clear();
    }
    const ByteArray held = Level2Command(10, 7, 0x0042);
    controller->GetMessageManager().QueueOutgoingLevel2Message(held);
    controller->Start();
    // The stop must fall inside the look-up, so the test waits until the resolver has been called.
    ASSERT_TRUE(WaitUntil([&] { return nameServer.Lookups() == 1; }, patience));
    const auto began = std::chrono::steady_clock::now();
    if (c.programStop) {
      stop.Begin(TarvoFramework::StopWait::Until(std::chrono::seconds(8)));
      // Here the session ends on the program's stop alone: the release of the channel is seen
      // before the controller's own Stop is called.
      ASSERT_TRUE(WaitUntil([&] { return ChannelRequests().size() == 2; }, patience));
    }
    auto stopped = std::async(std::launch::async, [&] { controller->Stop(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Five seconds is well under both the 3600-second time-out and the 8 seconds given to the
    // program's stop, so neither limit can be what ended the session.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    EXPECT_EQ(ChannelRequests(), (std::vector<bool>{true, false}));
    EXPECT_EQ(peer.ConnectionCount(), 0u);

    controller->KeepMessages();
    EXPECT_EQ(Hostlink::LoadMessageQueueBackup(file, Hostlink::MessageBackupForm::ByteItems),
              std::vector<ByteArray>{held});
    const ByteArray later = Level2Command(10, 8, 0x0043);
    controller->GetMessageManager().QueueOutgoingLevel2Message(later);
    // The second write must leave two messages in the file: the one kept before and the later one.
    controller->KeepMessages();
    EXPECT_EQ(Hostlink::LoadMessageQueueBackup(file, Hostlink::MessageBackupForm::ByteItems).size(),
              2u);
    // The controller goes before this pass's stop and name server, which it was built with and
    // which end with the loop body.
    controller.reset();
  }
}

// The first board ID holds: a second one is ignored, and the address does not become 0x2B05.
TEST_F(SoftrelayControllerTest, ASecondBoardIDChangesNothing) {
  Make();
  controller->SetBoardID(0x2B);
  EXPECT_EQ(controller->GetAddress(), 0x1A05);
}

} // namespace
