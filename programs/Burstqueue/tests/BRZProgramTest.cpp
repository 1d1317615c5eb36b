// The SBD queue program as the vehicle runs it: beside omniNames and the
// event manager stand-in, against the simulated SBD modem; and its program
// object's publishing, driven directly.
#include "BRZProgram.h"
#include "BRZProgramSettings.h"
#include "SBDModemSimulator.h"

#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/events/SBDPacketEvent.h"
#include "Tidings/events/SBDStatisticsEvent.h"

#include "TarvoTesting/PowerFile.h"
#include "TarvoTesting/ProgramSystemTest.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/StoppedProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/wait.h>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::Burstqueue::BRZProgram;
using Brinewright::Burstqueue::BRZProgramSettings;
using Brinewright::SBDSim::SBDModemSimulator;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

namespace {

// omniNames and a client broker of this process.
class WithBroker : public ProgramSystemTest {
protected:
  WithBroker() : ProgramSystemTest("Burstqueue") {}
  void SetUp() override {
    ProgramSystemTest::SetUp();
    StartBroker();
  }
};

std::string Text(const ByteArray &bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// ---- the program object, without a server around it ----

// A program whose every transmission fails as if the event manager were gone.
class UnreachableProgram : public BRZProgram {
public:
  using BRZProgram::BRZProgram;
  using BRZProgram::TransmitEvent;
  void TransmitEvent(const Tidings::IEventBase &) override {
    ++attempts;
    throw CORBA::TRANSIENT();
  }
  std::atomic<unsigned> attempts{0};
};

class BRZProgramObjectTest : public WithBroker {
protected:
  RecordingLogger logger;
  BRZProgramSettings settings;
};

TEST_F(BRZProgramObjectTest, AReceivedMessageThatCannotBePublishedIsRetriedThenLoggedWhole) {
  UnreachableProgram program(*broker, settings, logger);
  Burstqueue::BRZController controller(settings.GetControllerSettings(), *broker, logger, nullptr,
                                       nullptr);
  program.OnPacketReceived(controller, ByteArray("\x01\xAB", 2), 12);
  EXPECT_EQ(program.attempts, BRZProgram::receivedPacketTries);
  EXPECT_EQ(logger
                .Matching(Logger::LT_ERROR, "while attempting to transmit event "
                                            "SBDReceivedPacket")
                .size(),
            BRZProgram::receivedPacketTries);
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "Received packet MTMSN=12 (2 bytes 01AB) dropped "
                                                "after 3 failed attempts"))
      << logger.Dump();

  // A disposition is tried once.
  program.OnPacketSendDisposition(controller, 3, 0xFFFF, 0xFFFFFFFF, 0,
                                  Burstqueue::BRZController::TIMEOUT);
  EXPECT_EQ(program.attempts, BRZProgram::receivedPacketTries + 1);
  EXPECT_TRUE(
      logger.Contains(Logger::LT_NOTICE, "Transmitting CORBA event SBDTransmitDisposition"));
}

TEST_F(BRZProgramObjectTest, AnEnqueueEventBeforeTheControllerIsRefused) {
  BRZProgram program(*broker, settings, logger);
  Tidings::SBDPacketEvent packet(settings.GetEnqueuePacketEvent(), *broker);
  packet.SetPacketData(ByteArray("x", 1));
  EXPECT_NO_THROW(program.OnEnqueueEvent(program, packet));
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, "arrived before the controller exists; refused"));

  // Of another type than configured, it is rejected before anything else.
  Tidings::SBDPacketEvent other("SBDEnqueuePacket", Tidings::EventType("Other", "Brinewright"),
                                *broker);
  EXPECT_THROW(program.OnEnqueueEvent(program, other), std::runtime_error);
}

// A program that keeps what it publishes.
class CapturingProgram : public BRZProgram {
public:
  using BRZProgram::BRZProgram;
  using BRZProgram::GPSSampleHandlerAsSample;
  using BRZProgram::TransmitEvent;
  void TransmitEvent(const Tidings::IEventBase &event) override {
    published.push_back(event.Duplicate());
  }
  std::vector<boost::shared_ptr<Tidings::IEventBase>> published;
};

