// The Inertial program as a user runs it: the bench modes on the simulated sensor, and the
// server beside omniNames, the event manager stand-in and a registry.
#include "InertialProgramSettings.h"
#include "InertialSimulator.h"
#include "InertialTesting.h"

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/PowerFile.h"
#include "TarvoTesting/ProgramSystemTest.h"

#include <boost/algorithm/string/predicate.hpp>

#include <filesystem>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Inertial::Testing;
using namespace Brinewright::Testing;
using Brinewright::InertialSim::InertialSimulator;

namespace {

const int exitPatienceMs = 30000;

std::string Program() {
  return BuiltProgram("Inertial");
}

// A shell pipeline with the program as $0 and further words as $1, $2, ...
std::vector<std::string> Shell(const std::string &script, std::vector<std::string> words) {
  return ShellScript(Program(), script, words);
}

class InertialBenchTest : public ProgramRunTest {};

TEST_F(InertialBenchTest, EncoderPipedIntoTheCsvDecoderPrintsHeadingsAndRows) {
  InertialSimulator simulator(tmp.File("ttyAHRS"));
  ASSERT_EQ(Run(Shell("\"$0\" ENCODER \"$1\" \"$2\" 3 | \"$0\" decoder --CSV",
                      {simulator.LinkPath(), "AHRS:50ms,beaconedTimestamp,eulerAngles|GPS:1hz,"
                                             "utcTime"})),
            0)
      << Output();
  const std::vector<std::string> lines = Lines(OutputFile());
  ASSERT_GE(lines.size(), 4u) << Output();
  EXPECT_TRUE(boost::algorithm::starts_with(lines[0], "AHRS,"));
  EXPECT_EQ(lines[1], "ERROR,ErrorMessage");
  EXPECT_TRUE(boost::algorithm::starts_with(lines[2], "GPS,"));
  const std::size_t rows = CountStartingWith(lines, "AHRS,") - 1;
  EXPECT_GE(rows, 10u) << Output();
  EXPECT_EQ(CountStartingWith(lines, "ERROR,"), 1u) << Output();
  EXPECT_FALSE(simulator.AHRSStreaming());
}

TEST_F(InertialBenchTest, ARunLengthThatIsNoNumberEndsBeforeThePortIsOpened) {
  EXPECT_EQ(Run({Program(), "TEST1", tmp.File("no-such-port"), "abc"}), 1);
  EXPECT_EQ(Output(), "Caught exception during lexical cast\n");
}

TEST_F(InertialBenchTest, APortThatCannotBeOpenedEndsTheBenchRun) {
  EXPECT_EQ(Run({Program(), "test1", tmp.File("no-such-port"), "-1"}), 1);
  EXPECT_NE(Output().find(": caught "), std::string::npos) << Output();
}

TEST_F(InertialBenchTest, TheDecoderReportsBadLinesAndGoesOn) {
  const std::string invalid = "Caught exception std::invalid_argument '";
  EXPECT_EQ(Run(Shell("printf 'PACKET,a,b,c,ABC\\nPACKET,a,b\\nPACKET,a,b,c,0102G3\\n' | "
                      "\"$0\" DECODER",
                      {})),
            0);
  EXPECT_EQ(Output(), "PACKET,a,b,c,ABC\n" + invalid +
                          "Invalid number of arguments for PACKET line'\n" + invalid +
                          "Invalid hex sequence at offset 4'\n");
  // A last line of 5000 characters without its newline keeps its first 4097.
  EXPECT_EQ(Run(Shell("head -c 5000 /dev/zero | tr '\\0' x | \"$0\" DECODER", {})), 0);
  EXPECT_EQ(Output(), std::string(4097, 'x') + "\n");
}

TEST_F(InertialBenchTest, TheDecoderEchoesOtherLinesAndRefusesUnknownOptions) {
  EXPECT_EQ(Run(Shell("printf 'ERROR,a\\r\\nPACKET,a,b\\n' | \"$0\" DECODER", {})), 0);
  EXPECT_EQ(Output(), "ERROR,a\nCaught exception std::invalid_argument 'Invalid number of "
                      "arguments for PACKET line'\n");
  EXPECT_EQ(Run({Program(), "DECODER", "--xml"}), 1);
  EXPECT_NE(Output().find("'Unknown command line option: --xml'"), std::string::npos) << Output();
  EXPECT_EQ(Run({Program(), "DECODER", "--csv", "--csv"}), 1);
  EXPECT_NE(Output().find("'Too many command line options'"), std::string::npos) << Output();
}

class InertialServerTest : public ProgramSystemTest {
protected:
  InertialServerTest() : ProgramSystemTest("Inertial") {}

