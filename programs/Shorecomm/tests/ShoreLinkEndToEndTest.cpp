// The shore link end to end, every part a real process but the shore server
// and the SBD modem: omniNames, the event manager stand-in, the registry,
// Burstqueue on a simulated modem, and Shorecomm started from its sample
// settings. Board messages go in as "FCCOutgoingMessage" events; shore
// commands come out as "FCCIncomingMessage" events.
#include "BRZProgramSettings.h"
#include "SBDModemSimulator.h"
#include "SLProgramSettings.h"
#include "SLRouting.h"
#include "ShoreServer.h"

#include "HostlinkLib/codec/PayloadMessage.h"

#include "Tidings/events/FCCMessageEvent.h"
#include "Tidings/transport/EventSpool.h"
#include "Tidings/transport/OnceMarks.h"

#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/ProgramSystemTest.h"
#include "TarvoTesting/StoppedProcess.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sstream>
#include <thread>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::SBDSim::SBDModemSimulator;
using Brinewright::Shorecomm::SLProgramSettings;
using Brinewright::Shorecomm::SLRouting;
using TarvoFramework::ByteArray;

namespace {

std::string ReadText(const std::string &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ShoreLinkEndToEndTest : public ProgramSystemTest {
protected:
  ShoreLinkEndToEndTest() : ProgramSystemTest("Shorecomm", std::chrono::seconds(60)) {}

  void SetUp() override {
    ProgramSystemTest::SetUp();
    bin = tmp.File("bin");
    std::filesystem::create_directories(bin);
    sudo = std::make_unique<FakeCommand>(bin, "sudo"); // every ping is answered
    cmdrunner = std::make_unique<FakeCommand>(bin, "Cmdrunner");
    modem.SetSerialNumber("300234010753370");
    StartPeers();
    StartBurstqueue();
    WriteShorecommSettings();
  }

  void TearDown() override {
    program.reset();
    burstqueue.reset();
    sensor = Tarvo::ISensorWithEvents::_nil();
    ProgramSystemTest::TearDown();
  }

  // Burstqueue with its default event settings, on the simulated modem.
  void StartBurstqueue() {
    const std::string home = tmp.File("burstqueue");
    std::filesystem::create_directories(home);
    Burstqueue::BRZProgramSettings settings;
    Tidings::SensorProgramSettings &server = settings.GetSensorProgramSettings();
    server.SetServerName("BRZ");
    UseEventManager(server.GetEventTransceiverSettings());
    Burstqueue::BRZControllerSettings controller = settings.GetControllerSettings();
    controller.SetAutoStart(true);
    Burstqueue::BRZCommunicatorSettings engine = controller.GetCommunicatorSettings();
    DialhostLib::SBDModemSettings modemSettings = engine.GetSBDModemSettings();
    TarvoFramework::SerialPortSettings port = modemSettings.GetSerialPortSettings();
    port.SetPortName(modem.LinkPath().c_str());
    modemSettings.SetSerialPortSettings(port);
    engine.SetSBDModemSettings(modemSettings);
    engine.SetPowerOnVerb("true");
    engine.SetPowerOffVerb("true");
    engine.SetMinOffTimeMS(100);
    engine.SetModemPowerOnDelayMS(20);
    engine.SetMailboxCheckIntervalMS(2000);
    controller.SetCommunicatorSettings(engine);
    settings.SetControllerSettings(controller);
    settings.Save(home + "/Burstqueue-config.xml", false);
    burstqueue = std::make_unique<ChildProcess>(
        ServerCommand({BuiltProgram("Burstqueue")}, *naming), home + "/Burstqueue.log", home);
  }

  // The sample settings, pointed at this test's shore server, with a short call-in cycle. The
  // sample is loaded from a copy: the loader writes beside what it loads. With a power verb,
  // the modem's power is switched by it, with the words "on" and "off".
  void WriteShorecommSettings(const std::string &powerVerb = "") {
    const std::string sample = tmp.File("Shorecomm-config.sample.xml");
    std::filesystem::copy_file(SHORECOMM_SAMPLE_SETTINGS, sample,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(sample + ".upgraded");
    SLProgramSettings settings;
    settings.Load(sample, false);
    // The sample is in the form the program writes, so that a copy of it gets no upgrade.
    EXPECT_FALSE(std::filesystem::exists(sample + ".upgraded"))
        << "the sample settings are not in the current form: " << ReadText(sample + ".upgraded");
    TarvoFramework::StdOutLoggerSettings logger = settings.GetLoggerSettings();
    logger.SetLogLevel(TarvoFramework::Logger::LT_DEBUG);
    settings.SetLoggerSettings(logger);
    Shorecomm::SLControllerSettings &controller = settings.GetControllerSettings();
    controller.SetModemCycleTimeSeconds(4);
    controller.SetSessionTimeSeconds(2);
    controller.vehUniqueIDRapidRateSeconds = 1;
    controller.GetClientSettings().at(0).SetHostPort(shore.Port());
    controller.GetClientSettings().at(0).SetTimeoutSeconds(1);
    if (!powerVerb.empty()) {
      controller.powerOnVerb = powerVerb + " on";
      controller.powerOffVerb = powerVerb + " off";
    }
    settings.Save(dir + "/Shorecomm-config.xml", false);
  }

  void StartShorecomm() {
    std::vector<std::string> command{"env", "PATH=" + sudo->SearchPath()};
    for (const std::string &word : ServerCommand({BuiltProgram("Shorecomm")}, *naming))
      command.push_back(word);
    StartProgramAs(command);
    sensor = Tarvo::ISensorWithEvents::_nil();
    ASSERT_TRUE(WaitUntil(
        [&] {
          try {
            CORBA::Object_var found = ResolveName(broker->ORB().in(), "Shorecomm", "");
            sensor = Tarvo::ISensorWithEvents::_narrow(found.in());
            return !CORBA::is_nil(sensor.in()) && !sensor->_non_existent();
          } catch (const CORBA::Exception &) {
            return false;
          }
        },
        patience))
        << Log();
  }

  // Activates the link and reads the channels' addresses from the log.
  void Activate() {
    CORBA::Any command;
    command <<= "Shorecomm --activate";
    CORBA::Any_var result;
    sensor->SendCommand(command, "", "", result.out());
    const std::string socketMark = "Making SLClient 127.0.0.1 client at address 0x";
    const std::string satelliteMark = "Making SLIridium client at address 0x";
    std::size_t socketAt = std::string::npos, satelliteAt = std::string::npos;
    ASSERT_TRUE(WaitUntil(
        [&] {
          log = Log();
          socketAt = log.rfind(socketMark);
          satelliteAt = log.rfind(satelliteMark);
          return socketAt != std::string::npos && satelliteAt != std::string::npos;
        },
        patience))
        << log;
    socketAddress = static_cast<unsigned short>(
        std::stoul(log.substr(socketAt + socketMark.size()), nullptr, 16));
    satelliteAddress = static_cast<unsigned short>(
        std::stoul(log.substr(satelliteAt + satelliteMark.size()), nullptr, 16));
    VehicleIDFromBoard();
  }

  // A requested packet from the board for the channel at destination.
  void FromBoard(const ByteArray &level2, unsigned short destination) {
    ByteArray data = ShoreSim::Filled(4, 0);
    data.insert(data.end(), level2.begin(), level2.end());
    FromBoard(SLRouting::ackRequestedPacket, data, destination);
  }

  // The board's answer to the controller's vehicle-ID requests: without it no session starts.
  void VehicleIDFromBoard() {
    const unsigned board = socketAddress >> 8;
    const unsigned task = ((socketAddress & 0xFF) + 0xFF) & 0xFF; // the first channel's is one more
    FromBoard(SLRouting::floatTelemetryData,
              ShoreSim::Level2Message(30, 0, ShoreSim::Of({0x78, 0x56, 0x34, 0x12})),
              static_cast<unsigned short>(board * 256 + task));
  }

  void FromBoard(unsigned type, const ByteArray &data, unsigned short destination) {
    ByteArray level1;
    Hostlink::PayloadMessage(static_cast<uint16_t>(type), 0x0101, destination, 7, data)
        .ToArray(level1);
    Tidings::FCCMessageEvent event(
        Tidings::EventSettings("FCCOutgoingMessage", "FCCMessageEvent", "Brinewright-Pelm"),
        *broker);
    event.SetSource(0x0101);
    event.SetDestination(destination);
    event.SetMessage(level1.GetBytes());
    Publish(event);
  }

  bool ShoreReceived(const ByteArray &level2) {
    for (const ByteArray &m : shore.Level2Received())
      if (m == level2)
        return true;
    return false;
  }

  // Whether the event is an "FCCIncomingMessage" that carries the shore command to the board.
  bool CarriesForBoard(const CosNotification::StructuredEvent &e, const ByteArray &level2) {
    if (std::string(e.header.fixed_header.event_name.in()) != "FCCIncomingMessage")
      return false;
    Tidings::FCCMessageEvent event(
        Tidings::EventSettings("FCCIncomingMessage", "FCCMessageEvent", "Brinewright-Pelm"),
        *broker);
    event.InitFromStructuredEvent(e);
    const auto bytes = event.GetMessage();
    return bytes && ByteArray(bytes->begin(), bytes->end()) == SLRouting::ForBoard(level2);
  }

  // Waits for an "FCCIncomingMessage" that carries the shore command to the board.
  bool BoardGets(const ByteArray &level2) {
    return recorder->WaitFor(
        [&](const std::vector<CosNotification::StructuredEvent> &all) {
          for (const auto &e : all)
            if (CarriesForBoard(e, level2))
              return true;
          return false;
        },
        static_cast<int>(patience.count()));
  }

  // A board message the shore refuses stays queued; the stop must write the queue and the
  // state so that the next run sends it.
  void ExpectStopKeepsTheQueueAndARestartSendsIt(const std::function<void()> &stop) {
    StartShorecomm();
    Activate();
    shore.Refuse();
    const ByteArray kept = ShoreSim::Level2Message(19, 0x301, ShoreSim::Bytes("kept"));
    FromBoard(kept, socketAddress);
    const std::string keptHex = kept.ToHexString();
    ASSERT_TRUE(WaitUntil([&] { return Log().find(keptHex) != std::string::npos; }, patience));

    stop();
    ASSERT_EQ(program->WaitExitCode(static_cast<int>(patience.count())), 0) << Log();
    EXPECT_TRUE(std::filesystem::exists(dir + "/Shorecomm-persist-config.xml"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/Shorecomm-queue-iridium.xml"));
    ASSERT_TRUE(std::filesystem::exists(dir + "/Shorecomm-queue-shore.xml"));
    EXPECT_NE(ReadText(dir + "/Shorecomm-queue-shore.xml").find(keptHex), std::string::npos);

    shore.Listen();
    StartShorecomm();
    Activate();
    EXPECT_TRUE(WaitUntil([&] { return ShoreReceived(kept); }, patience)) << Log();
  }

  std::string bin, log;
  std::unique_ptr<FakeCommand> sudo, cmdrunner;
  ShoreSim::ShoreServer shore;
  SBDModemSimulator modem{tmp.File("ttySBD")};
  std::unique_ptr<ChildProcess> burstqueue;
  Tarvo::ISensorWithEvents_var sensor;
  unsigned short socketAddress = 0;
  unsigned short satelliteAddress = 0;
};

TEST_F(ShoreLinkEndToEndTest, BoardMessagesReachShoreAndCommandsComeBackOnBothChannels) {
  const ByteArray overSocket = ShoreSim::Level2Message(19, 0x101, ShoreSim::Bytes("socket"));
  const ByteArray overSatellite = ShoreSim::Level2Message(19, 0x102, ShoreSim::Bytes("iridium"));
  const ByteArray shoreCommand = ShoreSim::Level2Command(10, 0x201, 0x0001, ShoreSim::Of({1, 2}));
  const ByteArray satelliteCommand =
      ShoreSim::Level2Command(10, 0x202, 0x0001, ShoreSim::Of({3, 4}));
  shore.QueueForVehicle(shoreCommand);
  modem.QueueMT(std::string(satelliteCommand.begin(), satelliteCommand.end()));
  StartShorecomm();
  Activate();
  // The satellite channel asked the queue program to start.
  ASSERT_TRUE(WaitUntil([&] { return !cmdrunner->Calls().empty(); }, patience));
  EXPECT_EQ(cmdrunner->Calls()[0], "BRZ BRZ --start");

  FromBoard(overSocket, socketAddress);
  EXPECT_TRUE(WaitUntil([&] { return ShoreReceived(overSocket); }, patience)) << Log();
  EXPECT_TRUE(BoardGets(shoreCommand)) << Log();

  FromBoard(overSatellite, satelliteAddress);
  const std::string sent(overSatellite.begin(), overSatellite.end());
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (const std::string &mo : modem.DeliveredMO())
          if (mo == sent)
            return true;
        return false;
      },
      patience))
      << Log() << ReadText(tmp.File("burstqueue/Burstqueue.log"));
  EXPECT_TRUE(BoardGets(satelliteCommand)) << Log();
}

// The once-marks of the "FCCIncomingMessage" events that carry the shore command to the board.
std::set<std::string>
MarksOf(const std::vector<CosNotification::StructuredEvent> &events,
        const std::function<bool(const CosNotification::StructuredEvent &)> &carries) {
  std::set<std::string> marks;
  for (const auto &event : events) {
    if (!carries(event))
      continue;
    std::string publisher;
    unsigned long long sequence = 0;
    EXPECT_TRUE(Tidings::OnceMarks::Read(event.remainder_of_body, publisher, sequence));
    marks.insert(publisher + " " + std::to_string(sequence));
  }
  return marks;
}

// A shore command that arrives while the event manager is stopped, still undelivered at a
// SIGTERM stop, is kept in the spool; the next start publishes each kept copy to the board once
// (a copy whose delivery the stop cut is told apart by its once-mark) and removes the file once
// the event manager has taken them.
TEST_F(ShoreLinkEndToEndTest, ACommandHeldAtAStopWithTheEventManagerAwayArrivesOnceAfterARestart) {
  const ByteArray shoreCommand = ShoreSim::Level2Command(10, 0x203, 0x0001, ShoreSim::Of({5, 6}));
  const auto carries = [&](const CosNotification::StructuredEvent &event) {
    return CarriesForBoard(event, shoreCommand);
  };
  const std::string spool = dir + "/Shorecomm-unsent-events.spool";
  StartShorecomm();
  Activate();
  // A session with the shore has been held: the board's vehicle ID has reached the program.
  ASSERT_TRUE(WaitUntil([&] { return shore.Connections() > 0; }, patience)) << Log();
  {
    ProcessStall stall(eventManager->Process());
    ASSERT_TRUE(stall.Stalled());
    shore.QueueForVehicle(shoreCommand);
    // The channel holds one session at a time: once the second session after the command was
    // queued has begun, the first has brought it and the program has handled it. The stand-in
    // offers it at every session, as a shore does until the vehicle's answer reaches it, so
    // each session brings a copy of its own.
    const std::size_t connections = shore.Connections();
    ASSERT_TRUE(WaitUntil([&] { return shore.Connections() >= connections + 2; }, patience))
        << Log();
    shore.Refuse();
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(program->Signal(SIGTERM));
    EXPECT_EQ(program->WaitExitCode(30000), 0) << Log();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, stopBound) << Log();
  }
  EXPECT_TRUE(LogShows("kept in \"Shorecomm-unsent-events.spool\" for the next start")) << Log();
  ASSERT_TRUE(std::filesystem::exists(spool)) << Log();
  std::vector<CosNotification::StructuredEvent> kept;
  for (const Tidings::QueuedEvent &event :
       Tidings::EventSpool(spool, "Shorecomm").Read(1000).events)
    kept.push_back(*event->event);
  const std::set<std::string> keptMarks = MarksOf(kept, carries);
  ASSERT_FALSE(keptMarks.empty()) << Log();

  // The next start, beside the event manager running again.
  const std::size_t taken = LogCount("has taken every event the last stop kept");
  StartShorecomm();
  EXPECT_TRUE(LogShows("the last stop kept in \"Shorecomm-unsent-events.spool\"")) << Log();
  EXPECT_TRUE(
      WaitUntil([&] { return MarksOf(recorder->Events(), carries) == keptMarks; }, patience))
      << Log();
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(spool); }, patience)) << Log();
  EXPECT_TRUE(WaitUntil(
      [&] { return LogCount("has taken every event the last stop kept") > taken; }, patience))
      << Log();
  // Each kept copy once, and no other.
  EXPECT_EQ(MarksOf(recorder->Events(), carries), keptMarks);
}

