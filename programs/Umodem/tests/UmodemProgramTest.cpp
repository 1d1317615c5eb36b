// The Umodem program as the vehicle runs it: beside omniNames, the event manager stand-in
// and the Registrar, on the near one of two simulated modems, with the far unit's driver
// in this process.
#include "QuillonEvents.h"
#include "SimulatedUnits.h"
#include "UxProgramSettings.h"

#include "Tidings/events/SendCommandCompleteEvent.h"

#include "TarvoTesting/ProgramSystemTest.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/StoppedProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Tidings::QuillonIncomingEvent;
using Tidings::QuillonOutgoingEvent;
using StructuredEvents = std::vector<CosNotification::StructuredEvent>;

namespace {

const char *const incomingName = "QuillonIncoming";
const char *const outgoingName = "QuillonOutgoing";

class UmodemProgramTest : public ProgramSystemTest {
protected:
  UmodemProgramTest() : ProgramSystemTest("Umodem") {}

  // The event manager and this process's ORB; the Registrar when asked.
  void StartSystem(bool withRegistrar) {
    StartEventManager();
    if (withRegistrar)
      StartRegistrar();
    StartBroker();
    StartRecorder();
  }

  void WriteSettings() {
    WriteSettingsAt(units.nearSettings.GetSerialPortSettings().GetPortName());
  }

  void WriteSettingsAt(const std::string &portName) {
    UmodemProg::UxProgramSettings settings;
    UseEventManager(settings.GetSensorProgramSettings().GetEventTransceiverSettings(),
                    {"GPSSample", "Shutdown", incomingName});
    settings.SetQuillonIncomingEventSettings(Tidings::EventSettings(incomingName, "", ""));
    settings.SetQuillonOutgoingEventSettings(
        Tidings::EventSettings(outgoingName, "QuillonOutgoingEvent", "Brinewright-Pelm"));
    UmodemProg::UxControllerSettings controller = settings.GetControllerSettings();
    UmodemLib::UmodemSettings modem = units.nearSettings;
    TarvoFramework::SerialPortSettings port = modem.GetSerialPortSettings();
    port.SetPortName(portName.c_str());
    modem.SetSerialPortSettings(port);
    controller.SetUmodemSettings(modem);
    settings.SetControllerSettings(controller);
    settings.Save(dir + "/Umodem-config.xml", false);
  }

  std::string Call(const std::string &text, const std::string &requester = "",
                   const std::string &transactionID = "") {
    return CallOn(sensor, text, requester, transactionID);
  }

  // Everything up, the program registered and serving.
  void StartServing(const std::vector<std::string> &words = {}) {
    StartSystem(true);
    WriteSettings();
    StartProgram(words);
    sensor = Resolve<Tarvo::ISensorWithEvents>("Ux");
    ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
    ASSERT_TRUE(WaitUntil([&] { return Dump().rfind("1 items", 0) == 0; }, patience)) << Dump();
  }

  void PushIncoming(const std::vector<unsigned char> &data, unsigned transaction,
                    bool withMaxTries = true) {
    QuillonIncomingEvent event(Tidings::EventSettings(incomingName, "QuillonIncomingEvent", ""),
                               *broker);
    event.SetPacketData(data);
    event.SetTransactionNumber(transaction);
    if (withMaxTries)
      event.SetMaxTries(1);
    event.SetDesiredRate(0);
    Publish(event);
  }

  // The outgoing relay events of the kind received so far.
  std::vector<std::shared_ptr<QuillonOutgoingEvent>> Outgoing(const std::string &kind) {
    std::vector<std::shared_ptr<QuillonOutgoingEvent>> found;
    for (const auto &e : Named(outgoingName)) {
      auto event = std::make_shared<QuillonOutgoingEvent>(*broker);
      event->InitFromStructuredEvent(e);
      if (event->GetEventTypeName() == kind)
        found.push_back(event);
    }
    return found;
  }
  bool WaitForOutgoing(const std::string &kind) {
    return WaitUntil([&] { return !Outgoing(kind).empty(); }, std::chrono::milliseconds(60000));
  }