  void WriteSettings() { WriteSettingsAt(simulator.LinkPath()); }

  void WriteSettingsAt(const std::string &portName) {
    Inertial::InertialProgramSettings settings;
    UseEventManager(settings.GetSensorProgramSettings().GetEventTransceiverSettings(),
                    {"GPSSample", "Shutdown"});
    Inertial::InertialControllerSettings &controller = settings.GetControllerSettings();
    TarvoFramework::SerialPortSettings port = controller.GetSerialPortSettings();
    port.SetPortName(portName.c_str());
    controller.SetSerialPortSettings(port);
    controller.powerOnVerb = powerOnVerb;
    controller.powerOffVerb = "echo off >> power";
    settings.Save(dir + "/Inertial-config.xml", false);
  }

  std::string Call(const std::string &text) { return CallOn(sensor, text); }

  InertialSimulator simulator{tmp.File("ttyAHRS")};
  Tarvo::ISensorWithEvents_var sensor;
  std::string powerOnVerb = "echo on >> power";
};

// A line that cannot be opened is told at the start, and a start on it fails naming it,
// with the sensor switched off again.
TEST_F(InertialServerTest, AStartOnALineThatCannotBeOpenedFailsNamingIt) {
  StartEventManager();
  StartRegistry();
  StartBroker();
  const std::string absent = tmp.File("ttyUSB7");
  WriteSettingsAt(absent);
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("AHRU");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  const std::string told = "the line " + absent + " cannot be opened (No such file or directory)";
  EXPECT_TRUE(LogShows(told)) << Log();
  EXPECT_EQ(Call("AHRU --output inertial.txt"), "inertial.txt");
  const std::string failure = FailureOf(sensor, "AHRU --start");
  EXPECT_EQ(0u, failure.rfind("NotReady ", 0)) << failure;
  EXPECT_NE(std::string::npos, failure.find(told)) << failure;
  EXPECT_EQ("on\noff\n", ReadFile(dir + "/power"));
}

// A sensor that does not answer its set-up: the start fails naming it and what it left
// unanswered, and the sensor is switched off again.
TEST_F(InertialServerTest, AStartAgainstASilentSensorFailsNamingItAndSwitchesItOff) {
  simulator.SetSilent(true);
  StartEventManager();
  StartRegistry();
  StartBroker();
  WriteSettings();
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("AHRU");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  EXPECT_EQ(Call("AHRU --output inertial.txt"), "inertial.txt");
  const std::string failure = FailureOf(sensor, "AHRU --start");
  EXPECT_EQ(0u, failure.rfind("NotReady ", 0)) << failure;
  EXPECT_NE(std::string::npos,
            failure.find("The inertial sensor on " + simulator.LinkPath() +
                         " did not answer its set-up: no acknowledgement of BASIC_SET_TO_IDLE"))
      << failure;
  EXPECT_EQ(simulator.Commands().size(), 1u);
  EXPECT_EQ("on\noff\n", ReadFile(dir + "/power"));
  EXPECT_EQ(CountStartingWith(Lines(dir + "/inertial.txt"), "PACKET,"), 0u);
}

// The stop while a start waits for a silent sensor's set-up: it ends the set-up at once, the
// program ends by its orderly stop with status 0, unregistered and the sensor switched off.
TEST_F(InertialServerTest, AStopDuringTheSetUpOfASilentSensorEndsPromptly) {
  simulator.SetSilent(true);
  StartEventManager();
  StartRegistrar(); // whose listing shows the program unregistered
  StartBroker();
  WriteSettings();
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("AHRU");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  ASSERT_TRUE(WaitUntil([&] { return Dump().rfind("1 items", 0) == 0; }, patience)) << Dump();
  EXPECT_EQ(Call("AHRU --output inertial.txt"), "inertial.txt");
  EXPECT_THROW(CallOn(sensor, "AHRU --start", "shore", "tx-start"),
               Tarvo::WillCompleteAsynchronously);
  ASSERT_TRUE(WaitUntil([&] { return simulator.Commands().size() == 1; }, patience)) << Log();
  const StopOutcome outcome = StopProgram();
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
  EXPECT_EQ(LogCount("keeping what the program holds"), 0u) << Log();
  EXPECT_EQ(simulator.Commands().size(), 1u);
  // Switched off by the failed start, and once more by the stop's shutdown.
  const std::string power = ReadFile(dir + "/power");
  EXPECT_EQ(power.rfind("on\noff\n", 0), 0u) << power;
  EXPECT_EQ(power.find("on\n", 1), std::string::npos) << power;
  EXPECT_EQ(Dump().rfind("0 items", 0), 0u) << Dump();
}

TEST_F(InertialServerTest, RecordsUntilTheShutdownEvent) {
  StartEventManager();
  StartRegistry();
  StartBroker();
  WriteSettings();
  // The message specification among the ORB's options.
  StartProgramAmidOrbOptions("ahrs:20ms,beaconedTimestamp,eulerAngles");
  sensor = Resolve<Tarvo::ISensorWithEvents>("AHRU");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();

  try {
    Call("AHRU --start x");
    ADD_FAILURE();
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ(e.message.in(), "Too many arguments");
  }
  EXPECT_EQ(Call("AHRU --output inertial.txt"), "inertial.txt");
  EXPECT_EQ(Call("AHRU --start"), " ");
  const std::string output = dir + "/inertial.txt";
  ASSERT_TRUE(WaitUntil([&] { return CountStartingWith(Lines(output), "PACKET,") >= 5; }, patience))
      << Log();
  EXPECT_FALSE(simulator.GPSStreaming()); // the specification of the command line

  Publish(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(program->WaitExitCode(exitPatienceMs), 0) << Log();
  EXPECT_FALSE(simulator.AHRSStreaming());
  EXPECT_EQ(ReadFile(dir + "/power"), "on\noff\n");
  const std::vector<std::string> lines = Lines(output);
  for (const std::string &line : lines)
    EXPECT_TRUE(line.rfind("PACKET,", 0) == 0 || line.rfind("ERROR,", 0) == 0 ||
                line.rfind("DISCARD,", 0) == 0)
        << line;
}

// Whichever peer stands still, the stop ends within the process monitor's kill time with
// status 0, the sensor recording until then and switched off by the stop.
class InertialStopTest : public InertialServerTest,
                         public ::testing::WithParamInterface<ProgramSystemTest::StalledPeer> {};

TEST_P(InertialStopTest, AStopEndsWithinItsBoundWithTheSensorOff) {
  StartEventManager();
  StartRegistry();
  StartBroker();
  WriteSettings();
  StartProgramAmidOrbOptions("ahrs:20ms,beaconedTimestamp,eulerAngles");
  sensor = Resolve<Tarvo::ISensorWithEvents>("AHRU");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  EXPECT_EQ(Call("AHRU --output inertial.txt"), "inertial.txt");
  EXPECT_EQ(Call("AHRU --start"), " ");
  ASSERT_TRUE(WaitUntil(
      [&] { return CountStartingWith(Lines(dir + "/inertial.txt"), "PACKET,") >= 5; }, patience))
      << Log();
  const StopOutcome outcome = StopWithPeerStalled(GetParam());
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
  EXPECT_FALSE(simulator.AHRSStreaming());
  // Switched on once and left off. A second signal that comes as the orderly power-off ends
  // runs the kept power-off again, since its end is not known yet: off twice is still off.
  const std::string power = ReadFile(dir + "/power");
  EXPECT_TRUE(power == "on\noff\n" || power == "on\noff\noff\n") << power;
}

INSTANTIATE_TEST_SUITE_P(Peers, InertialStopTest,
                         ::testing::ValuesIn(ProgramSystemTest::StalledPeers()),
                         ProgramSystemTest::StalledPeerName);

// A second signal while a start switches the sensor on, every peer frozen: the program ends at
// once with status 0, and the power-off verb that the stop kept has run.
TEST_F(InertialServerTest, ASecondSignalDuringThePowerOnLeavesTheSensorSwitchedOff) {
  StartEventManager();
  StartRegistry();
  StartBroker();
  const PowerFile power(dir + "/power"); // the file the power-off verb notes in
  powerOnVerb = power.HeldOnVerb();
  WriteSettings();
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("AHRU");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  EXPECT_THROW(CallOn(sensor, "AHRU --start", "shore", "tx-start"),
               Tarvo::WillCompleteAsynchronously);
  ASSERT_TRUE(WaitUntil([&] { return power.Switched() == "on "; }, patience)) << Log();
  const StopOutcome outcome = StopWithPeerStalled(StalledPeer::EverythingSignalledTwice);
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
  // The stop ends the power-on verb itself; the failed start and the stop may each switch off.
  const std::string switched = power.Switched();
  EXPECT_EQ(switched.rfind("on off ", 0), 0u) << Log();
  EXPECT_EQ(switched.find("on", 1), std::string::npos) << Log();
}

} // namespace
