// The Magnetometer program as the vehicle runs it: beside omniNames, the
// event manager stand-in and the Registrar, against the simulated instrument.
#include "MagMessageEvent.h"
#include "MagnetometerControllerPersistentSettings.h"
#include "MagnetometerProgramSettings.h"
#include "MagnetometerSimulator.h"

#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/events/SendCommandCompleteEvent.h"

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/PowerFile.h"
#include "TarvoTesting/ProgramSystemTest.h"
#include "TarvoTesting/StoppedProcess.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::Magnetometer::MagnetometerProgramSettings;
using Brinewright::MagSim::MagnetometerSimulator;

namespace {

class MagnetometerProgramTest : public ProgramSystemTest {
protected:
  MagnetometerProgramTest() : ProgramSystemTest("Magnetometer") {}

  int ExitStatus(ChildProcess &process) { return process.WaitExitCode(20000); }

  // Everything but the magnetometer program, and this process's ORB. As the process
  // monitor's tiers do: the registry serves before the program registers.
  void StartSystem() {
    StartEventManager();
    StartRegistrar();
    StartBroker();
    StartRecorder();
  }

  void WriteSettings() { WriteSettingsAt(simulator.LinkPath()); }

  void WriteSettingsAt(const std::string &portName) { WriteSettingsAt(portName, dir); }

  // With heldPowerOn, the power-on verb does not end while the program lives.
  void WriteSettingsAt(const std::string &portName, const std::string &at,
                       const PowerFile *power = nullptr, bool heldPowerOn = false) {
    MagnetometerProgramSettings settings;
    UseEventManager(settings.GetSensorProgramSettings().GetEventTransceiverSettings(),
                    {"GPSSample", "Shutdown"});
    Magnetometer::MagnetometerControllerSettings controller = settings.GetControllerSettings();
    Magnetometer::MagnetometerProtocolSettings protocol =
        controller.GetMagnetometerProtocolSettings();
    TarvoFramework::SerialPortSettings port = protocol.GetSerialPortSettings();
    port.SetPortName(portName.c_str());
    protocol.SetSerialPortSettings(port);
    controller.SetMagnetometerProtocolSettings(protocol);
    controller.SetFileSetSettings(FilesIn(controller.GetFileSetSettings(), at));
    if (power) {
      controller.SetPowerOnVerb(heldPowerOn ? power->HeldOnVerb() : power->OnVerb());
      controller.SetPowerOffVerb(power->OffVerb());
    }
    settings.SetControllerSettings(controller);
    settings.Save(at + "/Magnetometer-config.xml", false);
  }

  // The auto-start flag as a run before this one left it.
  void RememberAutoStart() {
    Magnetometer::MagnetometerControllerPersistentSettings remembered;
    remembered.SetAutoStart(true);
    remembered.Save(dir + "/Magnetometer-persistent-config.xml", true);
  }

  static std::string DataFilesText(const std::string &at) {
    std::string all;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(at))
      if (entry.is_regular_file() && entry.path().extension() != ".log")
        all += entry.path().string() + ":\n" + ReadFile(entry.path().string()) + "\n";
    return all;
  }

  // The instrument's records kept in the data files below the directory.
  static std::size_t RecordsIn(const std::string &at) {
    std::size_t count = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(at)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || extension == ".log" || extension == ".xml" ||
          extension == ".md5")
        continue;
      std::istringstream lines(ReadFile(entry.path().string()));
      for (std::string line; std::getline(lines, line);)
        count += line.rfind("RAW,", 0) == 0 && line.rfind("RAW,Date,", 0) != 0; // not the header
    }
    return count;
  }

  // A command as a caller sends it; the result comes as an array of octets.
  std::string Call(const std::string &text, const std::string &requester = "",
                   const std::string &transactionID = "") {
    return CallOn(sensor, text, requester, transactionID);
  }

  MagnetometerSimulator simulator{tmp.File("ttyMAG")};
  Tarvo::ISensorWithEvents_var sensor;
};

TEST_F(MagnetometerProgramTest, MissingConfigExitsWithOne) {
  StartProgram();
  EXPECT_EQ(ExitStatus(*program), 1);
  EXPECT_NE(Log().find("Caught "), std::string::npos) << Log();
}