// A stop while the modem's power-on verb still runs (it takes 15 s): the channels' queues and
// the persistent state are written before the stop waits on it, and the board messages queued
// meanwhile reach shore after the restart.
TEST_F(ShoreLinkEndToEndTest, AStopDuringALongPowerOnKeepsTheQueuedMessagesForTheRestart) {
  FakeCommand power(bin, "modempower");
  power.Run("if [ \"$1\" = on ]; then exec sleep 15; fi");
  WriteShorecommSettings(power.Path());
  StartShorecomm();
  Activate();
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto calls = power.Calls();
        return std::find(calls.begin(), calls.end(), "on") != calls.end();
      },
      patience))
      << Log();
  std::vector<ByteArray> held;
  for (unsigned i = 0; i < 3; ++i) {
    held.push_back(ShoreSim::Level2Message(19, 0x401 + i, ShoreSim::Bytes("held")));
    FromBoard(held.back(), socketAddress);
  }
  for (const ByteArray &message : held)
    ASSERT_TRUE(WaitUntil([&] { return LogCount(message.ToHexString()) > 0; }, patience)) << Log();

  const auto begun = std::chrono::steady_clock::now();
  ASSERT_TRUE(program->Signal(SIGTERM));
  ASSERT_EQ(program->WaitExitCode(static_cast<int>(patience.count())), 0) << Log();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, stopBound) << Log();
  EXPECT_TRUE(std::filesystem::exists(dir + "/Shorecomm-persist-config.xml")) << Log();
  EXPECT_TRUE(std::filesystem::exists(dir + "/Shorecomm-persist-config.xml.md5")) << Log();
  const std::string queue = ReadText(dir + "/Shorecomm-queue-shore.xml");
  for (const ByteArray &message : held)
    EXPECT_NE(queue.find(message.ToHexString()), std::string::npos) << queue;
  EXPECT_EQ(shore.Connections(), 0u);

  power.Answer("");
  StartShorecomm();
  Activate();
  for (const ByteArray &message : held)
    EXPECT_TRUE(WaitUntil([&] { return ShoreReceived(message); }, patience)) << Log();
}

