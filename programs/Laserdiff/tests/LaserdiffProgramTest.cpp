// The particle-size program as the vehicle runs it: beside omniNames, the
// event manager stand-in and a registry, against the simulated instrument,
// with its power messages switching the instrument as the board would.
#include "LaserdiffProgram.h"
#include "LaserdiffProgramSettings.h"
#include "LaserdiffProgramTestSettings.h"
#include "LaserdiffSimulator.h"

#include "BoardSimulator.h"
#include "HostlinkLib/codec/PayloadMessage.h"
#include "HostlinkTestSettings.h"

#include "Tidings/events/FCCMessageEvent.h"
#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/events/SendCommandCompleteEvent.h"

#include "TarvoTesting/HostedProgram.h"
#include "TarvoTesting/ProgramSystemTest.h"
#include "TarvoTesting/RecordingLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::Laserdiff::LaserdiffProgram;
using Brinewright::Laserdiff::LaserdiffProgramSettings;
using Brinewright::LaserdiffSim::LaserdiffSimulator;

namespace {

const unsigned registryBoardID = 3;
const unsigned taskID = 7;

std::string Program() {
  return BuiltProgram("Laserdiff");
}

TEST(LaserdiffProgramStartTest, WithoutASettingsFileOneCaughtLineAndExitOne) {
  TempDir tmp;
  ChildProcess program({Program()}, tmp.File("Laserdiff.log"), tmp.Path());
  EXPECT_EQ(program.WaitExitCode(20000), 1);
  const std::string log = ReadFile(tmp.File("Laserdiff.log"));
  const std::size_t caught = log.find("Caught ");
  ASSERT_NE(caught, std::string::npos) << log;
  EXPECT_EQ(log.find("Caught ", caught + 1), std::string::npos) << log;
  EXPECT_NE(log.find("Laserdiff-config.xml", caught), std::string::npos) << log;
}

TEST(LaserdiffProgramStartTest, AnEmptySettingsFileIsFilledWithTheDefaults) {
  TempDir tmp;
  const std::string config = tmp.Write("Laserdiff-config.xml", "");
  // No naming service: start-up fails after the settings are in place.
  ChildProcess program({Program()}, tmp.File("Laserdiff.log"), tmp.Path());
  program.WaitExitCode(20000);
  LaserdiffProgramSettings settings;
  settings.Load(config, false);
  EXPECT_EQ(settings.GetSensorProgramSettings().GetServerName(), "Laserdiff");
  EXPECT_EQ(settings.GetSummaryDataEventSettings().GetName(), "LaserdiffSummaryDataEvent");
  EXPECT_EQ(settings.GetSummaryDataEventSettings().GetTypeName(), "StringEvent");
  EXPECT_EQ(settings.GetFCCIncomingMessageEvent().GetName(), "event-name");
}

TEST(LaserdiffProgramPartsTest, PowerMessagesAreByteExact) {
  struct Case {
    bool on;
    std::vector<unsigned char> bytes;
  };
  for (const Case &c : {Case{true,
                             {0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x15, 0x00,
                              0x60, 0x01, 0x00, 0x03, 0x01, 0x01, 0xCE, 0xEE}},
                        Case{false,
                             {0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x15, 0x00,
                              0x60, 0x01, 0x00, 0x03, 0x01, 0x00, 0x0F, 0x2E}}}) {
    SCOPED_TRACE(c.on);
    EXPECT_EQ(LaserdiffProgram::PowerMessage(c.on), c.bytes);
  }
}

// The program run as a user runs it, its settings written by the test.
class LaserdiffProgramTest : public ProgramSystemTest {
protected:
  LaserdiffProgramTest() : ProgramSystemTest("Laserdiff", std::chrono::seconds(60)) {}

  void SetUp() override {
    ProgramSystemTest::SetUp();
    std::filesystem::create_directories(dir + "/data");
    StartPeers(registryBoardID);
  }

  // Time for an orderly end before the fixture stops it for good.
  void TearDown() override {
    if (program) {
      program->Signal(SIGTERM);
      program->Wait(20000);
    }
    ProgramSystemTest::TearDown();
  }

  // portName: the instrument's line; the simulator's when empty.
  LaserdiffProgramSettings Settings(const std::string &portName = "") {
    LaserdiffProgramSettings settings = LaserdiffTesting::TestProgramSettings(
        portName.empty() ? simulator.LinkPath() : portName, taskID);
    settings.GetSensorProgramSettings().SetCommandCompleteEvent(
        Tidings::EventSettings("CommandComplete", "SendCommandCompleteEvent", "Brinewright-Pelm"));
    Laserdiff::LaserdiffControllerSettings &controller = settings.GetControllerSettings();
    controller.SetDataFilePath(dir + "/data/");
    controller.SetInstrumentFilePath(dir + "/");
    controller.SetUserSettingsFileName("Laserdiff-user.xml");
    controller.SetOutputFileName("sample.txt");
    controller.SetRawDataFileName("raw.log");
    settings.SetFCCIncomingMessageEventSettings(
        Tidings::EventSettings("FCCIncomingMessage", "FCCMessageEvent", "Brinewright-Pelm"));
    return settings;
  }

