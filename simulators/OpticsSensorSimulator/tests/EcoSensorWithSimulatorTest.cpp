// The optical program as the demo runs it, against this simulator: omniNames, the event
// manager stand-in, the registry stand-in, and the command client for its commands.
#include "CmdrunnerSettings.h"
#include "OpticsLib/EcoSensorSettings.h"

#include "OpticsTesting.h"

#include "TarvoFramework/values/ShellQuote.h"
#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/ProgramSystemTest.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Testing;
using TarvoFramework::ShellQuote;

namespace {

class EcoSensorWithSimulator : public ProgramSystemTest {
protected:
  EcoSensorWithSimulator() : ProgramSystemTest("EcoSensor") {}

  void SetUp() override {
    ProgramSystemTest::SetUp();
    StartEventManager();
    StartRegistry();
    simulator = std::make_unique<ChildProcess>(
        std::vector<std::string>{BuiltProgram("OpticsSensorSimulator"), link},
        tmp.File("simulator.log"));
    ASSERT_TRUE(WaitUntil([this] { return std::filesystem::exists(link); }));
    WriteSettings();
    StartBroker();
    StartRecorder();
    StartProgram();
    // Commands go to the program by its advertised name.
    CORBA::Object_var found = Resolve<CORBA::Object>("EcoSensor");
    ASSERT_FALSE(CORBA::is_nil(found.in())) << Log();
  }

  void TearDown() override {
    program.reset();
    recorder.reset();
    simulator.reset();
    ProgramSystemTest::TearDown();
  }

  void WriteSettings() {
    EcoSensorLib::EcoSensorSettings settings = OpticsTesting::TestSettings(dir, link, power.Path());
    UseEventManager(settings.GetEventTransceiverSettings()); // as in the demo
    settings.SetRXDelaySeconds(2);
    settings.Save(dir + "/OpticsSensor-config.xml");

    Cmdrunner::CmdrunnerSettings client;
    UseEventManager(client.etSettings, {"CommandComplete"});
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

  size_t Samples() { return Named("EcoSensorSample").size(); }

  std::string link = tmp.File("ttyOPTICS");
  FakeCommand power{tmp.Path(), "pelm"};
  std::unique_ptr<ChildProcess> simulator;
};

TEST_F(EcoSensorWithSimulator, SamplesEachSecondAndStopsWithTheMenu) {
  // Every sample is published; the program's start-up stopped the sensor, and a start sets
  // it sampling again.
  Command("SELECT --samples 1");
  Command("EXPORT --count 1000000");
  const std::string started = Command("ECO --start");
  ASSERT_TRUE(WaitUntil([this] { return Samples() >= 1; }, std::chrono::seconds(30)))
      << started << Log();
  const auto first = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([this] { return Samples() >= 4; }, std::chrono::seconds(10)));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - first;
  EXPECT_GT(took.count(), 2.0);
  EXPECT_LT(took.count(), 5.0);

  const std::string stopped = Command("ECO --stop");
  EXPECT_EQ(stopped, "ACK");
  // The sensor's answer to the stop, the menu, reaches the program's log.
  const auto menuAfterStop = [this] {
    const std::string log = Log();
    size_t at = log.find("command = ECO --stop");
    for (const char *menu : {"Ser BB2FLQTX-802", "Ver Triplet 4.07", "Ave 50", "Pkt 0"})
      if (at == std::string::npos || (at = log.find(menu, at)) == std::string::npos)
        return false;
    return true;
  };
  EXPECT_TRUE(WaitUntil(menuAfterStop)) << Log();
}

} // namespace
