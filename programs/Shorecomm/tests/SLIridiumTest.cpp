// The satellite channel against a recording transceiver and a recording
// command client: packets out as enqueue events, packets and statistics in.
#include "SLIridium.h"
#include "ShoreFrames.h"
#include "TestChannel.h"

#include "HostlinkLib/shore/SLMessage.h"
#include "Tidings/events/SBDPacketEvent.h"
#include "Tidings/events/SBDStatisticsEvent.h"

#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/TestBroker.h"
#include "TarvoTesting/Wait.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>

using namespace Brinewright;
using namespace Brinewright::Shorecomm;
using Brinewright::Shorecomm::Testing::RecordingTransceiver;
using Brinewright::Testing::FakeCommand;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::WaitUntil;
using Brinewright::Tidings::Testing::TestBroker;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using Tidings::SBDPacketEvent;

namespace {

// Drives the satellite channel with no satellite behind it: the recording transceiver keeps the
// events the channel publishes, and events from shore are fed in by firing the signal for their
// name. A test may change the settings first and then calls Make(), which must come before any
// helper that uses the channel. Shore messages and session results come back through callbacks
// into two vectors, which the tests read right after the call. The command client runs a fake
// program found through PATH, so its calls can be compared as text.
const Tidings::EventSettings enqueueEvent("SBDEnqueuePacket", "SBDPacketEvent", "Brinewright");
const Tidings::EventSettings receivedEvent("SBDReceivedPacket", "SBDPacketEvent", "Brinewright");
const Tidings::EventSettings statisticsEvent("SBDStatsUpdate", "SBDChannelStats", "Brinewright");

// The base class supplies the temporary directory that holds both the fake command and the queue's
// backup file, so a second Make() in one test finds what the first channel left behind.
class SLIridiumTest : public Brinewright::Testing::TempDirTest {
protected:
  SLIridiumTest() {
    // getenv returns null when PATH is not set, and a std::string must not be built from a null
    // pointer.
    const char *path = std::getenv("PATH");
    savedPath = path ? path : "";
    // The channel runs "Cmdrunner" through the shell: this one only records.
    ::setenv("PATH", cmdrunner.SearchPath().c_str(), 1);
    // Receive() and Statistics() look their signals up by these same event names; with other names
    // here the channel would not hear them.
    settings.SetSBDEnqueuePacketEvent(enqueueEvent);
    settings.SetSBDReceivedPacketEvent(receivedEvent);
    settings.SetSBDStatisticsEvent(statisticsEvent);
    settings.GetMessageManagerSettings().SetBackupFilename(tmp.File("satellite-queue.xml"));
  }

  ~SLIridiumTest() override {
    // The channel goes while PATH still leads to the fake, so a command run during its teardown
    // cannot reach a real program. Only then is PATH put back for the tests that follow in this
    // process.
    channel.reset();
    ::setenv("PATH", savedPath.c_str(), 1);
    if (::testing::Test::HasFailure())
      std::cerr << logger.Dump();
  }

  // Both subscriptions are made before Initialize(), so nothing the channel reports from its start
  // on is missed. Calling it again after a reset stands for a restart with the same settings and
  // backup file.
  void Make() {
    channel = std::make_unique<SLIridium>(transceiver, broker, settings, logger, 0x0A, 0x11);
    incoming = channel->SubscribeToIncomingMessages(
        [this](SLClientBase &, const ByteArray &m) { fromShore.push_back(m); });
    results = channel->SubscribeToSessionResult(
        [this](SLClientBase &, SLClientBase::SESSION_RESULT &r) { sessions.push_back(r); });
    channel->Initialize();
  }

  std::vector<ByteArray> Packets() const {
    std::vector<ByteArray> packets;
    for (const auto &event : transceiver.EventsOf<SBDPacketEvent>()) {
      ByteArray data;
      event->GetPacketData(data);
      packets.push_back(data);
    }
    return packets;
  }

  // The channel takes its message by non-const reference, so it gets a copy and the test can still
  // compare with the original.
  void Send(const ByteArray &message) {
    ByteArray copy = message;
    channel->ProcessOutgoingMessage(copy);
  }

  // Fires the signal directly, so the channel's handler has run by the time this returns and a
  // test can check the result without waiting.
  void Receive(const ByteArray &packet) {
    SBDPacketEvent event(receivedEvent, broker);
    event.SetPacketData(packet);
    transceiver.SignalForEventName(receivedEvent.GetName())(transceiver, event);
  }