  // From now on the far unit keeps the data of every packet it receives.
  void CollectFarPackets() {
    farPackets = units.farDriver->SubscribePackets(
        [this](UmodemLib::Umodem &, double, UmodemLib::UmodemPacket &p) {
          std::lock_guard<std::mutex> lock(arrivedMutex);
          arrived.push_back(p.GetData()->ToASCIIString());
        });
  }
  bool ArrivedAtFar(const std::string &data) {
    return WaitUntil(
        [&] {
          std::lock_guard<std::mutex> lock(arrivedMutex);
          return std::find(arrived.begin(), arrived.end(), data) != arrived.end();
        },
        std::chrono::milliseconds(60000));
  }

  RecordingLogger farLog;
  UmodemLib::SimulatedUnits units{farLog, 0.05};
  Tarvo::ISensorWithEvents_var sensor;
  UmodemLib::Umodem::Connection farPackets;
  std::mutex arrivedMutex;
  std::vector<std::string> arrived;
};

// A line that cannot be opened is told at the start, and switching the modem on (which every
// start does) fails naming the line, not a silent modem.
TEST_F(UmodemProgramTest, SwitchingOnALineThatCannotBeOpenedFailsNamingIt) {
  StartSystem(true);
  const std::string absent = tmp.File("ttyUSB7");
  WriteSettingsAt(absent);
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Ux");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  const std::string told = "the line " + absent + " cannot be opened (No such file or directory)";
  EXPECT_TRUE(LogShows(told)) << Log();
  for (const char *start : {"Umodem --on", "Umodem --protocol on 1 2"}) {
    const std::string failure = FailureOf(sensor, start);
    EXPECT_EQ(std::string::npos, failure.find("succeeded")) << start << ": " << failure;
    EXPECT_NE(std::string::npos, failure.find(told)) << start << ": " << failure;
  }
}

TEST_F(UmodemProgramTest, AnEmptyConfigIsFilledWithDefaults) {
  std::ofstream(dir + "/Umodem-config.xml").close();
  StartProgram(); // no event manager: start-up fails after the settings are written
  EXPECT_EQ(1, program->WaitExitCode(20000));
  std::ifstream in(dir + "/Umodem-config.xml");
  const std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(std::string::npos, text.find("<serverName>Ux</serverName>")) << text;
}

TEST_F(UmodemProgramTest, AnUnboundRegistryLeavesItServingUnregisteredWithOneLine) {
  StartSystem(false);
  WriteSettings();
  StartProgram();
  const std::string line = "running unregistered";
  ASSERT_TRUE(WaitUntil([&] { return Log().find(line) != std::string::npos; })) << Log();
  EXPECT_TRUE(program->Running()) << Log();
  program->Signal(SIGTERM);
  EXPECT_EQ(0, program->WaitExitCode(30000)) << Log();
  const std::string log = Log();
  const auto first = log.find(line);
  EXPECT_EQ(std::string::npos, log.find(line, first + 1)) << log;
}

TEST_F(UmodemProgramTest, CommandsMapToTheirExceptions) {
  StartServing();
  EXPECT_TRUE(RefusesNonText(sensor));
  EXPECT_THROW(Call("Umodem --bogus"), Tarvo::BadParameter);
  EXPECT_NE(std::string::npos, Call("Umodem --protocol state").find("protocolState=off"));

  EXPECT_THROW(Call("Umodem --protocol state", "shore", "tx-4"), Tarvo::WillCompleteAsynchronously);
  ASSERT_TRUE(recorder->WaitFor(
      [](const StructuredEvents &events) { return HasEvent(events, "CommandComplete"); }));
  for (const auto &e : Named("CommandComplete")) {
    Tidings::SendCommandCompleteEvent completion(*broker);
    completion.InitFromStructuredEvent(e);
    EXPECT_EQ("tx-4", completion.TransactionID());
    EXPECT_TRUE(completion.Successful());
  }

  // The system's shutdown event ends the program.
  Publish(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(0, program->WaitExitCode(30000)) << Log();
}

TEST_F(UmodemProgramTest, RelaysPacketsFramesAndStatusReports) {
  StartServing();
  units.OpenFar();
  const auto farPackets = units.SupplyFarPackets();
  EXPECT_NE(std::string::npos, Call("Umodem --protocol on 1 2").find("protocolState=on")) << Log();

  // A relay event without its tries is dropped, and the handler carries on.
  PushIncoming({'x'}, 6, false);
  ASSERT_TRUE(LogShows("HandleQuillonIncomingEvent Caught "
                       "Brinewright::Tidings::EventBase::PropertyNotFound 'Named property ("))
      << Log();
  ASSERT_TRUE(LogShows("UxProgram::HandleQuillonIncomingEvent finished"));

  // The remote unit speaks first: its frame comes out as "receivedFromOBS".
  units.farDriver->SendPacket(3, 2, 1, 0, true, std::string("hello"), 1);
  ASSERT_TRUE(WaitForOutgoing("receivedFromOBS")) << Log();

  CollectFarPackets();
  PushIncoming({'r', 'e', 'l', 'a', 'y'}, 7);
  ASSERT_TRUE(ArrivedAtFar("relay")) << Log();
  ASSERT_TRUE(WaitForOutgoing("sentMessageInfo")) << Log();
  const auto sent = Outgoing("sentMessageInfo").front();
  EXPECT_EQ(7u, sent->GetTransactionNumber());
  EXPECT_EQ("QuillonOutgoingEvent", sent->GetQuillonOutgoingEventName());
  EXPECT_FALSE(sent->ContainsProperty(QuillonOutgoingEvent::FrameDataTag));

  // A status request (message type 2) is answered with the 256-byte status frame.
  PushIncoming({2, 0}, 8);
  ASSERT_TRUE(WaitForOutgoing("osgStatusReport")) << Log();
  EXPECT_EQ(256u, Outgoing("osgStatusReport").front()->GetFrameData()->size());
}

// Valid sentences far faster than a modem sends them (200 of its debug reports a second, each
// of which wrote two log lines) cost the log at most its budget, and the program relays as
// before. A flood of 10 s shows the bound per time that 20 s would.
TEST_F(UmodemProgramTest, AFloodOfSentencesCostsTheLogItsBudget) {
  StartServing();
  units.OpenFar();
  const auto farPackets = units.SupplyFarPackets();
  EXPECT_NE(std::string::npos, Call("Umodem --protocol on 1 2").find("protocolState=on")) << Log();
  const LogMark mark = MarkLog();
  std::size_t sent = 0;
  FloodFrom(mark, [&] {
    for (int i = 0; i < 20; ++i)
      units.nearModem->SendPayload("CADBG,flood " + std::to_string(sent++));
  });
  // The remote unit's frame comes out as before.
  units.farDriver->SendPacket(3, 2, 1, 0, true, std::string("after"), 1);
  ASSERT_TRUE(WaitForOutgoing("receivedFromOBS")) << Log();
  ExpectLogWithinBudget(mark);
  EXPECT_GT(LogCount(" Log budget: leaving out "), 0u) << "the flood was not above the budget";
}

// The near modem's line hangs up and the modem comes back at the same path: the state
// command names the line while it is away, and relaying resumes by itself.
TEST_F(UmodemProgramTest, AModemThatGoesAwayAndComesBackRelaysAgain) {
  StartServing();
  units.OpenFar();
  const auto farPackets = units.SupplyFarPackets();
  EXPECT_NE(std::string::npos, Call("Umodem --protocol on 1 2").find("protocolState=on")) << Log();

  // A modem keeps its NVRAM across a power cycle; the simulator that replaces it is given it.
  std::vector<std::pair<std::string, std::string>> nvram;
  for (const char *name : {"TXF", "TXP", "XST", "CST", "SRC", "BR1", "ASD"})
    nvram.emplace_back(name, units.nearModem->Parameter(name));
  units.nearModem.reset();
  ASSERT_TRUE(LogShows("has hung up")) << Log();
  const std::string state = Call("Umodem --protocol state");
  EXPECT_NE(std::string::npos, state.find("protocolState=on; the line " +
                                          units.nearSettings.GetSerialPortSettings().GetPortName()))
      << state;
  units.nearModem =
      std::make_unique<UmodemSim::ModemSimulator>(units.medium, units.tmp.File("near"), 1);
  for (const auto &parameter : nvram)
    if (!parameter.second.empty())
      units.nearModem->SetParameter(parameter.first, parameter.second);
  ASSERT_TRUE(LogShows("is back after")) << Log();
  EXPECT_EQ(std::string::npos, Call("Umodem --protocol state").find("hung up"));

  // The remote unit speaks first, as in a relay session; its frame comes out again.
  units.farDriver->SendPacket(3, 2, 1, 0, true, std::string("hello"), 1);
  ASSERT_TRUE(WaitForOutgoing("receivedFromOBS")) << Log();
  CollectFarPackets();
  PushIncoming({'a', 'g', 'a', 'i', 'n'}, 9);
  ASSERT_TRUE(ArrivedAtFar("again")) << Log();
  const std::string log = Log();
  const std::string episode = "reopening it until the device is back";
  EXPECT_EQ(log.find(episode), log.rfind(episode)) << log;
}

// While the near modem's line is down nothing can reach the remote unit: a packet waiting
// for the channel, and one relayed meanwhile, learn at once that they timed out, instead of
// after the send-queue time-out of minutes; the reason is logged once.
TEST_F(UmodemProgramTest, PacketsRelayedWhileTheLineIsDownTimeOutAtOnce) {
  StartServing();
  units.OpenFar();
  EXPECT_NE(std::string::npos, Call("Umodem --protocol on 1 2").find("protocolState=on")) << Log();
  // The remote unit has not spoken: the packet waits for the channel.
  PushIncoming({'w', 'a', 'i', 't', 's'}, 11);
  ASSERT_TRUE(LogShows("UmodemProtocol2::SendPacket enqueuing data")) << Log();
  units.nearModem.reset();
  ASSERT_TRUE(LogShows("has hung up")) << Log();
  PushIncoming({'l', 'a', 't', 'e', 'r'}, 12);

  ASSERT_TRUE(WaitUntil([&] { return Outgoing("sentMessageInfo").size() >= 2; },
                        std::chrono::milliseconds(60000)))
      << Log();
  std::vector<unsigned> transactions;
  for (const auto &sent : Outgoing("sentMessageInfo")) {
    transactions.push_back(sent->GetTransactionNumber());
    EXPECT_FALSE(sent->GetSendSuccess());
    EXPECT_TRUE(sent->GetSendTimeout());
    EXPECT_FALSE(sent->GetSendAbort());
  }
  EXPECT_EQ(transactions, (std::vector<unsigned>{11, 12}));
  EXPECT_EQ(LogCount("packets fail at once as timed out until the line is back"), 1u) << Log();
}

// A relay packet while protocol 2 is off (never switched on, or switched off again) goes
// nowhere, and its sender hears so at once: a sentMessageInfo with success false, aborted.
TEST_F(UmodemProgramTest, APacketRelayedWhileTheProtocolIsOffIsToldAsNotSent) {
  StartServing();
  units.OpenFar();
  PushIncoming({'n', 'e', 'v', 'e', 'r'}, 21);
  ASSERT_TRUE(WaitUntil([&] { return Outgoing("sentMessageInfo").size() >= 1; },
                        std::chrono::milliseconds(60000)))
      << Log();
  EXPECT_NE(std::string::npos, Call("Umodem --protocol on 1 2").find("protocolState=on")) << Log();
  Call("Umodem --protocol off");
  PushIncoming({'o', 'f', 'f'}, 22);
  ASSERT_TRUE(WaitUntil([&] { return Outgoing("sentMessageInfo").size() >= 2; },
                        std::chrono::milliseconds(60000)))
      << Log();
  std::vector<unsigned> transactions;
  for (const auto &sent : Outgoing("sentMessageInfo")) {
    transactions.push_back(sent->GetTransactionNumber());
    EXPECT_FALSE(sent->GetSendSuccess());
    EXPECT_FALSE(sent->GetSendTimeout());
    EXPECT_TRUE(sent->GetSendAbort());
  }
  EXPECT_EQ(transactions, (std::vector<unsigned>{21, 22}));
  EXPECT_EQ(LogCount("UxController::SendProtocolPacket protocol not enabled!!!"), 2u) << Log();
}

TEST_F(UmodemProgramTest, AnUnreachableEventManagerKillsNoThreadAndLosesNoFrame) {
  StartServing();
  units.OpenFar();
  EXPECT_NE(std::string::npos, Call("Umodem --protocol on 1 2").find("protocolState=on"));
  recorder.reset();
  eventManager.reset();
  units.farDriver->SendPacket(3, 2, 1, 0, true, std::string("one"), 1);
  ASSERT_TRUE(LogShows("Lost the link to the event manager")) << Log();
  // The driver's thread lives on: the next frame is handled the same way.
  units.farDriver->SendPacket(3, 2, 1, 0, true, std::string("two"), 1);
  EXPECT_NE(std::string::npos, Call("Umodem --protocol state").find("protocolState=on"));
  StartEventManager();
  StartRecorder();
  EXPECT_TRUE(WaitUntil([&] { return Outgoing("receivedFromOBS").size() >= 2; }, patience))
      << Log();
  EXPECT_EQ(LogCount("Lost the link to the event manager"), 1u) << Log();
  EXPECT_EQ(LogCount("OnControllerReceivedFrame Caught"), 0u) << Log();
}

TEST_F(UmodemProgramTest, AFrameHeardDuringAStallOfTheEventManagerArrivesAfterIt) {
  // A stall of four of the program's call time-outs.
  const auto callTimeOut = std::chrono::seconds(1);
  StartServing({"-ORBclientCallTimeOutPeriod", "1000"});
  units.OpenFar();
  EXPECT_NE(std::string::npos, Call("Umodem --protocol on 1 2").find("protocolState=on"));
  {
    ProcessStall stall(eventManager->Process());
    ASSERT_TRUE(stall.Stalled());
    const auto until = std::chrono::steady_clock::now() + 4 * callTimeOut;
    units.farDriver->SendPacket(3, 2, 1, 0, true, std::string("stalled"), 1);
    ASSERT_TRUE(WaitUntil([&] { return std::chrono::steady_clock::now() >= until; }, patience));
    EXPECT_TRUE(Outgoing("receivedFromOBS").empty());
  }
  EXPECT_TRUE(WaitForOutgoing("receivedFromOBS")) << Log();
  EXPECT_EQ(Outgoing("receivedFromOBS").size(), 1u);
  EXPECT_EQ(LogCount("OnControllerReceivedFrame Caught"), 0u) << Log();
}

TEST_F(UmodemProgramTest, TheRelayGoesOnWhenItsSentMessageEventCannotBePublished) {
  StartServing();
  units.OpenFar();
  CollectFarPackets();
  EXPECT_NE(std::string::npos, Call("Umodem --protocol on 1 2").find("protocolState=on")) << Log();
  // Heard from, the remote unit leaves the channel to the relay.
  units.farDriver->SendPacket(3, 2, 1, 0, true, std::string("hello"), 1);
  ASSERT_TRUE(WaitForOutgoing("receivedFromOBS")) << Log();
  PushIncoming({'o', 'n', 'e'}, 7);
  PushIncoming({'t', 'w', 'o'}, 8);
  ASSERT_TRUE(ArrivedAtFar("one")) << Log();

  // The event manager goes while the first packet waits for its acknowledgement: at the
  // latest the second packet's sent-message event finds it gone, and is kept.
  recorder.reset();
  eventManager.reset();
  EXPECT_TRUE(ArrivedAtFar("two")) << "the packet queued behind is still sent\n" << Log();
  ASSERT_TRUE(WaitUntil([&] { return LogCount("Lost the link to the event manager") > 0; },
                        std::chrono::milliseconds(60000)))
      << Log();
  EXPECT_EQ(0u, LogCount("UxProgram::OnControllerSentToOBS Caught"));
  EXPECT_NE(std::string::npos, Call("Umodem --protocol state").find("protocolState=on")) << Log();
  EXPECT_EQ(0u, LogCount("terminate called"));
}

// Whichever peer stands still, the stop ends within the process monitor's kill time with
// status 0, the modem's protocol and driver shut down before the stop calls any peer.
class UmodemStopTest : public UmodemProgramTest,
                       public ::testing::WithParamInterface<ProgramSystemTest::StalledPeer> {};

TEST_P(UmodemStopTest, AStopEndsWithinItsBoundWhateverThePeersDo) {
  StartServing();
  EXPECT_NE(std::string::npos, Call("Umodem --protocol on 1 2").find("protocolState=on")) << Log();
  const StopOutcome outcome = StopWithPeerStalled(GetParam());
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
  const std::string log = Log();
  const std::size_t closed = log.find("Closing the modem");
  ASSERT_NE(closed, std::string::npos) << log;
  EXPECT_LT(closed, log.find("Umodem::Shutdown")) << log;
  EXPECT_GT(closed, log.find("Received SIGTERM")) << log;
  // Before the registry hears of the stop (it warns when it does not answer).
  const std::size_t unregistration = log.find("Unregistration with the payload registry");
  if (unregistration != std::string::npos) {
    EXPECT_LT(closed, unregistration) << log;
  }
}

// A stop while the modem's set-up tries a silent modem (every try at every rate) ends the
// set-up at the next wait: no try or rate after the signal, status 0 before the deadline.
TEST_F(UmodemProgramTest, AStopDuringASetUpAgainstASilentModemEndsItsTries) {
  Testing::PtyInstrument silent;
  StartSystem(true);
  WriteSettingsAt(silent.DevicePath());
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Ux");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  EXPECT_THROW(Call("Umodem --on", "shore", "tx-on"), Tarvo::WillCompleteAsynchronously);
  ASSERT_TRUE(silent.Expect("$CC")) << Log();
  const StopOutcome outcome = StopProgram();
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
  const std::string log = Log();
  const std::size_t signalled = log.find("Received SIGTERM");
  ASSERT_NE(signalled, std::string::npos) << log;
  for (const char *again : {"Retrying sentence try", "Umodem::TryInitialize baudRate="})
    EXPECT_EQ(log.find(again, signalled), std::string::npos) << again << "\n" << log;
  EXPECT_EQ(log.find("The last resort", signalled), std::string::npos) << log;
}

// A stop while the start-up waits on a registry that does not answer ends the start-up at once
// and the program with status 0.
TEST_F(UmodemProgramTest, AStopDuringAStartUpHeldByTheRegistryEndsWithinItsBound) {
  StartSystem(true);
  WriteSettings();
  const StopOutcome outcome = StopDuringStartUp(StalledPeer::Registry, [&] { StartProgram(); });
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
}

INSTANTIATE_TEST_SUITE_P(Peers, UmodemStopTest,
                         ::testing::ValuesIn(ProgramSystemTest::StalledPeers()),
                         ProgramSystemTest::StalledPeerName);

} // namespace