  // Starts the program with the settings and waits until it serves and the condition holds.
  void Start(const LaserdiffProgramSettings &settings, const std::function<bool()> &ready) {
    settings.Save(dir + "/Laserdiff-config.xml", false);
    StartProgram();
    ASSERT_TRUE(WaitUntil(
        [&] {
          try {
            sensor = Tarvo::ISensorWithEvents::_narrow(
                CORBA::Object_var(ResolveName(broker->ORB().in(), "Laserdiff", "")).in());
            return !CORBA::is_nil(sensor.in()) && ready();
          } catch (const CORBA::Exception &) {
            return false;
          }
        },
        patience))
        << Log();
  }
  // ... registered on the board the registry gives.
  void Start(const LaserdiffProgramSettings &settings) {
    Start(settings, [&] { return sensor->boardID() == boardID; });
  }

  // The board as the program's power messages would make it switch.
  void SwitchTheInstrumentAsTheBoardWould() {
    recorder->OnPush([this](const CosNotification::StructuredEvent &event) {
      if (std::string(event.header.fixed_header.event_name.in()) != "FCCIncomingMessage")
        return;
      Tidings::FCCMessageEvent message(*broker);
      message.InitFromStructuredEvent(event);
      if (message.GetMessage()->at(16) == 1)
        simulator.PowerOn();
      else
        simulator.PowerOff();
    });
  }

  std::string Call(const std::string &text, const std::string &requester = "",
                   const std::string &transactionID = "") {
    return CallOn(sensor, text, requester, transactionID);
  }

  unsigned boardID = registryBoardID; // the board the registry gives
  LaserdiffSimulator simulator{tmp.File("ttyLISST"), true};
  Tarvo::ISensorWithEvents_var sensor;
};

TEST_F(LaserdiffProgramTest, CommandsAreAnsweredAsTheIdlSays) {
  Start(Settings());
  EXPECT_EQ(sensor->taskID(), taskID);
  EXPECT_EQ(Call("Laserdiff --status").rfind("<", 0), 0u) << Call("Laserdiff --status");
  EXPECT_NE(Call("laserdiff --STATUS").find("ON"), std::string::npos);

  EXPECT_TRUE(RefusesNonText(sensor));
  try {
    Call("Laserdiff --nothing");
    ADD_FAILURE() << "an unknown verb was taken";
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ(e.message.in(), "Unrecognized command 'Laserdiff --nothing'");
  }
  try {
    Call("Laserdiff --sleep timer=30");
    ADD_FAILURE() << "a sleep timer of 30 s was taken";
  } catch (const Tarvo::NotReady &e) {
    const std::string message = e.message.in();
    const std::string type = Tidings::RunTimeTypeName(typeid(Laserdiff::Exceptions::ParamError));
    EXPECT_EQ(message.rfind("Caught exception " + type + " '", 0), 0u) << message;
    EXPECT_NE(message.find("timeToSleep must be greater than 30; status=ON"), std::string::npos)
        << message;
  }

  try {
    Call("Laserdiff --status", "operator", "tx-1");
    ADD_FAILURE() << "an asynchronous command returned";
  } catch (const Tarvo::WillCompleteAsynchronously &) {
  }
  ASSERT_TRUE(WaitUntil([&] { return !Named("CommandComplete").empty(); }, patience));
  Tidings::SendCommandCompleteEvent completion(*broker);
  completion.InitFromStructuredEvent(Named("CommandComplete").front());
  EXPECT_EQ(completion.Requester(), "operator");
  EXPECT_EQ(completion.TransactionID(), "tx-1");
  EXPECT_TRUE(completion.Complete());
  EXPECT_TRUE(completion.Successful());
  EXPECT_NE(completion.ResultVariantString().find("ON"), std::string::npos);
}

// The instrument's line is opened at the start: one that cannot be opened ends the start-up,
// and the log names it.
TEST_F(LaserdiffProgramTest, ALineThatCannotBeOpenedEndsTheStartUpNamingIt) {
  const std::string absent = tmp.File("ttyUSB7");
  Settings(absent).Save(dir + "/Laserdiff-config.xml", false);
  StartProgram();
  EXPECT_EQ(program->WaitExitCode(20000), 1);
  EXPECT_NE(Log().find("the line " + absent + " cannot be opened (No such file or directory)"),
            std::string::npos)
      << Log();
}

TEST_F(LaserdiffProgramTest, PowerMessagesSwitchTheInstrument) {
  SwitchTheInstrumentAsTheBoardWould();
  Start(Settings());
  EXPECT_NE(Call("Laserdiff --off").find("Laserdiff powered off"), std::string::npos) << Log();
  EXPECT_NE(Call("Laserdiff --on").find("Laserdiff powered on"), std::string::npos) << Log();
  EXPECT_NE(Call("Laserdiff --status").find("ON"), std::string::npos);

  const auto messages = Named("FCCIncomingMessage");
  ASSERT_EQ(messages.size(), 2u);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    Tidings::FCCMessageEvent message(*broker);
    message.InitFromStructuredEvent(messages[i]);
    EXPECT_EQ(message.GetSource(), 0x0307);
    EXPECT_EQ(message.GetDestination(), 1);
    EXPECT_EQ(*message.GetMessage(), LaserdiffProgram::PowerMessage(i == 1));
  }
}