  void Statistics(const std::string &serial, bool reliable) {
    Tidings::SBDStatisticsEvent event(statisticsEvent, broker);
    event.Init(true, true, true, "9602", serial, "", 1, 0, 1, 1, reliable);
    transceiver.SignalForEventName(statisticsEvent.GetName())(transceiver, event);
  }

  std::string savedPath;
  FakeCommand cmdrunner{tmp.Path(), "Cmdrunner"};
  SLIridiumSettings settings;
  RecordingLogger logger;
  TarvoFramework::ObjectBroker &broker = TestBroker();
  Tidings::EventTransceiverSettings transceiverSettings;
  // Built from the settings, broker and logger declared above it, and members are initialized in
  // the order of declaration. The channel below uses it in turn and must be gone before it.
  RecordingTransceiver transceiver{transceiverSettings, broker, logger};
  std::unique_ptr<SLIridium> channel;
  std::vector<ByteArray> fromShore;
  std::vector<SLClientBase::SESSION_RESULT> sessions;
  SLClientBase::Connection incoming;
  SLClientBase::Connection results;
};

TEST_F(SLIridiumTest, DefaultsMeetTheQueueProgramsLimit) {
  const SLIridiumSettings defaults;
  EXPECT_EQ(defaults.GetSBDBufferSize(), 340);
  EXPECT_EQ(defaults.GetCommsTaskID(), 0);
  EXPECT_EQ(defaults.GetHost(), "PelmIridium");
}

TEST_F(SLIridiumTest, EachMessageIsPublishedAtOnceAsOnePacket) {
  Make();
  const ByteArray first = ShoreSim::Level2Message(19, 1);
  const ByteArray second = ShoreSim::Level2Message(6, 2, ShoreSim::Filled(20, 7));
  Send(first);
  const auto events = transceiver.EventsOf<SBDPacketEvent>();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]->GetEventName(), "SBDEnqueuePacket");
  EXPECT_EQ(events[0]->GetPacketDirection(), SBDPacketEvent::SEND);
  EXPECT_TRUE(events[0]->HasTransactionID());
  Send(second);
  EXPECT_EQ(Packets(), (std::vector<ByteArray>{first, second}));
  // Both packets left during Send(), so the session has nothing to transmit. Its result still
  // reports one message sent, not two, and none remaining.
  channel->StartSession();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].messagesSent, 1);
  EXPECT_EQ(sessions[0].messagesRemaining, 0);
}

TEST_F(SLIridiumTest, AMessageOverTheBudgetIsDroppedAndTheRestGoOn) {
  // Set before Make(). The large message is 9 bytes of frame plus 20 of body, 29 in all and over
  // the budget of 20; the small one is 9 and fits.
  settings.SetSBDBufferSize(20);
  Make();
  const ByteArray large = ShoreSim::Level2Message(6, 1, ShoreSim::Filled(20, 1)); // 29 bytes
  const ByteArray small = ShoreSim::Level2Message(19, 2);
  Send(large);
  Send(small);
  EXPECT_EQ(Packets(), (std::vector<ByteArray>{ByteArray(), small})); // published, though empty
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "does not fit into a packet of 20 bytes"));
}

TEST_F(SLIridiumTest, APacketThatCouldNotBePublishedSurvivesARestart) {
  Make();
  const ByteArray first = ShoreSim::Level2Message(19, 1);
  // Publishing now throws, and the exception passes through the channel to the caller. The message
  // must not be lost with it: Shutdown() leaves it in the backup file for the next channel.
  transceiver.Fail(true);
  EXPECT_THROW(Send(first), std::runtime_error);
  channel->Shutdown();
  channel.reset();

  transceiver.Fail(false);
  Make();
  const ByteArray second = ShoreSim::Level2Message(19, 2);
  // The reloaded message waits for the next send and shares its packet: 9 + 9 = 18 bytes, the
  // older one first.
  Send(second);
  ByteArray both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(Packets(), (std::vector<ByteArray>{both}));
}