// A start loads the queue its predecessor left and is killed before it could send it: the
// file still holds the messages, and the next start sends them.
TEST_F(ShoreLinkEndToEndTest, MessagesLoadedByARunKilledBeforeSendingReachShoreLater) {
  StartShorecomm();
  Activate();
  shore.Refuse();
  const ByteArray kept = ShoreSim::Level2Message(19, 0x501, ShoreSim::Bytes("twice kept"));
  FromBoard(kept, socketAddress);
  const std::string keptHex = kept.ToHexString();
  ASSERT_TRUE(WaitUntil([&] { return LogCount(keptHex) > 0; }, patience)) << Log();
  ASSERT_TRUE(program->Signal(SIGTERM));
  ASSERT_EQ(program->WaitExitCode(static_cast<int>(patience.count())), 0) << Log();
  const std::string backup = dir + "/Shorecomm-queue-shore.xml";
  ASSERT_NE(ReadText(backup).find(keptHex), std::string::npos) << Log();

  // Loaded again (the load queues it, which the log tells), then killed.
  const std::size_t told = LogCount(keptHex);
  StartShorecomm();
  Activate();
  ASSERT_TRUE(WaitUntil([&] { return LogCount(keptHex) > told; }, patience)) << Log();
  ASSERT_TRUE(program->Signal(SIGKILL));
  ASSERT_NE(program->Wait(static_cast<int>(patience.count())), -1);
  EXPECT_NE(ReadText(backup).find(keptHex), std::string::npos) << Log();

  shore.Listen();
  StartShorecomm();
  Activate();
  EXPECT_TRUE(WaitUntil([&] { return ShoreReceived(kept); }, patience)) << Log();
}