TEST_F(LaserdiffProgramTest, PowerOnWithTheEventManagerGoneFailsAsPowerOn) {
  SwitchTheInstrumentAsTheBoardWould();
  Start(Settings());
  EXPECT_NE(Call("Laserdiff --off").find("Laserdiff powered off"), std::string::npos) << Log();
  recorder.reset();
  eventManager.reset();
  try {
    Call("Laserdiff --on");
    ADD_FAILURE() << "powered on without its power message";
  } catch (const Tarvo::NotReady &e) {
    // Unheard after its power message, as any power-on that is not answered: switched off again.
    const std::string message = e.message.in();
    EXPECT_NE(message.find("failed to power on: the particle-size instrument on "),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("; it is switched off again"), std::string::npos) << message;
  }
  // The power message waits for an event manager: nobody switches, and nothing failed.
  EXPECT_TRUE(LogShows("Lost the link to the event manager")) << Log();
  EXPECT_EQ(LogCount("LaserdiffProgram::OnPowerSignal() "), 0u) << Log();
  EXPECT_NE(Call("Laserdiff --status").find("OFF"), std::string::npos) << "still serving";
}

// Whichever peer stands still, the stop ends within the process monitor's kill time with
// status 0.
class LaserdiffStopTest : public LaserdiffProgramTest,
                          public ::testing::WithParamInterface<ProgramSystemTest::StalledPeer> {};

TEST_P(LaserdiffStopTest, AStopEndsWithinItsBoundWhateverThePeersDo) {
  ASSERT_NO_FATAL_FAILURE(Start(Settings()));
  const StopOutcome outcome = StopWithPeerStalled(GetParam());
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
}

INSTANTIATE_TEST_SUITE_P(Peers, LaserdiffStopTest,
                         ::testing::ValuesIn(ProgramSystemTest::StalledPeers()),
                         ProgramSystemTest::StalledPeerName);

// The program object in this process, so that a test can shut its transceiver down while the
// controller still switches the power.
class LaserdiffHostedProgramTest
    : public HostedProgramTest<LaserdiffProgram, LaserdiffProgramSettings> {
protected:
  LaserdiffHostedProgramTest() : HostedProgramTest("Laserdiff", registryBoardID) {}

  void SetUp() override {
    HostedProgramTest::SetUp();
    std::filesystem::create_directories(tmp.File("data"));
    settings = LaserdiffTesting::TestProgramSettings(simulator.LinkPath(), taskID);
    Laserdiff::LaserdiffControllerSettings &controller = settings.GetControllerSettings();
    controller.SetDataFilePath(tmp.File("data") + "/");
    controller.SetInstrumentFilePath(tmp.Path() + "/");
    controller.SetUserSettingsFileName("Laserdiff-user.xml");
    controller.SetOutputFileName("sample.txt");
    controller.SetRawDataFileName("raw.log");
  }

  LaserdiffSimulator simulator{tmp.File("ttyLISST"), true};
};

TEST_F(LaserdiffHostedProgramTest, APowerMessageAfterTheShutdownIsLoggedWithItsCause) {
  Start();
  Hosted().Shutdown();
  // The power message cannot be published: the power switch fails at once, with the cause logged.
  EXPECT_THROW(Hosted().GetController()->PowerOff(), Tidings::EventTransceiver::AlreadyShutDown);
  const std::string line =
      "LaserdiffProgram::OnPowerSignal() " +
      Tidings::RunTimeTypeName(typeid(Tidings::EventTransceiver::AlreadyShutDown)) +
      " 'This instance has been shut down'";
  EXPECT_EQ(logger.Matching(TarvoFramework::Logger::LT_ERROR, line).size(), 1u) << logger.Dump();
}