// The instrument's line hangs up and the instrument comes back at the same path, powered
// afresh: the program sets its clock and resumes its cycle by itself.
TEST_F(MagnetometerProgramTest, AnInstrumentThatGoesAwayAndComesBackDeliversAgain) {
  StartSystem();
  const std::string path = tmp.File("ttyUSB0");
  auto usb = std::make_unique<MagnetometerSimulator>(path);
  MagnetometerProgramSettings settings;
  UseEventManager(settings.GetSensorProgramSettings().GetEventTransceiverSettings(),
                  {"GPSSample", "Shutdown"});
  Magnetometer::MagnetometerControllerSettings controller = settings.GetControllerSettings();
  Magnetometer::MagnetometerProtocolSettings protocol =
      controller.GetMagnetometerProtocolSettings();
  TarvoFramework::SerialPortSettings port = protocol.GetSerialPortSettings();
  port.SetPortName(path.c_str());
  protocol.SetSerialPortSettings(port);
  controller.SetMagnetometerProtocolSettings(protocol);
  controller.SetFileSetSettings(FilesIn(controller.GetFileSetSettings(), dir));
  settings.SetControllerSettings(controller);
  settings.Save(dir + "/Magnetometer-config.xml", false);
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Magnetometer");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  EXPECT_EQ(Call("MAG --start"), " ");
  ASSERT_TRUE(usb->IsCycling());

  usb.reset();
  ASSERT_TRUE(LogShows("reopening it until the device is back")) << Log();
  usb = std::make_unique<MagnetometerSimulator>(path);
  ASSERT_TRUE(LogShows("is back after")) << Log();
  EXPECT_TRUE(WaitUntil([&] { return usb->IsCycling(); }, patience)) << Log();
  // The clock was set on the instrument that came back.
  EXPECT_NE(usb->Received().find('T'), std::string::npos) << usb->Received();
  EXPECT_EQ(Call("MAG --stop"), " ") << Log();
  EXPECT_FALSE(usb->IsCycling());
  const std::string log = Log();
  const std::string episode = "reopening it until the device is back";
  EXPECT_EQ(log.find(episode), log.rfind(episode)) << log;
}

// While the instrument's line is away, a command that needs the instrument is answered at
// once with the reason, not after every try of an exchange; once the line is back the
// commands work again.
TEST_F(MagnetometerProgramTest, CommandsWhileTheLineIsAwayAreAnsweredWithTheReason) {
  StartSystem();
  const std::string path = tmp.File("ttyUSB0");
  auto usb = std::make_unique<MagnetometerSimulator>(path);
  WriteSettingsAt(path);
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Magnetometer");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  EXPECT_EQ(Call("MAG --start"), " ");
  ASSERT_TRUE(usb->IsCycling());

  usb.reset();
  ASSERT_TRUE(LogShows("reopening it until the device is back")) << Log();
  // The stop comes last: it closes the line whatever the instrument answers.
  for (const std::string verb : {"--start", "--syncclock", "--zeropressure", "--stop"}) {
    try {
      Call("MAG " + verb);
      ADD_FAILURE() << verb << " succeeded while the line was away";
    } catch (const Tarvo::NotReady &e) {
      EXPECT_NE(std::string(e.message.in()).find("the line " + path + " has hung up"),
                std::string::npos)
          << verb << ": " << e.message.in();
    }
  }

  usb = std::make_unique<MagnetometerSimulator>(path);
  EXPECT_EQ(Call("MAG --start"), " ") << Log();
  EXPECT_TRUE(WaitUntil([&] { return usb->IsCycling(); }, patience)) << Log();
  EXPECT_EQ(Call("MAG --syncclock"), " ") << Log();
  EXPECT_EQ(Call("MAG --stop"), " ") << Log();
  EXPECT_FALSE(usb->IsCycling());
}

// A line that cannot be opened is told at the start, and a start on it fails naming it: a
// script that goes on only after a working start must not go on.
TEST_F(MagnetometerProgramTest, AStartOnALineThatCannotBeOpenedFailsNamingIt) {
  StartSystem();
  const std::string absent = tmp.File("ttyUSB7");
  WriteSettingsAt(absent);
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Magnetometer");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  const std::string told = "the line " + absent + " cannot be opened (No such file or directory)";
  EXPECT_TRUE(LogShows(told)) << Log();
  const std::string failure = FailureOf(sensor, "MAG --start");
  EXPECT_EQ(0u, failure.rfind("NotReady ", 0)) << failure;
  EXPECT_NE(std::string::npos, failure.find(told)) << failure;
}

