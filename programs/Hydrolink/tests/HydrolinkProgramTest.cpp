// The Hydrolink program as the vehicle runs it: beside omniNames, the event manager stand-in
// and a registry, against the AT modem simulator switched by recording power verbs.
#include "HydrolinkProgram.h"
#include "AtModemSimulator.h"
#include "HydrolinkProgramSettings.h"

#include "TarvoTesting/ProgramSystemTest.h"
#include "TarvoTesting/RecordingLogger.h"

#include <boost/make_shared.hpp>
#include <filesystem>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::AtModemSim::AtModemSimulator;
using Brinewright::Hydrolink::HydrolinkProgramSettings;

namespace {

// Becomes the high byte of the generator address in the ranging test: (7 << 8) | 4 = 1796, where 4
// is the task set in Configure.
const unsigned registryBoardID = 7;

TEST(HydrolinkProgramStartTest, AMissingConfigExitsWithOneAndTheWholeError) {
  TempDir tmp;
  ChildProcess hydrolink({BuiltProgram("Hydrolink")}, tmp.File("Hydrolink.log"), tmp.Path());
  EXPECT_EQ(hydrolink.WaitExitCode(20000), 1);
  const std::string log = ReadFile(tmp.File("Hydrolink.log"));
  const std::size_t caught = log.find("Caught ");
  ASSERT_NE(caught, std::string::npos) << log;
  // The search starts at "Caught ", so a mention of the file earlier in the log does not count as
  // part of the error.
  EXPECT_NE(log.find("Hydrolink-config.xml", caught), std::string::npos) << log;
}

// Program and simulator share no direct call for power: the program's verbs write the file "power"
// in dir, and the simulator watches it. The tests read the file "verbs" to learn what was
// switched.
class HydrolinkProgramTest : public ProgramSystemTest {
protected:
  HydrolinkProgramTest() : ProgramSystemTest("Hydrolink") {
    modem.WatchPowerFile(dir + "/power");
    modem.SetGuardTime(AtModemSimulator::Millis(100));
  }

  // Must run before StartHydrolink, as the program reads this file when it starts and exits with 1
  // without it.
  void WriteSettings() {
    Configure();
    settings.Save(dir + "/Hydrolink-config.xml");
  }

  // Fills the settings without saving them, so that a test can still change them before it saves
  // them or hands them to a program object.
  void Configure() {
    UseEventManager(settings.GetEventTransceiverSettings(), {"Shutdown"});
    settings.SetRegistrarClientSettings(AtAddress(settings.GetRegistrarClientSettings(), 255, 4));
    TarvoFramework::SerialPortSettings port;
    port.SetPortName((dir + "/ttyMODEM").c_str());
    settings.SetSerialPortSettings(port);
    Hydrolink::HydrolinkControllerSettings controller;
    // The single > leaves just the latest state for the simulator, while >> keeps the whole
    // history of switching for the test.
    controller.SetPowerOnVerb("cd " + dir + "; echo 1 > power; echo on >> verbs");
    controller.SetPowerOffVerb("cd " + dir + "; echo 0 > power; echo off >> verbs");
    controller.SetSymLinkName(dir + "/thelink");
    controller.SetPowerOffTimeoutMS(50);
    settings.SetControllerSettings(controller);
  }

  // The peers have to be running and the settings saved by now. The tests check device for nil
  // before they use it.
  void StartHydrolink() {
    StartProgram();
    device = Resolve<Tarvo::ICommandablePayloadDeviceWithEvents>("Hydrolink");
  }

  std::string Call(const std::string &text) { return CallOn(device, text); }