TEST_F(SLIridiumTest, AuthenticateIsAnsweredOverTheSatellite) {
  Make();
  const ShoreSim::SecureKeys keys;
  Send(ShoreSim::SecureOnAck2(keys));
  // The answer goes out without a further Send(), as the second packet. The authenticate ends in
  // the channel, so the subscriber sees nothing of it.
  Receive(ShoreSim::Authenticate(keys, keys.passPhrase, keys.channelID));
  const auto packets = Packets();
  ASSERT_EQ(packets.size(), 2u);
  ASSERT_EQ(packets[1].size(), 9u);
  EXPECT_EQ(packets[1][0], 19); // the basic acknowledgement
  EXPECT_TRUE(fromShore.empty());
  // No key material reaches the log.
  for (const auto &line : logger.Lines())
    EXPECT_EQ(line.second.find(keys.passPhrase), std::string::npos) << line.second;
}

TEST_F(SLIridiumTest, ShoreMessagesCarryTheIMEI) {
  Make();
  const ByteArray command = ShoreSim::Level2Command(10, 5, 0x9100, ShoreSim::Filled(6, 0));
  Receive(command);
  Statistics("300234010753370", false);
  Statistics("", false); // an empty serial number keeps the known one
  Receive(command);
  Receive(ByteArray()); // no packet data: ignored
  // Three packets came in and two were passed on, as the one without data does not count.
  ASSERT_EQ(fromShore.size(), 2u);
  EXPECT_EQ(channel->GetIMEI(), "300234010753370");
  // The level-3 header takes the first 30 bytes, and the command follows unchanged. The first
  // message arrived before any statistics and so has an empty IMEI in its header, the second has
  // the serial number.
  EXPECT_EQ(ByteArray(fromShore[0].begin() + 30, fromShore[0].end()), command);
  EXPECT_EQ(SLMessage::PrependLevel3Header(command, "", 32), fromShore[0]);
  EXPECT_EQ(SLMessage::PrependLevel3Header(command, "300234010753370", 32), fromShore[1]);
}

TEST_F(SLIridiumTest, SessionSuccessFollowsTheLastStatistics) {
  Make();
  // Going to false and back to true shows that neither value sticks.
  const struct { bool reliable; } cases[] = {{true}, {false}, {true}};
  for (const auto &c : cases) {
    Statistics("300234010753370", c.reliable);
    channel->StartSession();
    ASSERT_FALSE(sessions.empty());
    EXPECT_EQ(sessions.back().success, c.reliable);
  }
}

TEST_F(SLIridiumTest, EventsOfTheWrongTypeAreLoggedAndDropped) {
  Make();
  // The name is the expected one but the type is not, and on the statistics signal it is not even
  // the right class. Both handlers must catch their own exception, or it would leave through the
  // signal call and end the test.
  SBDPacketEvent wrong("SBDReceivedPacket", Tidings::EventType("Other", "Brinewright"), broker);
  wrong.SetPacketData(ShoreSim::Level2Message(19, 1));
  transceiver.SignalForEventName("SBDReceivedPacket")(transceiver, wrong);
  transceiver.SignalForEventName("SBDStatsUpdate")(transceiver, wrong);
  EXPECT_TRUE(fromShore.empty());
  EXPECT_EQ(logger.Matching(Logger::LT_ERROR, "Caught exception").size(), 2u);
}

TEST_F(SLIridiumTest, CommandClientStartsAndStopsTheQueueProgram) {
  Make();
  // The start command does not run within Initialize(), so the test has to wait for it. The stop
  // has been recorded once Shutdown() returns.
  ASSERT_TRUE(WaitUntil([&] { return cmdrunner.Calls().size() == 1; }));
  channel->Shutdown();
  // The fake joins its arguments with blanks: the first is BRZ, the second the quoted "BRZ
  // --stop".
  EXPECT_EQ(cmdrunner.Calls(), (std::vector<std::string>{"BRZ BRZ --start", "BRZ BRZ --stop"}));
  // After Shutdown() both directions are dead: nothing is published, and a shore command no longer
  // reaches the subscriber.
  Send(ShoreSim::Level2Message(19, 1));
  Receive(ShoreSim::Level2Command(10, 5, 0x9100));
  EXPECT_TRUE(Packets().empty());
  EXPECT_TRUE(fromShore.empty());
  // A failing command client changes nothing for the channel; what it wrote is told in the
  // channel's own line, never on the program's standard error.
  cmdrunner.Run("echo 'BRZ is not an advertised service name' >&2; exit 5");
  EXPECT_FALSE(channel->BRZStopCommand());
  EXPECT_EQ(logger
                .Matching(Logger::LT_ERROR, "\"Cmdrunner BRZ 'BRZ --stop'\" failed (exited with "
                                            "status 5): BRZ is not an advertised service name")
                .size(),
            1u);
}

} // namespace