TEST_F(BRZProgramObjectTest, PublishedEventsCarryTheLastPositionAndOnlyRealSenders) {
  CapturingProgram program(*broker, settings, logger);
  Burstqueue::BRZController controller(settings.GetControllerSettings(), *broker, logger, nullptr,
                                       nullptr);
  Tidings::GPSSampleEvent sample("GPSSample", Tidings::EventType("GPSSample", "Brinewright-Pelm"),
                                 *broker);
  sample.SetGPS(47.5, -122.25, 9);
  program.GPSSampleHandlerAsSample(program, sample);
  program.OnPacketSendDisposition(controller, 3, 0xFFFF, 0xFFFFFFFF, 0,
                                  Burstqueue::BRZController::ZERO_LENGTH);
  program.OnPacketSendDisposition(controller, 5, 0x0A05, 17, 8, Burstqueue::BRZController::SUCCESS);
  ASSERT_EQ(program.published.size(), 2u);
  const auto &none = dynamic_cast<const Tidings::SBDPacketEvent &>(*program.published[0]);
  EXPECT_EQ(none.GetEventName(), "SBDTransmitDisposition");
  EXPECT_FALSE(none.HasReferenceID());
  EXPECT_FALSE(none.HasTransactionID());
  EXPECT_EQ(none.GetDisposition(), Tidings::SBDPacketEvent::ZERO_LENGTH);
  EXPECT_EQ(none.GetPacketSerialNumber(), 0u);
  double latitude = 0, longitude = 0;
  none.GetGenerationLocation(latitude, longitude);
  EXPECT_NEAR(latitude, 47.5, 1e-4);
  EXPECT_NEAR(longitude, -122.25, 1e-4);
  const auto &sent = dynamic_cast<const Tidings::SBDPacketEvent &>(*program.published[1]);
  EXPECT_EQ(sent.GetReferenceID(), 0x0A05);
  EXPECT_EQ(sent.GetTransactionID(), 17u);
  EXPECT_EQ(sent.GetPriority(), 5);
  EXPECT_EQ(sent.GetPacketSerialNumber(), 8u);
}

// ---- the program, as a process ----

class BurstqueueProgramTest : public WithBroker {
protected:
  // longTimeoutMs: the session's time-out of the modem.
  // portName: the modem's line; the simulator's when empty.
  // power: the switch the power verbs note the modem's switchings in; none when null.
  void WriteSettings(bool autoStart = true, unsigned longTimeoutMs = 4000,
                     const std::string &portName = "", const PowerFile *power = nullptr) {
    BRZProgramSettings settings;
    Tidings::SensorProgramSettings &server = settings.GetSensorProgramSettings();
    server.SetServerName("Burstqueue");
    UseEventManager(server.GetEventTransceiverSettings());
    Burstqueue::BRZControllerSettings controller = settings.GetControllerSettings();
    controller.SetAutoStart(autoStart);
    Burstqueue::BRZCommunicatorSettings engine = controller.GetCommunicatorSettings();
    DialhostLib::SBDModemSettings modem = engine.GetSBDModemSettings();
    TarvoFramework::SerialPortSettings port = modem.GetSerialPortSettings();
    port.SetPortName((portName.empty() ? simulator.LinkPath() : portName).c_str());
    modem.SetSerialPortSettings(port);
    modem.SetAckTimeoutMS(1000);
    modem.SetShortTransactionTimeoutMS(2000);
    modem.SetLongTransactionTimeoutMS(longTimeoutMs);
    engine.SetSBDModemSettings(modem);
    engine.SetPowerOnVerb(power ? power->OnVerb() : "true");
    engine.SetPowerOffVerb(power ? power->OffVerb() : "true");
    engine.SetMinOffTimeMS(100);
    engine.SetModemPowerOnDelayMS(20);
    engine.SetMailboxCheckIntervalMS(0); // sessions only when something asks for one
    controller.SetCommunicatorSettings(engine);
    settings.SetControllerSettings(controller);
    settings.Save(dir + "/Burstqueue-config.xml", false);
  }

