// The wave-sensor program as the vehicle runs it: beside omniNames, the
// event manager stand-in and the registry stand-in, against the simulated
// sensor.
#include "NereonProgramSettings.h"
#include "NereonSimulator.h"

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

  void WriteSettings(int noResponseTries) {
    NereonProgramSettings settings;
    UseEventManager(settings.GetEventTransceiverSettings(), {"GPSSample", "Shutdown"});
    settings.SetGPSEventSettings(
        Tidings::EventSettings("GPSSample", "GPSSample", "Brinewright-Pelm"));
    Nereon::NereonControllerSettings controller = settings.GetControllerSettings();
    controller.powerOnDelaySeconds = 0;
    controller.poweronConfigSeconds = 1;
    controller.noResponseTries = noResponseTries;
    controller.responseTimeoutSeconds = 1;
    settings.SetControllerSettings(controller);
    TarvoFramework::SerialPortSettings sensorPort;
    sensorPort.SetPortName(simulator.LinkPath().c_str());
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