// A program object whose Initialize fails is withdrawn: Start throws, the name is unbound, and
// the test goes on to its end.
TEST_F(LaserdiffHostedProgramTest, AnInitializeThatFailsIsWithdrawnAndStartThrows) {
  settings.GetSensorProgramSettings().GetEventTransceiverSettings().eventServiceName =
      "NoSuchEventManager";
  EXPECT_THROW(Start(), TarvoFramework::IObjectBroker::NotBound);
  EXPECT_THROW(CORBA::Object_var(ResolveName(broker->ORB().in(), "Laserdiff", "")),
               CosNaming::NamingContext::NotFound);
}

TEST_F(LaserdiffProgramTest, BeforeRegistrationTheBoardAddressIsZero) {
  registry.reset(); // nobody to register with
  ASSERT_NO_FATAL_FAILURE(Start(Settings(), [&] { return Call("Laserdiff --status") != ""; }));
  EXPECT_EQ(sensor->boardID(), 0);
  EXPECT_EQ(sensor->taskID(), 0);
  try {
    Call("Laserdiff --off"); // nobody switches: the power stays on
  } catch (const Tarvo::NotReady &e) {
    EXPECT_NE(std::string(e.message.in()).find("PowerOff failed"), std::string::npos);
  }
  ASSERT_FALSE(Named("FCCIncomingMessage").empty());
  Tidings::FCCMessageEvent message(*broker);
  message.InitFromStructuredEvent(Named("FCCIncomingMessage").front());
  EXPECT_EQ(message.GetSource(), 0);
}

// The power messages end to end: through the event manager to the board-link
// program, which hands them to the simulated command-and-control board when it
// polls; the board switches the instrument.
class LaserdiffBoardLinkTest : public LaserdiffProgramTest {
protected:
  // The board link keeps a queue per payload board and the simulated board
  // polls board 1: the program is a task of that board.
  void SetUp() override {
    LaserdiffProgramTest::SetUp();
    registry.reset();
    boardID = 1;
    registry = std::make_unique<RegistryProcess>(*naming, tmp.File("registry1"), boardID);
  }

  void TearDown() override {
    polling = false;
    if (poller.joinable())
      poller.join();
    if (hostlink) {
      hostlink->Signal(SIGTERM);
      hostlink->Wait(20000);
    }
    hostlink.reset();
    LaserdiffProgramTest::TearDown();
  }

  void StartHostlink() {
    const std::string hostlinkDir = tmp.File("hostlink");
    std::filesystem::create_directories(hostlinkDir + "/store");
    HostlinkTesting::OnBoardSimulator(board.LinkPath(), hostlinkDir + "/store")
        .Save(hostlinkDir + "/Hostlink-config.xml");
    tmp.Write("hostlink/Hostlink-telemetry-config.xml", "");
    hostlink = std::make_unique<ChildProcess>(ServerCommand({BuiltProgram("Hostlink")}, *naming),
                                              hostlinkDir + "/Hostlink.log", hostlinkDir);
    ASSERT_TRUE(WaitUntil([&] { return board.RequestID() != nullptr; }, patience))
        << ReadFile(hostlinkDir + "/Hostlink.log");
  }

  // The board polls a few times a second and obeys the power messages it fetches.
  void PollTheBoard() {
    polling = true;
    poller = std::thread([this] {
      while (polling) {
        for (const auto &message : board.Poll())
          Obey(message->GetData());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
  }

  void Obey(const TarvoFramework::ByteArray &data) {
    const auto holds = [&](const std::vector<unsigned char> &part) {
      return std::search(data.begin(), data.end(), part.begin(), part.end()) != data.end();
    };
    if (holds(LaserdiffProgram::PowerMessage(true))) {
      ++switchedOn;
      simulator.PowerOn();
    } else if (holds(LaserdiffProgram::PowerMessage(false))) {
      ++switchedOff;
      simulator.PowerOff();
    }
  }

  RecordingLogger boardLogger;
  BoardSim::BoardSimulator board{tmp.File("board-link"), boardLogger};
  std::unique_ptr<ChildProcess> hostlink;
  std::thread poller;
  std::atomic<bool> polling{false};
  std::atomic<int> switchedOn{0};
  std::atomic<int> switchedOff{0};
};

TEST_F(LaserdiffBoardLinkTest, TheBoardSwitchesTheInstrumentAtItsNextPoll) {
  StartHostlink();
  Start(Settings());
  PollTheBoard();
  EXPECT_NE(Call("Laserdiff --off").find("Laserdiff powered off"), std::string::npos) << Log();
  EXPECT_EQ(switchedOff, 1);
  EXPECT_NE(Call("Laserdiff --on").find("Laserdiff powered on"), std::string::npos) << Log();
  EXPECT_EQ(switchedOn, 1);
  EXPECT_NE(Call("Laserdiff --status").find("ON"), std::string::npos);
}

} // namespace