// Shore away, board messages coming, and a kill -9 at a varying instant: the restart with shore
// up delivers every message a killed run had taken. The kill falls just after the program told
// of a message, the one moment its file may not hold that message yet: all before it must be
// there. None was ever confirmed, so each arrives once, or twice where a confirmation was lost.
TEST_F(ShoreLinkEndToEndTest, AKillWhileShoreIsAwayLosesNoQueuedMessage) {
  const unsigned trials = 20, perTrial = 4;
  std::mt19937 random(std::random_device{}());
  shore.Refuse();
  std::vector<ByteArray> taken;
  for (unsigned trial = 0; trial < trials; ++trial) {
    StartShorecomm();
    Activate();
    const unsigned killAfter = std::uniform_int_distribution<unsigned>(1, perTrial)(random);
    std::vector<ByteArray> messages;
    for (unsigned i = 0; i < perTrial; ++i) {
      messages.push_back(ShoreSim::Level2Message(19, 0x600 + trial * perTrial + i,
                                                 ShoreSim::Bytes("taken " + std::to_string(i))));
      FromBoard(messages.back(), socketAddress);
    }
    const std::string last = messages[killAfter - 1].ToHexString();
    ASSERT_TRUE(WaitUntil([&] { return LogCount(last) > 0; }, patience)) << Log();
    ASSERT_TRUE(program->Signal(SIGKILL));
    ASSERT_NE(program->Wait(static_cast<int>(patience.count())), -1);
    for (unsigned i = 0; i + 1 < killAfter; ++i)
      taken.push_back(messages[i]);
  }
  RecordProperty("taken", static_cast<int>(taken.size()));
  shore.Listen();
  StartShorecomm();
  Activate();
  for (const ByteArray &message : taken)
    EXPECT_TRUE(WaitUntil([&] { return ShoreReceived(message); }, patience)) << Log();
  const std::vector<ByteArray> received = shore.Level2Received();
  for (const ByteArray &message : taken)
    EXPECT_LE(std::count(received.begin(), received.end(), message), 2);
}

