// The EcoSensor host as the vehicle runs it: beside omniNames, the event manager stand-in and
// the registry stand-in, against a scripted sensor on a pseudo-terminal.
#include "OpticsLib/EcoSensorSettings.h"

#include "OpticsTesting.h"

#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/ProgramSystemTest.h"
#include "TarvoTesting/PtyInstrument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::EcoSensorLib::EcoSensorSettings;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

const std::string &Menu = OpticsTesting::SensorMenu;

class EcoSensorProgramTest : public ProgramSystemTest {
protected:
  EcoSensorProgramTest() : ProgramSystemTest("EcoSensor") {
    sensor.Answer("!!!!!", Menu);
    logsRegistration = false; // it logs from its notices up
  }

  void WriteSettings(bool pelmTarget) { WriteSettingsAt(pelmTarget, sensor.DevicePath()); }

  void WriteSettingsAt(bool pelmTarget, const std::string &portName) {
    EcoSensorSettings settings = OpticsTesting::TestSettings(dir, portName, power.Path());
    UseEventManager(settings.GetEventTransceiverSettings(), {"GPSSample", "Shutdown"});
    settings.SetRXDelaySeconds(1);
    const std::string path = dir + "/OpticsSensor-config.xml";
    if (pelmTarget)
      OpticsTesting::SaveWithPowerVerbs(settings, path);
    else
      settings.Save(path);
  }

  void Call(const std::string &text, const std::string &transactionID) {
    CORBA::Any_var result;
    device->SendCommand(TextCommand(text), "test", transactionID.c_str(), result.out());
  }

  FakeCommand power{tmp.Path(), "pelm"};
  PtyInstrument sensor;
  Tarvo::IPingableCommandableWithEvents_var device;
};

} // namespace

TEST_F(EcoSensorProgramTest, AMissingSettingsFileExitsWithOne) {
  StartProgram();
  EXPECT_EQ(program->WaitExitCode(20000), 1);
  EXPECT_THAT(Log(), StartsWith("OpticsSensor EcoSensorProgram Compiled at "));
  EXPECT_THAT(Log(), HasSubstr("Caught exception std::invalid_argument: EcoSensorSettings::Load: "
                               "could not stat 'OpticsSensor-config.xml' (errno=2 '" +
                               std::string(std::strerror(2)) + "')\n"));
}

// The sensor's line is opened at the start: one that cannot be opened ends the start-up, and
// the log names it.
TEST_F(EcoSensorProgramTest, ALineThatCannotBeOpenedEndsTheStartUpNamingIt) {
  StartPeers();
  const std::string absent = tmp.File("ttyUSB7");
  WriteSettingsAt(false, absent);
  StartProgram();
  EXPECT_EQ(program->WaitExitCode(20000), 1);
  EXPECT_THAT(Log(),
              HasSubstr("the line " + absent + " cannot be opened (No such file or directory)"));
}

TEST_F(EcoSensorProgramTest, CommandsCompleteThroughTheEventManager) {
  StartPeers();
  WriteSettings(false);
  StartProgram();
  device = Resolve<Tarvo::IPingableCommandableWithEvents>("EcoSensor");
  ASSERT_FALSE(CORBA::is_nil(device.in())) << Log();
  EXPECT_GT(device->Ping(), 0.0);
  // The start entry's stop is answered by the menu; a second stop has nothing to do.
  ASSERT_TRUE(sensor.Expect("!!!!!", patience)) << Log();
  EXPECT_THROW(Call("ECO --stop", "tx1"), Tarvo::WillCompleteAsynchronously);
  EXPECT_EQ(Completion("tx1"), "ACK");
  EXPECT_THROW(Call("ECO --setavg 0", "tx2"), Tarvo::BadParameter);
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitExitCode(20000), 0) << Log();
}

TEST_F(EcoSensorProgramTest, TheShutdownEventSwitchesTheSensorOff) {
  StartPeers();
  WriteSettings(true);
  StartProgram();
  device = Resolve<Tarvo::IPingableCommandableWithEvents>("EcoSensor");
  ASSERT_FALSE(CORBA::is_nil(device.in())) << Log();
  // The start entry switches the sensor off and waits its minute before switching it on.
  ASSERT_TRUE(WaitUntil([&] { return power.Calls().size() == 1; }, patience)) << Log();

  Publish(MakeEvent("Shutdown", "EventBase"));
  ASSERT_TRUE(WaitUntil([&] { return power.Calls().size() == 2; }, patience)) << Log();
  EXPECT_EQ(power.Calls(), (std::vector<std::string>{"off", "off"}));

  // The program still answers, but takes no command.
  try {
    Call("ECO --stop", "tx");
    ADD_FAILURE() << "a command was taken after the shutdown";
  } catch (const Tarvo::NotReady &e) {
    EXPECT_STREQ(e.message.in(), "EcoSensorProg has shut down");
  } catch (const CORBA::Exception &e) {
    ADD_FAILURE() << e._name() << "\n" << Log();
  }
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitExitCode(20000), 0) << Log();
  // The end of serving does not switch the sensor off a second time.
  EXPECT_EQ(power.Calls().size(), 2u);
}

// Whichever peer stands still, the stop ends within the process monitor's kill time with
// status 0, and the sensor is switched off by the stop, not left to the start entry's pause.
class EcoSensorStopTest : public EcoSensorProgramTest,
                          public ::testing::WithParamInterface<ProgramSystemTest::StalledPeer> {};

TEST_P(EcoSensorStopTest, AStopEndsWithinItsBoundWhateverThePeersDo) {
  StartPeers();
  WriteSettings(true);
  StartProgram();
  device = Resolve<Tarvo::IPingableCommandableWithEvents>("EcoSensor");
  ASSERT_FALSE(CORBA::is_nil(device.in())) << Log();
  // The start entry switches the sensor off and waits its minute before switching it on.
  ASSERT_TRUE(WaitUntil([&] { return power.Calls().size() == 1; }, patience)) << Log();
  const StopOutcome outcome = StopWithPeerStalled(GetParam());
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
  EXPECT_EQ(power.Calls(), (std::vector<std::string>{"off", "off"})) << Log();
}

INSTANTIATE_TEST_SUITE_P(Peers, EcoSensorStopTest,
                         ::testing::ValuesIn(ProgramSystemTest::StalledPeers()),
                         ProgramSystemTest::StalledPeerName);