  Tidings::SBDPacketEvent EnqueueEvent(const std::string &message) {
    Tidings::SBDPacketEvent event("SBDEnqueuePacket",
                                  Tidings::EventType("SBDPacketEvent", "Brinewright"), *broker);
    event.SetPacketData(ByteArray(message.data(), message.size()));
    return event;
  }

  std::string Call(const std::string &text) { return CallOn(sensor, text); }
  void Enqueue(const std::string &message, unsigned senderID) {
    Call("BRZ --enqueue " + ByteArray(message.data(), message.size()).ToHexString() +
         " --senderid=" + std::to_string(senderID));
  }
  // The program, serving again after a stop: the first command that reaches it.
  void RestartAndCall(const std::string &text) {
    StartProgram();
    ASSERT_TRUE(WaitUntil(
        [&] {
          sensor = Resolve<Tarvo::ISensorWithEvents>("Burstqueue");
          try {
            Call(text);
            return true;
          } catch (const CORBA::Exception &) {
            return false; // still the stopped server's reference
          }
        },
        patience))
        << Log();
  }
  // The program on a modem whose sessions take that long, with the modem's own session
  // time-out: the message is queued and SIGTERM comes once its session has begun. The stop
  // ends with status 0 within its bound.
  void StopDuringASessionOf(std::chrono::milliseconds session, const std::string &message,
                            unsigned senderID) {
    StartPeers();
    WriteSettings(true, 63000);
    simulator.SetSessionDuration(session);
    StartProgram();
    sensor = Resolve<Tarvo::ISensorWithEvents>("Burstqueue");
    ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
    Enqueue(message, senderID);
    ASSERT_TRUE(WaitUntil([&] { return simulator.CountCommand("AT+SBDIX") > 0; }, patience))
        << Log();
    const StopOutcome outcome = StopProgram();
    EXPECT_EQ(outcome.status, 0) << Log();
    EXPECT_LT(outcome.took, stopBound) << Log();
  }
  // One disposition in all, a success, for the sender's message.
  void ExpectOneSuccessFrom(unsigned senderID) {
    ASSERT_TRUE(WaitForEvent("SBDTransmitDisposition")) << Log();
    const auto dispositions = Decoded<Tidings::SBDPacketEvent>("SBDTransmitDisposition");
    ASSERT_EQ(dispositions.size(), 1u);
    EXPECT_EQ(dispositions[0].GetDisposition(), Tidings::SBDPacketEvent::SUCCESS);
    EXPECT_EQ(dispositions[0].GetReferenceID(), senderID);
  }

  // The first recorded event of that name, decoded; false when there is none yet.
  template <class Event>
  bool Find(const std::string &name, Event &event,
            const std::function<bool(const Event &)> &match = nullptr) {
    for (const auto &e : Named(name)) {
      event.InitFromStructuredEvent(e);
      if (!match || match(event))
        return true;
    }
    return false;
  }

  SBDModemSimulator simulator{tmp.File("ttySBD")};
  Tarvo::ISensorWithEvents_var sensor;
};

TEST_F(BurstqueueProgramTest, AMissingConfigEndsWithStatusOne) {
  StartProgram();
  EXPECT_EQ(program->WaitExitCode(20000), 1);
  EXPECT_NE(Log().find("Caught "), std::string::npos) << Log();
}

// A line that cannot be opened is told at the start, and a start on it fails naming it: no
// session engine runs, and what is queued waits for a start that works.
TEST_F(BurstqueueProgramTest, AStartOnALineThatCannotBeOpenedFailsNamingIt) {
  StartPeers();
  const std::string absent = tmp.File("ttyUSB7");
  WriteSettings(false, 4000, absent);
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Burstqueue");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  const std::string told = "the line " + absent + " cannot be opened (No such file or directory)";
  EXPECT_TRUE(LogShows(told)) << Log();
  const std::string failure = FailureOf(sensor, "BRZ --start");
  EXPECT_EQ(std::string::npos, failure.find("succeeded")) << failure;
  EXPECT_NE(std::string::npos, failure.find(told)) << failure;
  EXPECT_EQ(0u, LogCount("BRZCommunicator::Initialize")) << Log();
}