// SIGTERM at an instant of the program's life: idle before its clients are activated, or
// that long after a board message was taken once the link is active (the vehicle ID known a
// second later, then the modem's power-on, the sessions, the satellite channel's calls, the
// power-off and the pause of the cycle). Every stop ends with status 0 well before the stop's
// deadline with the modem switched off, and the board messages reach shore once, after the
// restart where the stop came first.
struct StopInstant {
  bool active;
  unsigned afterMs;
};

class ShorecommStopTest : public ShoreLinkEndToEndTest {
protected:
  // The power-on takes half a second and the satellite channel's calls a fifth: a stop
  // falls inside them as often as between them.
  void SetUp() override {
    ShoreLinkEndToEndTest::SetUp();
    power = std::make_unique<FakeCommand>(bin, "modempower");
    power->Run("if [ \"$1\" = on ]; then exec sleep 0.5; fi");
    cmdrunner->Run("exec sleep 0.2");
    WriteShorecommSettings(power->Path());
  }

  void StopAt(const StopInstant &instant) {
    StartShorecomm();
    if (instant.active) {
      Activate();
      sent.push_back(ShoreSim::Level2Message(19, 0x700 + static_cast<unsigned>(sent.size()),
                                             ShoreSim::Bytes("stopped")));
      FromBoard(sent.back(), socketAddress);
      const std::string hex = sent.back().ToHexString();
      ASSERT_TRUE(WaitUntil([&] { return LogCount(hex) > 0; }, patience)) << Log();
    }
    const std::size_t from = Log().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(instant.afterMs)); // the instant itself
    const std::string before = Log();
    const unsigned powerCalls = static_cast<unsigned>(power->Calls().size());
    const StopOutcome outcome = StopProgram();
    std::cout << "Shorecomm stops: " << (instant.active ? "active" : "idle") << ", after "
              << instant.afterMs << " ms, " << StepOf(before, powerCalls) << ": "
              << outcome.took.count() << " ms" << std::endl;
    const std::vector<std::string> calls = power->Calls();
    const bool off = calls.empty() || calls.back() == "off";
    const std::string said = Log().substr(std::min(from, Log().size()));
    EXPECT_EQ(outcome.status, 0) << said;
    // A lost wake waits to the 8 s deadline; a loaded machine's disk can make a sound stop
    // take a second. The figures under 1 s are scripts/shorecomm-stops' to give.
    EXPECT_LT(outcome.took, std::chrono::seconds(3)) << said;
    EXPECT_TRUE(off) << said;
    EXPECT_EQ(said.find("was ended)"), std::string::npos) << said;
    (instant.active ? activeStops : idleStops).push_back(outcome.took.count());
    offs += off ? 1 : 0;
  }

  // What the program was doing at the stop: the last step of its cycle that it logged, and
  // whether the power verb it last started had not returned yet.
  static std::string StepOf(const std::string &log, unsigned powerCalls) {
    std::string step = "idle";
    std::size_t at = std::string::npos;
    for (const char *mark : {"CallInSequence2: ", "Modem Power "}) {
      const std::size_t found = log.rfind(mark);
      if (found != std::string::npos && (at == std::string::npos || found > at))
        at = found;
    }
    if (at != std::string::npos)
      step = log.substr(at, log.find('\n', at) - at);
    const std::size_t returned = LogCountIn(log, "Modem Power ");
    if (powerCalls > returned)
      step += " (a power verb running)";
    return step;
  }

  static std::size_t LogCountIn(const std::string &log, const std::string &text) {
    std::size_t count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
      ++count;
    return count;
  }

  // The restart with shore up: every message taken reaches shore, each once.
  void ExpectEachMessageAtShoreOnce() {
    StartShorecomm();
    Activate();
    for (const ByteArray &message : sent)
      EXPECT_TRUE(WaitUntil([&] { return ShoreReceived(message); }, patience)) << Log();
    ASSERT_EQ(StopProgram().status, 0) << Log();
    const std::vector<ByteArray> received = shore.Level2Received();
    std::size_t once = 0;
    for (const ByteArray &message : sent) {
      const auto copies = std::count(received.begin(), received.end(), message);
      EXPECT_EQ(copies, 1) << message.ToHexString();
      once += copies == 1 ? 1 : 0;
    }
    Tell("at shore once", std::to_string(once) + " of " + std::to_string(sent.size()));
  }

  // The stops' times: their spread, and how many took a second or more and how many reached
  // the stop's deadline.
  void TellTimes(const char *what, std::vector<long> times) {
    std::sort(times.begin(), times.end());
    if (times.empty())
      return;
    const auto at = [&](double share) {
      return std::to_string(times[static_cast<std::size_t>(share * (times.size() - 1))]);
    };
    const auto over = [&](long ms) {
      return std::to_string(
          std::count_if(times.begin(), times.end(), [&](long t) { return t >= ms; }));
    };
    Tell(what, std::to_string(times.size()) + " stops, ms min " + at(0) + " median " + at(0.5) +
                   " p90 " + at(0.9) + " max " + at(1) + "; " + over(1000) + " of 1 s or more, " +
                   over(7500) + " at the deadline");
  }

  void Tell(const std::string &what, const std::string &text) {
    RecordProperty(what, text);
    std::cout << "Shorecomm stops: " << what << ": " << text << std::endl;
  }

  std::unique_ptr<FakeCommand> power;
  std::vector<ByteArray> sent;
  std::vector<long> activeStops, idleStops;
  unsigned offs = 0;
};