TEST_F(MagnetometerProgramTest, ServesCommandsAndPublishesEveryMinute) {
  StartSystem();
  WriteSettings();
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Magnetometer");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  ASSERT_TRUE(WaitUntil([&] { return Dump().rfind("1 items", 0) == 0; }, patience)) << Dump();

  // Parse errors come back at once; nothing reaches the instrument.
  try {
    Call("MAG --start x");
    ADD_FAILURE();
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ(e.parameterName.in(), "command");
    EXPECT_STREQ(e.message.in(), "Too many arguments");
  }
  CORBA::Any_var octets =
      broker->CppVectorToAny(std::vector<unsigned char>{'M', 'A', 'G'}, CORBA::_tc_octet);
  CORBA::Any_var ignored;
  EXPECT_THROW(sensor->SendCommand(octets.in(), "", "", ignored.out()), Tarvo::BadParameter);
  EXPECT_EQ(simulator.Received(), "");

  EXPECT_EQ(Call("mag --START"), " ");
  EXPECT_TRUE(simulator.IsCycling());

  // Asynchronous: the result follows as a command-complete event.
  EXPECT_THROW(Call("MAG --autostart yes", "shore", "tx-9"), Tarvo::WillCompleteAsynchronously);
  ASSERT_TRUE(recorder->WaitFor(
      [](const auto &events) { return HasEvent(events, "CommandComplete"); }, 30000));
  for (const auto &e : recorder->Events()) {
    if (std::string("CommandComplete") != e.header.fixed_header.event_name.in())
      continue;
    Tidings::SendCommandCompleteEvent completion(*broker);
    completion.InitFromStructuredEvent(e);
    EXPECT_EQ(completion.TransactionID(), "tx-9");
    EXPECT_TRUE(completion.Successful());
  }
  EXPECT_TRUE(std::filesystem::exists(dir + "/Magnetometer-persistent-config.xml"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/Magnetometer-persistent-config.xml.md5"));

  // A position from the GPS program reaches the per-minute event.
  Tidings::GPSSampleEvent sample("GPSSample", Tidings::EventType("GPSSample", "Brinewright-Pelm"),
                                 *broker);
  sample.SetGPS(47.5, -122.25, 9);
  Publish(sample);

  ASSERT_TRUE(recorder->WaitFor(
      [](const auto &events) { return HasEvent(events, "MagnetometerRawData"); }, 100000))
      << Log();
  for (const auto &e : recorder->Events()) {
    if (std::string("MagnetometerRawData") != e.header.fixed_header.event_name.in())
      continue;
    Tidings::MagMessageEvent minute(*broker);
    minute.InitFromStructuredEvent(e);
    EXPECT_NEAR(minute.GetFilteredMagField(), 52123.4567f, 0.01f);
    EXPECT_TRUE(minute.HasSignalQuality());
    double latitude = 0, longitude = 0;
    minute.GetGenerationLocation(latitude, longitude);
    EXPECT_NEAR(latitude, 47.5, 1e-4);
    EXPECT_NEAR(longitude, -122.25, 1e-4);
    break;
  }

  // The records of this minute, with CR LF line ends.
  const std::time_t now = std::time(nullptr);
  char minute[16];
  std::strftime(minute, sizeof minute, "%Y%m%d%H%M", std::gmtime(&now));
  const std::string data = Call(std::string("MAG --getdata ") + minute);
  EXPECT_NE(data.find("RAW,"), std::string::npos) << data;
  EXPECT_NE(data.find("\r\n"), std::string::npos);

  // The system's shutdown event ends the program and stops the instrument.
  Publish(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(ExitStatus(*program), 0) << Log();
  EXPECT_FALSE(simulator.IsCycling());
}

// A second copy started beside a live one (the same settings, another directory) refuses to
// serve before it opens the instrument's line or registers: the first keeps its name, its
// registry entry and its instrument.
TEST_F(MagnetometerProgramTest, ASecondCopyBesideALiveOneLeavesItsNameEntryAndInstrument) {
  StartSystem();
  WriteSettings();
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Magnetometer");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  ASSERT_TRUE(WaitUntil([&] { return Dump().rfind("1 items", 0) == 0; }, patience)) << Dump();
  const std::string entry = Dump();

  const std::string elsewhere = tmp.File("elsewhere");
  std::filesystem::create_directories(elsewhere);
  std::filesystem::copy_file(dir + "/Magnetometer-config.xml",
                             elsewhere + "/Magnetometer-config.xml");
  {
    ChildProcess second(ServerCommand({BuiltProgram("Magnetometer")}, *naming),
                        elsewhere + "/Magnetometer.log", elsewhere);
    EXPECT_EQ(second.WaitExitCode(20000), 1);
  }
  const std::string refused = ReadFile(elsewhere + "/Magnetometer.log");
  EXPECT_NE(refused.find("\"Magnetometer\" is held in the naming service at " +
                         naming->Corbaname() + " by a live server, at "),
            std::string::npos)
      << refused;
  EXPECT_EQ(refused.find(simulator.LinkPath()), std::string::npos) << refused;

  CORBA::Object_var bound = ResolveName(broker->ORB().in(), "Magnetometer", "");
  EXPECT_TRUE(bound->_is_equivalent(sensor.in()));
  EXPECT_EQ(Dump(), entry);
  // The instrument answers the first alone.
  EXPECT_EQ(Call("MAG --start"), " ") << Log();
  EXPECT_TRUE(WaitUntil([&] { return simulator.IsCycling(); }, patience)) << Log();
  EXPECT_EQ(Call("MAG --stop"), " ") << Log();
}

// Whichever peer stands still, the stop ends within the process monitor's kill time with
// status 0, the instrument cycling meanwhile.
class MagnetometerStopTest : public MagnetometerProgramTest,
                             public ::testing::WithParamInterface<ProgramSystemTest::StalledPeer> {
};

TEST_P(MagnetometerStopTest, AStopEndsWithinItsBoundWhateverThePeersDo) {
  StartSystem();
  WriteSettings();
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Magnetometer");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  ASSERT_TRUE(WaitUntil([&] { return Dump().rfind("1 items", 0) == 0; }, patience)) << Dump();
  EXPECT_EQ(Call("MAG --start"), " ") << Log();
  const StopOutcome outcome = StopWithPeerStalled(GetParam());
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
}

INSTANTIATE_TEST_SUITE_P(Peers, MagnetometerStopTest,
                         ::testing::ValuesIn(ProgramSystemTest::StalledPeers()),
                         ProgramSystemTest::StalledPeerName);

// A second signal while a "MAG --start" switches the instrument on, every peer frozen: the
// program ends at once with status 0, and the power-off verb that the stop kept has run.
TEST_F(MagnetometerProgramTest, ASecondSignalDuringThePowerOnLeavesTheInstrumentSwitchedOff) {
  StartSystem();
  const PowerFile power(tmp.File("power"));
  WriteSettingsAt(simulator.LinkPath(), dir, &power, true);
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Magnetometer");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  EXPECT_THROW(Call("MAG --start", "shore", "tx-start"), Tarvo::WillCompleteAsynchronously);
  // Switched off at the start-up, then on by the start.
  ASSERT_TRUE(WaitUntil([&] { return power.Switched() == "off on "; }, patience)) << Log();
  const StopOutcome outcome = StopWithPeerStalled(StalledPeer::EverythingSignalledTwice);
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
  EXPECT_EQ(power.Switched(), "off on off ") << Log();
}

// The last resort, with the event manager frozen (or every peer) and a power-off verb that
// hangs and ignores SIGTERM: the events it holds reach the spool, the closing line names the
// device as left on, since no keeper can starve another, and nothing the program started (the
// verb of its orderly stop, nor the last resort's own) is still running 1.5 s after its end.
class MagnetometerHangingVerbTest
    : public MagnetometerProgramTest,
      public ::testing::WithParamInterface<ProgramSystemTest::StalledPeer> {};

TEST_P(MagnetometerHangingVerbTest, AHangingPowerOffVerbStarvesNeitherTheSpoolNorTheNames) {
  const bool everything = GetParam() == StalledPeer::Everything;
  StartSystem();
  const PowerFile power(tmp.File("power"));
  const std::string hang = tmp.File("hang");
  MagnetometerProgramSettings settings;
  WriteSettingsAt(simulator.LinkPath(), dir, &power);
  settings.Load(dir + "/Magnetometer-config.xml", false);
  Magnetometer::MagnetometerControllerSettings controller = settings.GetControllerSettings();
  // Once the test says so, never ends by itself, whoever runs it.
  controller.SetPowerOffVerb("trap '' TERM; " + power.OffVerb() + "; [ -e '" + hang +
                             "' ] && while :; do sleep 0.1; done; true");
  settings.SetControllerSettings(controller);
  settings.Save(dir + "/Magnetometer-config.xml", false);
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Magnetometer");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  ASSERT_TRUE(WaitUntil([&] { return Dump().rfind("1 items", 0) == 0; }, patience)) << Dump();
  const std::string subscribed = "Subscriber added: Magnetometer-" + std::to_string(program->Pid());
  ASSERT_TRUE(WaitUntil(
      [&] { return ReadFile(eventManager->LogFile()).find(subscribed) != std::string::npos; },
      patience));
  const auto leftovers = [&] { return ProcessesRunningWith(hang); };
  {
    std::vector<std::unique_ptr<ProcessStall>> stalls;
    for (StalledPeer peer :
         everything ? std::vector<StalledPeer>{StalledPeer::EventManager, StalledPeer::Registry,
                                               StalledPeer::NamingService}
                    : std::vector<StalledPeer>{StalledPeer::EventManager}) {
      stalls.push_back(std::make_unique<ProcessStall>(*PeerProcess(peer)));
      ASSERT_TRUE(stalls.back()->Stalled());
    }
    EXPECT_THROW(Call("MAG --start", "shore", "tx-held"), Tarvo::WillCompleteAsynchronously);
    ASSERT_TRUE(WaitUntil([&] { return power.Switched() == "off on "; }, patience)) << Log();
    ASSERT_TRUE(WaitUntil([&] { return simulator.IsCycling(); }, patience)) << Log();
    // The orderly stop hangs in the verb; the second signal takes the last resort.
    WriteFile(hang, "");
    const StopOutcome outcome = StopProgram(true);
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome.status, 0) << Log();
    EXPECT_LT(outcome.took, stopBound) << Log();
    EXPECT_TRUE(
        WaitUntil([&] { return leftovers().empty(); },
                  std::chrono::duration_cast<std::chrono::milliseconds>(
                      ended + std::chrono::milliseconds(1500) - std::chrono::steady_clock::now())))
        << leftovers().size();
  }
  for (const pid_t left : leftovers())
    ::kill(left, SIGKILL);
  EXPECT_TRUE(LogShows("Second stop signal: keeping what the program holds")) << Log();
  EXPECT_TRUE(LogShows("The last resort kept: ")) << Log();
  EXPECT_TRUE(LogShows(" (left on: did not finish within ")) << Log();
  EXPECT_TRUE(std::filesystem::exists(dir + "/Magnetometer-unsent-events.spool")) << Log();
  if (everything)
    return; // a frozen naming service unbinds nothing: the last resort cannot wait for it
  EXPECT_TRUE(LogShows("the events the event manager has not taken, the names it serves under; "
                       "not kept: the magnetometer's power"))
      << Log();
  bool bound = true;
  try {
    CORBA::Object_var found = ResolveName(broker->ORB().in(), "Magnetometer", "");
    bound = !CORBA::is_nil(found.in());
  } catch (const CORBA::Exception &) {
    bound = false; // not found
  }
  EXPECT_FALSE(bound) << Log();
}

INSTANTIATE_TEST_SUITE_P(Peers, MagnetometerHangingVerbTest,
                         ::testing::Values(ProgramSystemTest::StalledPeer::EventManager,
                                           ProgramSystemTest::StalledPeer::Everything),
                         ProgramSystemTest::StalledPeerName);

// SIGTERM while the instrument wakes (14 writes of "0" a second apart) or, with an
// instrument that never answers, while the start tries its first exchange: at the start-up
// with the auto-start remembered, or during a "MAG --start" command. The program ends with
// status 0 well within the process monitor's kill time, the stop in its log, the instrument
// switched off and not cycling.
struct WakeSignalCase {
  const char *name;
  bool autoStart;   // the start-up's auto-start, else a "MAG --start" while serving
  bool silent;      // an instrument that never answers
  std::size_t offs; // the cycle-off writes the instrument has heard when the signal comes
  const char *cut;  // what the log says was cut short
};

class MagnetometerWakeSignalTest : public MagnetometerProgramTest,
                                   public ::testing::WithParamInterface<WakeSignalCase> {};

TEST_P(MagnetometerWakeSignalTest, EndsWithinItsBoundWithTheInstrumentOff) {
  const WakeSignalCase &c = GetParam();
  StartSystem();
  const PowerFile power(tmp.File("power"));
  WriteSettingsAt(simulator.LinkPath(), dir, &power);
  simulator.SetSilent(c.silent);
  if (c.autoStart)
    RememberAutoStart();
  StartProgram();
  if (!c.autoStart) {
    sensor = Resolve<Tarvo::ISensorWithEvents>("Magnetometer");
    ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
    EXPECT_THROW(Call("MAG --start", "shore", "tx-start"), Tarvo::WillCompleteAsynchronously);
  }
  // The 15th cycle-off is the first exchange's, once the wake is over.
  ASSERT_TRUE(
      WaitUntil([&] { return simulator.CountReceived('0') >= c.offs; }, std::chrono::seconds(40)))
      << simulator.Received() << "\n"
      << Log();
  const StopOutcome outcome = StopProgram();
  std::cerr << c.name << ": ended " << outcome.took.count() << " ms after SIGTERM\n";
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
  const std::string log = Log();
  EXPECT_NE(log.find("Received SIGTERM, shutting down"), std::string::npos) << log;
  EXPECT_NE(log.find(c.cut), std::string::npos) << log;
  EXPECT_EQ(power.Switched(), "off on off ") << log;
  EXPECT_FALSE(simulator.IsCycling());
  if (c.offs < 14) {
    EXPECT_LT(simulator.CountReceived('0'), 14u) << "the wake ran on";
  }
  if (!c.autoStart) {
    // The start command's caller learns that it failed, before the event link shut.
    const std::string completion = Completion("tx-start");
    EXPECT_NE(completion.find("the program is stopping"), std::string::npos) << completion;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MagnetometerWakeSignalTest,
    ::testing::Values(WakeSignalCase{"DuringTheAutoStartsWake", true, false, 2,
                                     "the wake was cut short after "},
                      WakeSignalCase{"DuringTheAutoStartsWakeOfASilentInstrument", true, true, 2,
                                     "the wake was cut short after "},
                      WakeSignalCase{"DuringTheAutoStartsFirstExchangeWithASilentInstrument", true,
                                     true, 15, "the exchange of command '0' was cut short"},
                      WakeSignalCase{"DuringTheWakeOfAStartCommand", false, false, 2,
                                     "the wake was cut short after "},
                      WakeSignalCase{"DuringTheWakeOfAStartCommandToASilentInstrument", false, true,
                                     2, "the wake was cut short after "}),
    [](const ::testing::TestParamInfo<WakeSignalCase> &info) {
      return std::string(info.param.name);
    });

// Two copies with the same settings, each with its data files in its own directory: exactly
// one serves, registered once, and its data files hold every record the instrument sent; the
// other ends with status 1 and keeps none.
class MagnetometerSecondCopyTest
    : public MagnetometerProgramTest,
      public ::testing::WithParamInterface<ProgramSystemTest::SecondCopy> {};

TEST_P(MagnetometerSecondCopyTest, ExactlyOneReadsTheInstrument) {
  StartSystem();
  WriteSettingsAt(simulator.LinkPath(), dir);
  WriteSettingsAt(simulator.LinkPath(), CopyDir());
  const std::string serving = RunSecondCopy(GetParam(), "Magnetometer");
  sensor = Resolve<Tarvo::ISensorWithEvents>("Magnetometer");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  EXPECT_TRUE(WaitUntil([&] { return Dump().rfind("1 items", 0) == 0; }, patience)) << Dump();
  EXPECT_EQ(Call("MAG --start"), " ") << Log();
  const std::size_t before = simulator.RecordsSent();
  EXPECT_TRUE(WaitUntil([&] { return simulator.RecordsSent() >= before + 20; }, patience));
  EXPECT_EQ(Call("MAG --stop"), " ") << Log();
  const std::size_t sent = simulator.RecordsSent();
  EXPECT_TRUE(WaitUntil([&] { return RecordsIn(serving) >= sent; }, patience))
      << RecordsIn(serving) << " of " << sent << " records kept\n"
      << Log();
  EXPECT_EQ(RecordsIn(serving), sent) << DataFilesText(serving);
  EXPECT_EQ(RecordsIn(serving == dir ? CopyDir() : dir), 0u);
}

INSTANTIATE_TEST_SUITE_P(Timings, MagnetometerSecondCopyTest,
                         ::testing::ValuesIn(ProgramSystemTest::SecondCopies()),
                         ProgramSystemTest::SecondCopyName);

} // namespace