TEST_F(BurstqueueProgramTest, QueuesEventsAndCommandsAndPublishesTheirFates) {
  simulator.QueueMT("shore");
  StartPeers();
  WriteSettings();
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Burstqueue");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();

  // The engine reports the channel from its start on.
  Tidings::SBDStatisticsEvent statistics(*broker);
  ASSERT_TRUE(WaitUntil([&] { return Find("SBDStatsUpdate", statistics); }, patience)) << Log();

  Tidings::SBDPacketEvent enqueue = EnqueueEvent("buoy");
  enqueue.SetGeneratorAddress(0x0A05);
  enqueue.SetTransactionID(17);
  Publish(enqueue);

  Tidings::SBDPacketEvent disposition(*broker);
  ASSERT_TRUE(WaitUntil([&] { return Find("SBDTransmitDisposition", disposition); }, patience))
      << Log();
  EXPECT_EQ(disposition.GetReferenceID(), 0x0A05);
  EXPECT_EQ(disposition.GetTransactionID(), 17u);
  EXPECT_EQ(disposition.GetDisposition(), Tidings::SBDPacketEvent::SUCCESS);
  EXPECT_EQ(disposition.GetPacketDirection(), Tidings::SBDPacketEvent::SEND);
  EXPECT_EQ(disposition.GetPriority(), 3);
  EXPECT_GT(disposition.GetPacketSerialNumber(), 0u);
  EXPECT_EQ(simulator.DeliveredMO(), std::vector<std::string>{"buoy"});
  double latitude = 1, longitude = 1;
  disposition.GetGenerationLocation(latitude, longitude);
  EXPECT_EQ(latitude, 0.0);
  EXPECT_EQ(longitude, 0.0);

  // The session that sent it fetched the message waiting on shore.
  Tidings::SBDPacketEvent received(*broker);
  ASSERT_TRUE(WaitUntil([&] { return Find("SBDReceivedPacket", received); }, patience)) << Log();
  ByteArray data;
  received.GetPacketData(data);
  EXPECT_EQ(Text(data), "shore");
  EXPECT_EQ(received.GetPacketDirection(), Tidings::SBDPacketEvent::RECEIVE);
  ASSERT_TRUE(WaitUntil(
      [&] {
        return Find<Tidings::SBDStatisticsEvent>(
            "SBDStatsUpdate", statistics,
            [](const Tidings::SBDStatisticsEvent &e) { return e.GetNumReceived() == 1; });
      },
      patience));
  EXPECT_EQ(statistics.GetNumSent(), 1u);

  // Commands: a missing message is NotReady, a malformed one BadParameter.
  try {
    Call("BRZ --enqueue");
    ADD_FAILURE();
  } catch (const Tarvo::NotReady &e) {
    const std::string text = e.message.in();
    EXPECT_EQ(text.rfind("Caught exception ", 0), 0u) << text;
    EXPECT_NE(text.find("Message was not specified"), std::string::npos) << text;
  }
  try {
    Call("BRZ --enqueue 0a0");
    ADD_FAILURE();
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ(e.parameterName.in(), "command");
    EXPECT_STREQ(e.message.in(), "Message is not a valid hex string");
  }
  Call("BRZ --enqueue 0102 --priority=7 --senderid=9");
  ASSERT_TRUE(WaitUntil(
      [&] {
        return Find<Tidings::SBDPacketEvent>(
            "SBDTransmitDisposition", disposition,
            [](const Tidings::SBDPacketEvent &e) { return e.GetPriority() == 7; });
      },
      patience))
      << Log();
  EXPECT_EQ(disposition.GetReferenceID(), 9);
  EXPECT_FALSE(disposition.HasTransactionID());
  EXPECT_EQ(simulator.DeliveredMO().back(), std::string("\x01\x02"));
}

