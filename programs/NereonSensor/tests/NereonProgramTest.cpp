// The wave-sensor program as the vehicle runs it: beside omniNames, the
// event manager stand-in and the registry stand-in, against the simulated
// sensor.
#include "NereonProgramSettings.h"
#include "NereonSimulator.h"

#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/ProgramSystemTest.h"
#include "TarvoTesting/PtyInstrument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::Nereon::NereonProgramSettings;
using Brinewright::NereonSim::NereonSimulator;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

class NereonProgramTest : public ProgramSystemTest {
protected:
  NereonProgramTest() : ProgramSystemTest("NereonSensor") {}

  // The sensor switched by the power verb, when given, each switching a call of it with "on"
  // or "off"; the waits of the start-up as given.
  // sensorPortName: the sensor's line; the simulator's when empty.
  void WriteSettings(int noResponseTries, const FakeCommand *power = nullptr,
                     std::uint32_t powerOnDelaySeconds = 0, std::int32_t poweronConfigSeconds = 1,
                     const std::string &sensorPortName = "") {
    NereonProgramSettings settings;
    UseEventManager(settings.GetEventTransceiverSettings(), {"GPSSample", "Shutdown"});
    settings.SetGPSEventSettings(
        Tidings::EventSettings("GPSSample", "GPSSample", "Brinewright-Pelm"));
    Nereon::NereonControllerSettings controller = settings.GetControllerSettings();
    controller.powerOnDelaySeconds = powerOnDelaySeconds;
    controller.poweronConfigSeconds = poweronConfigSeconds;
    if (power) {
      controller.pelmTarget = true;
      controller.powerOnVerb = power->Path() + " on";
      controller.powerOffVerb = power->Path() + " off";
    }
    controller.noResponseTries = noResponseTries;
    controller.responseTimeoutSeconds = 1;
    settings.SetControllerSettings(controller);
    TarvoFramework::SerialPortSettings sensorPort;
    sensorPort.SetPortName(
        (sensorPortName.empty() ? simulator.LinkPath() : sensorPortName).c_str());
    settings.SetSerialPortSettings(sensorPort);
    TarvoFramework::SerialPortSettings gpsPort;
    gpsPort.SetPortName(gps.DevicePath().c_str());
    settings.SetGPSPortSettings(gpsPort);
    settings.SetCommandCompleteEventSettings(
        Tidings::EventSettings("CommandComplete", "SendCommandCompleteEvent", "Brinewright-Pelm"));
    settings.RawDataEventSettings(
        Tidings::EventSettings("NereonRawData", "NereonRawDataEvent", "Brinewright-Pelm"));
    settings.Save(dir + "/NereonSensor-config.xml");
  }

  // The lines of the log that tell what went wrong.
  std::string Tail() const {
    std::istringstream lines(Log());
    std::string line, kept;
    while (std::getline(lines, line))
      if (line.find("aught") != std::string::npos || line.find("hutdown") != std::string::npos ||
          line.find("rror") != std::string::npos)
        kept += line + "\n";
    return kept.substr(0, 5000);
  }

  // The result of a command that is refused at once, as octets.
  std::string Call(const std::string &text) { return CallOn(sensor, text, "test", "tx"); }

  NereonSimulator simulator{tmp.File("ttyNereon")};
  PtyInstrument gps;
  Tarvo::ICommandablePayloadDeviceWithEvents_var sensor;
};

} // namespace

TEST_F(NereonProgramTest, AMissingSettingsFileExitsWithOne) {
  StartProgram();
  EXPECT_EQ(program->WaitExitCode(20000), 1);
  EXPECT_THAT(Log(), HasSubstr("could not read the size"));
}

// The lines are opened at the start: one that cannot be opened ends the start-up, and the log
// names it.
TEST_F(NereonProgramTest, ALineThatCannotBeOpenedEndsTheStartUpNamingIt) {
  StartPeers();
  const std::string absent = tmp.File("ttyUSB7");
  WriteSettings(1, nullptr, 0, 1, absent);
  StartProgram();
  EXPECT_EQ(program->WaitExitCode(20000), 1);
  EXPECT_THAT(Log(),
              HasSubstr("the line " + absent + " cannot be opened (No such file or directory)"));
}