// Instants that fall in the power-on, the sessions, a satellite call, the power-off and the
// pause, and in the idle program; TARVO_SHORECOMM_STOPS="ACTIVE IDLE [SEED]" draws that many
// random instants instead (scripts/shorecomm-stops).
TEST_F(ShorecommStopTest, EveryStopEndsAtOnceWithTheModemOffAndNoMessageLostOrDoubled) {
  std::vector<StopInstant> instants{{false, 0},   {false, 400}, {true, 0},    {true, 1200},
                                    {true, 1700}, {true, 2600}, {true, 3900}, {true, 5200}};
  if (const char *asked = std::getenv("TARVO_SHORECOMM_STOPS")) {
    std::istringstream words(asked);
    unsigned active = 0, idle = 0;
    unsigned seed = std::random_device{}();
    words >> active >> idle >> seed;
    Tell("seed", std::to_string(seed));
    std::mt19937 random(seed);
    instants.clear();
    for (unsigned i = 0; i < active; ++i)
      instants.push_back({true, std::uniform_int_distribution<unsigned>(0, 6500)(random)});
    for (unsigned i = 0; i < idle; ++i)
      instants.push_back({false, std::uniform_int_distribution<unsigned>(0, 1500)(random)});
    std::shuffle(instants.begin(), instants.end(), random);
  }
  for (const StopInstant &instant : instants) {
    StopAt(instant);
    if (HasFatalFailure())
      return;
  }
  TellTimes("active", activeStops);
  TellTimes("idle", idleStops);
  Tell("modem off", std::to_string(offs) + " of " + std::to_string(instants.size()));
  ExpectEachMessageAtShoreOnce();
}

TEST_F(ShoreLinkEndToEndTest, ShutdownKeepsTheQueueAndARestartSendsIt) {
  ExpectStopKeepsTheQueueAndARestartSendsIt([&] {
    Publish(Tidings::EventBase("Shutdown", Tidings::EventType("EventBase", "Brinewright-Pelm"),
                               *broker));
  });
}

// The process monitor and operators stop programs with SIGTERM.
TEST_F(ShoreLinkEndToEndTest, SigtermKeepsTheQueueAndARestartSendsIt) {
  ExpectStopKeepsTheQueueAndARestartSendsIt([&] { ASSERT_TRUE(program->Signal(SIGTERM)); });
}

} // namespace
