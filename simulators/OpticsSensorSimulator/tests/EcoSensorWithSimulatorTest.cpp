// The optical program as the demo runs it, against this simulator: omniNames, the event
// manager stand-in, the registry stand-in, and the command client for its commands.
#include "CmdrunnerSettings.h"
#include "OpticsLib/EcoSensorSettings.h"

#include "TarvoFramework/BwtTarvoObjectBroker.h"
#include "TarvoFramework/ShellQuote.h"
#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RegistryFixture.h"
#include "TarvoTesting/Wait.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Testing;
using TarvoFramework::ShellQuote;

namespace {

class EcoSensorWithSimulator : public NamingServiceTest {
protected:
  void SetUp() override {
    NamingServiceTest::SetUp();
    std::filesystem::create_directories(dir);
    eventManager = std::make_unique<EventManagerProcess>(*naming, tmp.File("eventmanager"));
    registry = std::make_unique<RegistryProcess>(*naming, tmp.File("registry"));
    simulator = std::make_unique<ChildProcess>(
        std::vector<std::string>{BuiltProgram("OpticsSensorSimulator"), link},
        tmp.File("simulator.log"));
    ASSERT_TRUE(WaitUntil([this] { return std::filesystem::exists(link); }));
    WriteSettings();
    args = std::make_unique<ArgV>(naming->OrbArgs());
    broker = std::make_unique<TarvoFramework::ObjectBroker>(false);
    int argc = args->argc();
    char **argv = args->argv();
    broker->Initialize(argc, argv);
    recorder = std::make_unique<EventRecorder>(broker->ORB().in(), "optics-sim-test");
    program = std::make_unique<ChildProcess>(
        ServerCommand({BuiltProgram("EcoSensor")}, *naming), dir + "/EcoSensor.log", dir);
    // Commands go to the program by its advertised name.
    ASSERT_TRUE(WaitUntil(
        [this] {
          try {
            CORBA::Object_var found = ResolveName(broker->ORB().in(), "EcoSensor", "");
            return !CORBA::is_nil(found.in());
          } catch (const CORBA::Exception &) {
            return false;
          }
        },
        std::chrono::seconds(30)))
        << ReadFile(dir + "/EcoSensor.log");
  }

  void TearDown() override {
    program.reset();
    recorder.reset();
    simulator.reset();
    registry.reset();
    eventManager.reset();
    broker.reset();
    NamingServiceTest::TearDown();
  }

  void WriteSettings() {
    EcoSensorLib::EcoSensorSettings settings;
    Tidings::EventTransceiverSettings &events = settings.GetEventTransceiverSettings();
    events.eventServiceName = EventManagerProcess::Name();
    events.eventServiceKind = EventManagerProcess::Kind();
    events.SetEventFilterEnabled(false); // as in the demo
    settings.SetGPSEventSettings({"GPSSample", "GPSSample", "Brinewright-Pelm"});
    settings.SetShutdownEventSettings({"Shutdown", "EventBase", "Brinewright-Pelm"});
    settings.SetCommandCompleteEventSettings(
        {"CommandComplete", "SendCommandCompleteEvent", "Brinewright-Pelm"});
    settings.SetSensorCmdToken("ECO");
    settings.SetSampleStart("99/");
    settings.SetOutFileName(dir + "/samples.txt");
    settings.SetRXDelaySeconds(2);
    settings.SetWakeUpDelaySeconds(0);
    settings.SetPowerOnVerb(power.Path() + " on");
    settings.SetPowerOffVerb(power.Path() + " off");
    TarvoFramework::SerialPortSettings port;
    port.SetPortName(link.c_str());
    settings.SetPortSettings(port);
    settings.Save(dir + "/OpticsSensor-config.xml");

    Cmdrunner::CmdrunnerSettings client;
    client.etSettings.eventServiceName = EventManagerProcess::Name();
    client.etSettings.eventServiceKind = EventManagerProcess::Kind();
    client.etSettings.SetEventNameFilter({"CommandComplete"});
    client.Save(tmp.File("Cmdrunner-config.xml"));
  }

  // The command client's standard output for one command to the program.
  std::string Command(const std::string &text) {
    std::string line = ShellQuote(BuiltProgram("Cmdrunner"));
    for (const std::string &arg : naming->OrbArgs())
      line += " " + ShellQuote(arg);
    line += " --config-file " + ShellQuote(tmp.File("Cmdrunner-config.xml")) + " EcoSensor " +
            ShellQuote(text) + " >" + ShellQuote(tmp.File("out")) + " 2>&1";
    ChildProcess client({"/bin/sh", "-c", line}, tmp.File("shell.log"));
    EXPECT_EQ(client.WaitExitCode(60000), 0) << ReadFile(tmp.File("out"));
    return ReadFile(tmp.File("out"));
  }

  size_t Samples() {
    size_t count = 0;
    for (const auto &e : recorder->Events())
      count += std::string("EcoSensorSample") == e.header.fixed_header.event_name.in();
    return count;
  }

  std::string dir = tmp.File("optics");
  std::string link = tmp.File("ttyOPTICS");
  FakeCommand power{tmp.Path(), "pelm"};
  std::unique_ptr<EventManagerProcess> eventManager;
  std::unique_ptr<RegistryProcess> registry;
  std::unique_ptr<ChildProcess> simulator;
  std::unique_ptr<ArgV> args;
  std::unique_ptr<TarvoFramework::ObjectBroker> broker;
  std::unique_ptr<EventRecorder> recorder;
  std::unique_ptr<ChildProcess> program;
};

TEST_F(EcoSensorWithSimulator, SamplesEachSecondAndStopsWithTheMenu) {
  // Every sample is published; the program's start-up stopped the sensor, and a start sets
  // it sampling again.
  Command("SELECT --samples 1");
  Command("EXPORT --count 1000000");
  const std::string started = Command("ECO --start");
  ASSERT_TRUE(WaitUntil([this] { return Samples() >= 1; }, std::chrono::seconds(30)))
      << started << ReadFile(dir + "/EcoSensor.log");
  const auto first = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([this] { return Samples() >= 4; }, std::chrono::seconds(10)));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - first;
  EXPECT_GT(took.count(), 2.0);
  EXPECT_LT(took.count(), 5.0);

  const std::string stopped = Command("ECO --stop");
  EXPECT_EQ(stopped, "ACK");
  // The sensor's answer to the stop, the menu, reaches the program's log.
  const auto menuAfterStop = [this] {
    const std::string log = ReadFile(dir + "/EcoSensor.log");
    size_t at = log.find("command = ECO --stop");
    for (const char *menu : {"Ser BB2FLQTX-802", "Ver Triplet 4.07", "Ave 50", "Pkt 0"})
      if (at == std::string::npos || (at = log.find(menu, at)) == std::string::npos)
        return false;
    return true;
  };
  EXPECT_TRUE(WaitUntil(menuAfterStop)) << ReadFile(dir + "/EcoSensor.log");
}

} // namespace