TEST_F(BurstqueueProgramTest, QueuedMessagesOutliveAStopAndAreSentOnceAfterTheRestart) {
  StartPeers();
  WriteSettings(false); // nothing leaves before the restart
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Burstqueue");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  const std::vector<std::string> messages = {"one", "two", "three"};
  for (std::size_t i = 0; i < messages.size(); ++i)
    Call("BRZ --enqueue " + ByteArray(messages[i].data(), messages[i].size()).ToHexString() +
         " --senderid=" + std::to_string(i + 1));
  ASSERT_TRUE(program->Signal(SIGTERM));
  ASSERT_EQ(program->WaitExitCode(20000), 0) << Log();
  EXPECT_TRUE(Named("SBDTransmitDisposition").empty());

  StartProgram();
  ASSERT_TRUE(WaitUntil(
      [&] {
        sensor = Resolve<Tarvo::ISensorWithEvents>("Burstqueue");
        try {
          Call("BRZ --start");
          return true;
        } catch (const CORBA::Exception &) {
          return false; // still the stopped server's reference
        }
      },
      patience))
      << Log();
  ASSERT_TRUE(WaitUntil([&] { return Named("SBDTransmitDisposition").size() >= 3; }, patience))
      << Log();
  std::vector<std::string> delivered = simulator.DeliveredMO();
  std::sort(delivered.begin(), delivered.end());
  EXPECT_EQ(delivered, (std::vector<std::string>{"one", "three", "two"}));
  std::vector<unsigned> senders;
  for (const auto &disposition : Decoded<Tidings::SBDPacketEvent>("SBDTransmitDisposition")) {
    EXPECT_EQ(disposition.GetDisposition(), Tidings::SBDPacketEvent::SUCCESS);
    senders.push_back(disposition.GetReferenceID());
  }
  std::sort(senders.begin(), senders.end());
  EXPECT_EQ(senders, (std::vector<unsigned>{1, 2, 3}));

  // Sent is gone: a second restart sends nothing again.
  ASSERT_TRUE(program->Signal(SIGTERM));
  ASSERT_EQ(program->WaitExitCode(20000), 0) << Log();
  const std::size_t idleBefore = LogCount("nothing to send");
  StartProgram();
  ASSERT_TRUE(WaitUntil(
      [&] {
        sensor = Resolve<Tarvo::ISensorWithEvents>("Burstqueue");
        try {
          Call("BRZ --start");
          Call("BRZ --mbcheck");
          return true;
        } catch (const CORBA::Exception &) {
          return false;
        }
      },
      patience))
      << Log();
  ASSERT_TRUE(WaitUntil([&] { return LogCount("nothing to send") > idleBefore; }, patience))
      << Log();
  EXPECT_EQ(simulator.DeliveredMO().size(), 3u);
  EXPECT_EQ(Named("SBDTransmitDisposition").size(), 3u);
}

// The modem answers the session after the stop began, at once or after the engine's normal
// grace: the answer is recorded, so the message is published as sent once and does not go
// out again after the restart.
class BurstqueueStopTest : public BurstqueueProgramTest,
                           public ::testing::WithParamInterface<std::chrono::milliseconds> {};