  HydrolinkProgramSettings settings;
  AtModemSimulator modem{dir + "/ttyMODEM", false};
  Tarvo::ICommandablePayloadDeviceWithEvents_var device;
};

TEST_F(HydrolinkProgramTest, CommandsReachTheModemAndTheShutdownEventSwitchesItOff) {
  StartEventManager();
  StartRegistry(registryBoardID);
  StartBroker();
  WriteSettings();
  StartHydrolink();
  ASSERT_FALSE(CORBA::is_nil(device.in())) << Log();
  EXPECT_EQ(Call("BAM ON"), "OK") << Log();
  EXPECT_EQ(Call("BAM CMD ATI"), "AT modem simulator 1.0\nOK");
  EXPECT_EQ(Call("BAM SETPRIV"), "0");
  EXPECT_EQ(device->enableState(), Tarvo::EPES_ENABLED);
  EXPECT_TRUE(RefusesNonText(device));
  try {
    Call("XYZ");
    ADD_FAILURE();
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ(e.message.in(), "Unrecognized command: XYZ");
  }
  // The program subscribes to this event through the settings made in Configure, and it must end
  // by itself with status 0.
  Publish(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(program->WaitExitCode(30000), 0) << Log();
  const std::string verbs = ReadFile(dir + "/verbs");
  // The last four characters are the last verb that ran, so this holds however often the modem was
  // switched before.
  EXPECT_EQ(verbs.substr(verbs.size() - 4), "off\n") << verbs;
  EXPECT_TRUE(WaitUntil([&] { return !modem.IsPowered(); }));
}

// Whichever peer stands still, the stop ends within the process monitor's kill time with
// status 0, the modem switched off first.
class HydrolinkStopTest : public HydrolinkProgramTest,
                          public ::testing::WithParamInterface<ProgramSystemTest::StalledPeer> {};

TEST_P(HydrolinkStopTest, AStopEndsWithinItsBoundWithTheModemOff) {
  StartEventManager();
  StartRegistry(registryBoardID);
  StartBroker();
  WriteSettings();
  StartHydrolink();
  ASSERT_FALSE(CORBA::is_nil(device.in())) << Log();
  EXPECT_EQ(Call("BAM ON"), "OK") << Log();
  // The peer stalls only after BAM ON has been answered, so the modem is really on and the last
  // "off" must come from the stop itself.
  const StopOutcome outcome = StopWithPeerStalled(GetParam());
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
  const std::string verbs = ReadFile(dir + "/verbs");
  EXPECT_EQ(verbs.substr(verbs.size() - 4), "off\n") << verbs;
  EXPECT_TRUE(WaitUntil([&] { return !modem.IsPowered(); }));
}

INSTANTIATE_TEST_SUITE_P(Peers, HydrolinkStopTest,
                         ::testing::ValuesIn(ProgramSystemTest::StalledPeers()),
                         ProgramSystemTest::StalledPeerName);

// The modem's line hangs up and the modem comes back at the same path: commands meanwhile
// name the line, and afterwards reach the new modem without a restart.
TEST_F(HydrolinkProgramTest, AModemThatGoesAwayAndComesBackIsReachedAgain) {
  StartEventManager();
  StartRegistry(registryBoardID);
  StartBroker();
  Configure();
  // A path of its own keeps the fixture's modem out of the exchange, and this simulator can be
  // destroyed and built again during the test.
  const std::string path = dir + "/ttyUSB0";
  TarvoFramework::SerialPortSettings port = settings.GetSerialPortSettings();
  port.SetPortName(path.c_str());
  settings.SetSerialPortSettings(port);
  settings.Save(dir + "/Hydrolink-config.xml");
  auto usb = std::make_unique<AtModemSimulator>(path, false);
  usb->WatchPowerFile(dir + "/power");
  usb->SetGuardTime(AtModemSimulator::Millis(100));
  StartHydrolink();
  ASSERT_FALSE(CORBA::is_nil(device.in())) << Log();
  EXPECT_EQ(Call("BAM ON"), "OK") << Log();

  usb.reset();
  // The command must wait until the program has noticed the hang-up; sent earlier, it could fail
  // in some other way than the one checked here.
  ASSERT_TRUE(LogShows("reopening it until the device is back")) << Log();
  try {
    Call("BAM CMD ATI");
    ADD_FAILURE() << "answered while the modem is away";
  } catch (const Tarvo::CommFailure &e) {
    EXPECT_NE(std::string(e.message.in()).find("the line " + path + " has hung up"),
              std::string::npos)
        << e.message.in();
  }

  // The new object knows nothing of the old one's setup, so the power file and guard time are set
  // again.
  usb = std::make_unique<AtModemSimulator>(path, false);
  usb->WatchPowerFile(dir + "/power");
  usb->SetGuardTime(AtModemSimulator::Millis(100));
  ASSERT_TRUE(LogShows("is back after")) << Log();
  EXPECT_EQ(Call("BAM OFF"), "OK") << Log();
  EXPECT_EQ(Call("BAM ON"), "OK") << Log();
  EXPECT_EQ(Call("BAM CMD ATI"), "AT modem simulator 1.0\nOK") << Log();
  const std::string log = Log();
  const std::string episode = "reopening it until the device is back";
  // First and last place being the same means that the message stands in the log once for the
  // whole outage, not once per attempt to reopen the line.
  EXPECT_EQ(log.find(episode), log.rfind(episode)) << log;
}

// Two copies with the same settings, in two directories: exactly one serves, registered once,
// and it alone drives the modem; the other ends with status 1.
class HydrolinkSecondCopyTest
    : public HydrolinkProgramTest,
      public ::testing::WithParamInterface<ProgramSystemTest::SecondCopy> {};

TEST_P(HydrolinkSecondCopyTest, ExactlyOneDrivesTheModem) {
  StartEventManager();
  StartRegistrar();
  StartBroker();
  WriteSettings();
  // The copy gets identical settings, so both processes want the same serial port and the same
  // registration.
  settings.Save(CopyDir() + "/Hydrolink-config.xml");
  RunSecondCopy(GetParam(), "Hydrolink");
  // Registration may lag behind the start, so the dump is polled until it shows a single entry.
  EXPECT_TRUE(WaitUntil([&] { return Dump().rfind("1 items", 0) == 0; }, patience)) << Dump();
  device = Resolve<Tarvo::ICommandablePayloadDeviceWithEvents>("Hydrolink");
  ASSERT_FALSE(CORBA::is_nil(device.in())) << Log();
  EXPECT_EQ(Call("BAM ON"), "OK") << Log();
  // A second reader on the line would take bytes from some of the answers; several whole ones in a
  // row show that there is none.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Call("BAM CMD ATI"), "AT modem simulator 1.0\nOK") << Log();
  EXPECT_TRUE(modem.IsPowered());
  Publish(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(program->WaitExitCode(30000), 0) << Log();
}

INSTANTIATE_TEST_SUITE_P(Timings, HydrolinkSecondCopyTest,
                         ::testing::ValuesIn(ProgramSystemTest::SecondCopies()),
                         ProgramSystemTest::SecondCopyName);

// The program object in this process, so that a test can run its every-minute work.
TEST_F(HydrolinkProgramTest, RangingTelemetryIsStampedWithBoardAndTaskEvenWhenTheReadingFails) {
  StartEventManager();
  StartRegistry(registryBoardID);
  StartServerBroker();
  StartRecorder();
  Configure();
  Hydrolink::HydrolinkControllerSettings controller = settings.GetControllerSettings();
  // Short timeouts let the reading from the silent modem fail soon. The gap of 300 stays above the
  // simulator's guard time of 100.
  controller.SetCommandTimeoutMS(1000);
  controller.SetIntervalTimeoutMS(200);
  controller.SetPlusTimeGapMS(300);
  settings.SetControllerSettings(controller);
  modem.SetAnswer("ATR7", "Range: 12.5 m\r\nOK\r\n>");
  // Declared outside the block, so that the logger outlives the program object that writes to it.
  RecordingLogger logger;
  {
    Hydrolink::HydrolinkProgram program(*broker, settings, logger);
    // The tie servant passes CORBA calls on to program, so it is declared after it and destroyed
    // before it.
    POA_Brinewright::Tarvo::ICommandablePayloadDeviceWithEvents_tie<Hydrolink::HydrolinkProgram>
        servant(program);
    CORBA::Object_var self = broker->AdvertizeInstance(&servant, "Hydrolink", "");
    auto registrar = boost::make_shared<Tidings::RegistrarClient>(
        settings.GetRegistrarClientSettings(), *broker, program);
    // The program gets its own reference and the registrar before Register makes it known to
    // others.
    program.Initialize(self.in(), registrar);
    registrar->Register(self.in(), true);
    auto modemController = program.GetController();
    ASSERT_EQ(modemController->SendCommand("BAM ON"), "OK");
    ASSERT_EQ(modemController->SendCommand("BAM START-RANGING 7 1"), "OK");
    // Called directly in place of waiting for a minute to pass; each of the two calls takes one
    // reading.
    modemController->EveryMinute();
    // From here the modem gives no answer, so the second reading fails, and its event must still
    // go out, without a range.
    modem.SetSilent(true);
    modemController->EveryMinute();
    auto ranged = [&](const std::vector<CosNotification::StructuredEvent> &events) {
      return EventsNamed(events, "HydrolinkRangeTelemetry").size() >= 2;
    };
    ASSERT_TRUE(recorder->WaitFor(ranged, 30000)) << logger.Dump();
    const auto received =
        Decoded<Hydrolink::HydrolinkRangeTelemetryEvent>("HydrolinkRangeTelemetry");
    // The wait above accepts two or more events; this check makes sure that no reading was
    // reported twice.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].GetGeneratorAddress(), (registryBoardID << 8) | 4);
    // The range is carried in tenths: 12.5 m becomes 125.
    EXPECT_EQ(received[0].GetRangeX10(), 125);
    EXPECT_EQ(received[1].GetGeneratorAddress(), (registryBoardID << 8) | 4);
    EXPECT_FALSE(received[1].HaveRange()) << "the failed reading still reports";
    modemController->Shutdown();
    // The servant lives on this stack, so the broker has to let go of it before the block ends.
    broker->DeactivateInstance(&servant);
  }
}

} // namespace