TEST_F(NereonProgramTest, ServesCommandsAndEndsOnTheShutdownEvent) {
  StartPeers();
  WriteSettings(1);
  StartProgram();
  sensor = Resolve<Tarvo::ICommandablePayloadDeviceWithEvents>("Nereon");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();

  EXPECT_THROW(Call("nereon --VERSION"), Tarvo::WillCompleteAsynchronously);
  const std::string version = Completion("tx");
  EXPECT_THAT(version, StartsWith("ACK,\tnereon --VERSION,\t"));
  EXPECT_THAT(version, HasSubstr("$PDTWL,VER,NEREON-SIM,1.0*"));

  EXPECT_EQ(Call("Nereon --nothing"), "NAK,\tNereon --nothing unknown command");
  EXPECT_TRUE(RefusesNonText(sensor));

  // The raw text of the sensor goes out as events.
  simulator.PowerOn();
  EXPECT_TRUE(recorder->WaitFor(
      [](const auto &events) { return HasEvent(events, "NereonRawData"); }, 30000));

  Publish(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(program->WaitExitCode(30000), 0) << Tail();
}

TEST_F(NereonProgramTest, ASilentSensorTimesOutAfterItsTries) {
  StartPeers();
  WriteSettings(3);
  simulator.SetSilent(true);
  StartProgram();
  sensor = Resolve<Tarvo::ICommandablePayloadDeviceWithEvents>("Nereon");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  EXPECT_THROW(Call("Nereon --version"), Tarvo::WillCompleteAsynchronously);
  EXPECT_EQ(Completion("tx"), "NAK,\tNereon --version timed out without a correct response");
  EXPECT_EQ(simulator.CountReceived("$PDTWL,VER*"), 3u);
}

// SIGTERM in the first seconds of the start-up, the power verbs set: as the program starts,
// once it has switched the sensor on, during the power-on delay (its 120 s default), and
// during the wait for the sensor's configuration report. The program ends with status 0 well
// within the process monitor's kill time, and whatever it switched on it switched off again.
struct StartUpSignalCase {
  const char *name;
  std::uint32_t powerOnDelaySeconds;
  std::int32_t poweronConfigSeconds;
  const char *signalOnceLogged; // empty: at its first log line
  bool switchedOn;              // the sensor was surely switched on before the signal
};

class NereonStartUpSignalTest : public NereonProgramTest,
                                public ::testing::WithParamInterface<StartUpSignalCase> {};

TEST_P(NereonStartUpSignalTest, EndsWithZeroAndTheSensorOff) {
  const StartUpSignalCase &c = GetParam();
  StartPeers();
  FakeCommand power(tmp.Path(), "power");
  WriteSettings(1, &power, c.powerOnDelaySeconds, c.poweronConfigSeconds);
  StartProgram();
  // At once means once the program logs: a signal before its first line may find the
  // process not yet past its loader.
  if (*c.signalOnceLogged) {
    ASSERT_TRUE(LogShows(c.signalOnceLogged)) << Tail();
  } else {
    ASSERT_TRUE(WaitUntil([&] { return !Log().empty(); }, patience));
  }
  const StopOutcome outcome = StopProgram();
  std::cerr << c.name << ": ended " << outcome.took.count() << " ms after SIGTERM\n";
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
  // A power-on verb the stop ended before it wrote anything still gets its switch-off.
  const std::vector<std::string> calls = power.Calls();
  if (c.switchedOn) {
    EXPECT_THAT(calls, ::testing::ElementsAre("on", "off")) << Log();
  } else if (!calls.empty()) {
    EXPECT_THAT(
        calls, ::testing::AnyOf(::testing::ElementsAre("on", "off"), ::testing::ElementsAre("off")))
        << Log();
  }
  EXPECT_THAT(Log(), HasSubstr("Received SIGTERM, shutting down"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NereonStartUpSignalTest,
    ::testing::Values(StartUpSignalCase{"AsItStarts", 120, 10, "", false},
                      StartUpSignalCase{"OnceSwitchedOn", 120, 10, "PowerOn()", false},
                      StartUpSignalCase{"DuringThePowerOnDelay", 120, 10,
                                        "Sleep 120 seconds after power on", true},
                      StartUpSignalCase{"DuringTheConfigurationWait", 0, 60,
                                        "Sleep 0 seconds after power on", true}),
    [](const ::testing::TestParamInfo<StartUpSignalCase> &info) {
      return std::string(info.param.name);
    });

// Whichever peer stands still, the stop ends within the process monitor's kill time with
// status 0, and the sensor the start-up switched on is switched off again.
class NereonStopTest : public NereonProgramTest,
                       public ::testing::WithParamInterface<ProgramSystemTest::StalledPeer> {};

TEST_P(NereonStopTest, AStopEndsWithinItsBoundWhateverThePeersDo) {
  StartPeers();
  FakeCommand power(tmp.Path(), "power");
  WriteSettings(1, &power);
  StartProgram();
  sensor = Resolve<Tarvo::ICommandablePayloadDeviceWithEvents>("Nereon");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  ASSERT_TRUE(WaitUntil([&] { return power.Calls().size() == 1; }, patience)) << Log();
  const StopOutcome outcome = StopWithPeerStalled(GetParam());
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
  EXPECT_THAT(power.Calls(), ::testing::ElementsAre("on", "off")) << Log();
}

INSTANTIATE_TEST_SUITE_P(Peers, NereonStopTest,
                         ::testing::ValuesIn(ProgramSystemTest::StalledPeers()),
                         ProgramSystemTest::StalledPeerName);