TEST_P(BurstqueueStopTest, AMessageAnsweredDuringTheStopGoesOutOnceWithOneDisposition) {
  ASSERT_NO_FATAL_FAILURE(StopDuringASessionOf(GetParam(), "once", 5));
  ASSERT_NO_FATAL_FAILURE(ExpectOneSuccessFrom(5));

  simulator.SetSessionDuration(std::chrono::milliseconds(0));
  const std::size_t idleBefore = LogCount("nothing to send");
  RestartAndCall("BRZ --mbcheck");
  ASSERT_TRUE(WaitUntil([&] { return LogCount("nothing to send") > idleBefore; }, patience))
      << Log();
  EXPECT_EQ(simulator.DeliveredMO(), std::vector<std::string>{"once"});
  EXPECT_EQ(Named("SBDTransmitDisposition").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(, BurstqueueStopTest,
                         ::testing::Values(std::chrono::milliseconds(1500),
                                           std::chrono::milliseconds(4500)),
                         [](const ::testing::TestParamInfo<std::chrono::milliseconds> &info) {
                           return "After" + std::to_string(info.param.count()) + "ms";
                         });

// "BRZ --stop" during a session that outlasts the engine's grace (the satellite channel of
// Shorecomm stops the queue program this way at each of its shutdowns): the command waits for
// the session's answer and records it, so the message goes to the modem once, with one
// SUCCESS, and a start after it sends nothing again.
TEST_F(BurstqueueProgramTest, AStopCommandDuringASessionWaitsForItsAnswerSoTheMessageGoesOnce) {
  StartPeers();
  WriteSettings(true, 63000);
  simulator.SetSessionDuration(std::chrono::seconds(6));
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Burstqueue");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  Enqueue("only once", 8);
  ASSERT_TRUE(WaitUntil([&] { return simulator.CountCommand("AT+SBDIX") > 0; }, patience)) << Log();
  // Past the engine's grace of 3 s, the answer is still 6 s away.
  Call("BRZ --stop");
  EXPECT_EQ(simulator.DeliveredMO(), std::vector<std::string>{"only once"}) << Log();
  ASSERT_NO_FATAL_FAILURE(ExpectOneSuccessFrom(8));
  EXPECT_EQ(0u, LogCount("the modem's exchange is abandoned")) << Log();

  // The engine started again finds nothing to send.
  simulator.SetSessionDuration(std::chrono::milliseconds(0));
  const std::size_t idleBefore = LogCount("nothing to send");
  Call("BRZ --start");
  ASSERT_TRUE(WaitUntil([&] { return LogCount("nothing to send") > idleBefore; }, patience))
      << Log();
  EXPECT_EQ(simulator.DeliveredMO(), std::vector<std::string>{"only once"});
  EXPECT_EQ(Named("SBDTransmitDisposition").size(), 1u);
}

// The session outlasts the stop's grace: the stop cuts it short within its bound, no
// disposition goes out, and the message waits in the queue for the next start.
TEST_F(BurstqueueProgramTest, ASessionCutShortByTheStopLeavesItsMessageQueued) {
  ASSERT_NO_FATAL_FAILURE(StopDuringASessionOf(std::chrono::minutes(5), "later", 6));
  EXPECT_TRUE(Named("SBDTransmitDisposition").empty());

  simulator.SetSessionDuration(std::chrono::milliseconds(0));
  RestartAndCall("BRZ --mbcheck");
  ASSERT_NO_FATAL_FAILURE(ExpectOneSuccessFrom(6));
  EXPECT_EQ(simulator.DeliveredMO().back(), "later");
}

// Whichever peer stands still, the stop ends within the process monitor's kill time with
// status 0, the modem switched off, after a session that sent a message.
class BurstqueueStalledPeerStopTest
    : public BurstqueueProgramTest,
      public ::testing::WithParamInterface<ProgramSystemTest::StalledPeer> {};

TEST_P(BurstqueueStalledPeerStopTest, AStopEndsWithinItsBoundWithTheModemOff) {
  StartPeers();
  const PowerFile power(tmp.File("power"));
  WriteSettings(true, 4000, "", &power);
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Burstqueue");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  Enqueue("sent", 5);
  ASSERT_NO_FATAL_FAILURE(ExpectOneSuccessFrom(5));
  // Without a mailbox interval the modem stays on after the session, until the stop.
  const std::string before = power.Switched();
  ASSERT_GE(before.size(), 3u);
  ASSERT_EQ(before.substr(before.size() - 3), "on ") << before;
  const StopOutcome outcome = StopWithPeerStalled(GetParam());
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
  EXPECT_EQ(power.Switched(), before + "off ") << Log();
}

INSTANTIATE_TEST_SUITE_P(Peers, BurstqueueStalledPeerStopTest,
                         ::testing::ValuesIn(ProgramSystemTest::StalledPeers()),
                         ProgramSystemTest::StalledPeerName);

TEST_F(BurstqueueProgramTest, AMessageFromShoreDuringAStallOfTheEventManagerArrivesAfterIt) {
  // A stall of four of the program's call time-outs.
  const auto callTimeOut = std::chrono::seconds(1);
  simulator.QueueMT("shore");
  StartPeers();
  WriteSettings();
  StartProgram({"-ORBclientCallTimeOutPeriod", "1000"});
  sensor = Resolve<Tarvo::ISensorWithEvents>("Burstqueue");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  Tidings::SBDStatisticsEvent statistics(*broker);
  ASSERT_TRUE(WaitUntil([&] { return Find("SBDStatsUpdate", statistics); }, patience)) << Log();
  {
    ProcessStall stall(eventManager->Process());
    ASSERT_TRUE(stall.Stalled());
    const auto until = std::chrono::steady_clock::now() + 4 * callTimeOut;
    // The session that sends this fetches the message waiting on shore.
    Call("BRZ --enqueue 0102");
    ASSERT_TRUE(LogShows("Transmitting CORBA event SBDReceivedPacket")) << Log();
    ASSERT_TRUE(WaitUntil([&] { return std::chrono::steady_clock::now() >= until; }, patience));
    EXPECT_TRUE(Named("SBDReceivedPacket").empty());
  }
  Tidings::SBDPacketEvent received(*broker);
  ASSERT_TRUE(WaitUntil([&] { return Find("SBDReceivedPacket", received); }, patience)) << Log();
  ByteArray data;
  received.GetPacketData(data);
  EXPECT_EQ(Text(data), "shore");
  EXPECT_EQ(Named("SBDReceivedPacket").size(), 1u);
  EXPECT_EQ(LogCount("while attempting to transmit event"), 0u) << Log();
}

TEST_F(BurstqueueProgramTest, EnqueueEventsWhileItStartsDoNotUpsetIt) {
  StartPeers();
  WriteSettings();
  std::atomic<bool> stop{false};
  // Pushed at the event manager itself: the fixture's Publish looks at the program that this
  // thread's owner is starting meanwhile.
  const Tarvo::IEventReceiver_var receiver =
      Resolve<Tarvo::IEventReceiver>(EventManagerProcess::Name());
  const CosNotification::StructuredEvent_var early = EnqueueEvent("early").CreateStructuredEvent();
  std::thread publisher([&] {
    // Bounded: about ten seconds of events at most.
    for (int i = 0; i < 2000 && !stop; ++i) {
      try {
        receiver->push_structured_event(early.in());
      } catch (const CORBA::Exception &) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Burstqueue");
  const bool up = WaitUntil(
      [&] { return Log().find("BRZController::EnqueueMessage") != std::string::npos; }, patience);
  stop = true;
  publisher.join();
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  EXPECT_TRUE(up) << Log();
  EXPECT_TRUE(program->Running()) << Log();
  EXPECT_NO_THROW(Call("BRZ --mbcheck"));
}

TEST_F(BurstqueueProgramTest, TestModePrintsWhatTheModemSays) {
  ChildProcess test({BuiltProgram("Burstqueue"), "TEST", simulator.LinkPath()}, dir + "/test.out",
                    dir);
  ASSERT_EQ(test.WaitExitCode(60000), 0) << Log();
  std::ifstream in(dir + "/test.out");
  const std::string out(std::istreambuf_iterator<char>(in), {});
  for (const char *line : {"=== Cycles left = 1 ===\n", "\nmanufacturer = ",
                           "\nmodel = IRIDIUM 9600 Family SBD "
                           "Transceiver\n",
                           "\nserialNumber = ", "\nsimNumber = ", "\nindicators={ ", "\nnetreg={ ",
                           "\nmtBuffer = 0 bytes: \n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
}

TEST_F(BurstqueueProgramTest, TestModeOnAMissingDeviceEndsWithStatusOne) {
  ChildProcess test({BuiltProgram("Burstqueue"), "test", tmp.File("nothing")}, dir + "/test.out",
                    dir);
  EXPECT_EQ(test.WaitExitCode(60000), 1);
}

TEST_F(BurstqueueProgramTest, ListenModeRunsSessionsUntilASignalEndsIt) {
  ChildProcess listen({BuiltProgram("Burstqueue"), "Listen", simulator.LinkPath()},
                      dir + "/listen.out", dir);
  const auto sessions = [&] {
    std::size_t count = 0;
    for (const std::string &command : simulator.Commands())
      count += command.rfind("AT+SBDIX", 0) == 0;
    return count;
  };
  // The built-in settings wait 25 seconds after switching the modem on.
  ASSERT_TRUE(WaitUntil([&] { return sessions() >= 1; }, std::chrono::seconds(90)));
  EXPECT_TRUE(listen.Running());
  EXPECT_TRUE(listen.Signal(SIGTERM));
  const int status = listen.Wait(20000);
  EXPECT_TRUE(status != -1 && WIFSIGNALED(status)) << status;
}

} // namespace
