// The Swellfix program as a user runs it: its modes, and the server against the simulated
// sensor beside omniNames, the event manager stand-in and the registry stand-in.
#include "SwellfixEvents.h"
#include "SwellfixProgramSettings.h"

#include "InertialSimulator.h"

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/ProgramSystemTest.h"

#include <boost/algorithm/string/predicate.hpp>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <sstream>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::InertialSim::InertialSimulator;

namespace {

std::string Program() {
  return BuiltProgram("Swellfix");
}

// A shell pipeline with the program as $0 and further words as $1, $2, ...
std::vector<std::string> Shell(const std::string &script, std::vector<std::string> words = {}) {
  return ShellScript(Program(), script, words);
}

std::size_t CountStartingWith(const std::string &text, const std::string &start) {
  std::size_t count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    count += line.rfind(start, 0) == 0;
  return count;
}

class SwellfixModesProgramTest : public ProgramRunTest {};

} // namespace

TEST_F(SwellfixModesProgramTest, TheFirstArgumentChoosesTheMode) {
  const std::string port = tmp.File("no-such-port");
  // "test1" in lower case is the bench run: it fails on the port, not on a missing config.
  EXPECT_EQ(Run({Program(), "test1", port, "-1"}), 1);
  EXPECT_NE(Output().find(": caught "), std::string::npos) << Output();
  EXPECT_NE(Output().find("no-such-port"), std::string::npos) << Output();
  // DECODEWAVES is not DECODER: the one echoes other lines, the other skips them.
  EXPECT_EQ(Run(Shell("echo DISCARD,x | \"$0\" DECODER")), 0);
  EXPECT_EQ(Output(), "DISCARD,x\n");
  EXPECT_EQ(Run(Shell("echo DISCARD,x | \"$0\" decodewaves")), 0);
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(Run({Program(), "TEST1", port, "abc"}), 1);
  EXPECT_EQ(Output(), "Caught exception during lexical cast\n");
}

TEST_F(SwellfixModesProgramTest, AMissingConfigEndsTheServerWithTheWholeError) {
  EXPECT_EQ(Run({Program(), "gps:4hz,utcTime"}), 1);
  EXPECT_NE(
      Output().find(
          "Caught std::invalid_argument: Load<Brinewright::Swellfix::SwellfixProgramSettings>"),
      std::string::npos)
      << Output();
  EXPECT_NE(Output().find("> could not read the size for 'Swellfix-config.xml': "),
            std::string::npos)
      << Output();
}

TEST_F(SwellfixModesProgramTest, TheEncoderRecordsWhatTheDecoderReads) {
  InertialSimulator simulator(tmp.File("ttyAHRS"));
  simulator.Inject(InertialSimulator::Noise::Junk);
  ASSERT_EQ(Run(Shell("\"$0\" ENCODER \"$1\" \"$2\" 2 > rec.txt && \"$0\" DECODER < rec.txt && "
                      "\"$0\" DECODER --csv < rec.txt",
                      {simulator.LinkPath(), "AHRS:50ms,eulerAngles|GPS:4hz,utcTime,llhPosition"})),
            0)
      << Output();
  const std::string recording = ReadFile(tmp.File("rec.txt"));
  EXPECT_GE(CountStartingWith(recording, "PACKET,"), 10u) << recording;
  EXPECT_GE(CountStartingWith(recording, "DISCARD,"), 1u) << recording;
  // The sensor's answers to the configuration came before the recording began: every PACKET
  // line is a data packet (descriptor set 0x80 or 0x81 after the two sync bytes).
  std::istringstream lines(recording);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("PACKET,", 0) == 0) {
      const std::string hex = line.substr(line.rfind(',') + 1);
      EXPECT_TRUE(hex.compare(4, 2, "80") == 0 || hex.compare(4, 2, "81") == 0) << line;
    }
  const std::string output = Output();
  EXPECT_GE(CountStartingWith(output, "GPS,"), 2u) << output; // the heading and rows
  EXPECT_GE(CountStartingWith(output, "AHRS,"), 2u);
  EXPECT_EQ(CountStartingWith(output, "ERROR,ErrorMessage"), 1u);
  EXPECT_FALSE(simulator.AHRSStreaming());
}

TEST_F(SwellfixModesProgramTest, TheDecoderEchoesOddHexAndReportsShortPacketLines) {
  EXPECT_EQ(Run(Shell("printf 'PACKET,a,b,c,ABC\\nPACKET,a,b,c\\n' | \"$0\" DECODER && "
                      "printf 'PACKET,a,b,c\\n' | \"$0\" DECODER --csv")),
            0);
  const std::string caught = "Caught exception std::invalid_argument 'Invalid number of "
                             "arguments for PACKET line'\n";
  const std::string output = Output();
  EXPECT_EQ(output.rfind("PACKET,a,b,c,ABC\n" + caught, 0), 0u) << output;
  EXPECT_NE(output.find("\nERROR," + caught), std::string::npos) << output;
}

namespace {

class SwellfixServerTest : public ProgramSystemTest {
protected:
  SwellfixServerTest() : ProgramSystemTest("Swellfix") {}

  void SetUp() override {
    ProgramSystemTest::SetUp();
    StartPeers();
  }

  // A one-minute period unless told otherwise, so that a period ends within the test.
  void WriteSettings(int minutes = 1) { WriteSettingsAt(simulator.LinkPath(), minutes); }

  void WriteSettingsAt(const std::string &portName, int minutes = 1) {
    Swellfix::SwellfixProgramSettings settings;
    UseEventManager(settings.GetSensorProgramSettings().GetEventTransceiverSettings(),
                    {"GPSSample", "Shutdown"});
    Swellfix::SwellfixControllerSettings &controller = settings.GetControllerSettings();
    TarvoFramework::SerialPortSettings port = controller.GetSerialPortSettings();
    port.SetPortName(portName.c_str());
    controller.SetSerialPortSettings(port);
    controller.powerOnVerb = "echo on >> power";
    controller.powerOffVerb = "echo off >> power";
    controller.outputFileName = "raw.txt";
    controller.processedDataFileName = "processed.txt";
    controller.spectrumFileName = "spectrum.txt";
    controller.seaStateInterval = minutes;
    settings.SwellfixTelemEventSettings(
        Tidings::EventSettings("SwellfixTelem", "SwellfixTelemEvent", "Brinewright-Pelm"));
    settings.Save(dir + "/Swellfix-config.xml", false);
  }

  std::string Call(const std::string &text) { return CallOn(sensor, text); }

  InertialSimulator simulator{tmp.File("ttyAHRS")};
  Tarvo::ISensorWithEvents_var sensor;
};

} // namespace

// A line that cannot be opened is told at the start, and a start on it fails naming it,
// with the sensor switched off again.
TEST_F(SwellfixServerTest, AStartOnALineThatCannotBeOpenedFailsNamingIt) {
  const std::string absent = tmp.File("ttyUSB7");
  WriteSettingsAt(absent);
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Swellfix");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  const std::string told = "the line " + absent + " cannot be opened (No such file or directory)";
  EXPECT_TRUE(LogShows(told)) << Log();
  const std::string failure = FailureOf(sensor, "SWFIX --start 3");
  EXPECT_EQ(0u, failure.rfind("NotReady ", 0)) << failure;
  EXPECT_NE(std::string::npos, failure.find(told)) << failure;
  EXPECT_EQ("on\noff\n", ReadFile(dir + "/power"));
}

// A sensor that does not answer its set-up: the start fails naming it and what it left
// unanswered, and the sensor is switched off again.
TEST_F(SwellfixServerTest, AStartAgainstASilentSensorFailsNamingItAndSwitchesItOff) {
  simulator.SetSilent(true);
  WriteSettings();
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Swellfix");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  const std::string failure = FailureOf(sensor, "SWFIX --start 3");
  EXPECT_EQ(0u, failure.rfind("NotReady ", 0)) << failure;
  EXPECT_NE(std::string::npos, failure.find("The inertial sensor on " + simulator.LinkPath() +
                                            " did not answer its set-up: no acknowledgement of the "
                                            "signal-conditioning read"))
      << failure;
  EXPECT_EQ(simulator.Commands().size(), 1u);
  EXPECT_EQ("on\noff\n", ReadFile(dir + "/power"));
}

namespace {

// Beside the real Registrar, whose listing shows what is registered.
class SwellfixRegistrarTest : public SwellfixServerTest {
protected:
  void SetUp() override {
    ProgramSystemTest::SetUp();
    StartEventManager();
    StartRegistrar();
    StartBroker();
  }
};

} // namespace

// The stop while a start waits for a silent sensor's set-up: it ends the set-up at once, the
// program ends by its orderly stop with status 0, unregistered and the sensor switched off.
TEST_F(SwellfixRegistrarTest, AStopDuringTheSetUpOfASilentSensorEndsPromptly) {
  simulator.SetSilent(true);
  WriteSettings();
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Swellfix");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  ASSERT_TRUE(WaitUntil([&] { return Dump().rfind("1 items", 0) == 0; }, patience)) << Dump();
  EXPECT_THROW(CallOn(sensor, "SWFIX --start 3", "shore", "tx-start"),
               Tarvo::WillCompleteAsynchronously);
  ASSERT_TRUE(WaitUntil([&] { return simulator.Commands().size() == 1; }, patience)) << Log();
  const StopOutcome outcome = StopProgram();
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
  EXPECT_EQ(LogCount("keeping what the program holds"), 0u) << Log();
  EXPECT_EQ(simulator.Commands().size(), 1u);
  const std::string power = ReadFile(dir + "/power");
  EXPECT_EQ(power.rfind("on\noff\n", 0), 0u) << power;
  EXPECT_EQ(power.find("on\n", 1), std::string::npos) << power;
  EXPECT_EQ(Dump().rfind("0 items", 0), 0u) << Dump();
}

TEST_F(SwellfixServerTest, CommandsWorkAndAPeriodsEventIsStampedWithItsLastFix) {
  WriteSettings();
  // The message specification among the ORB's options.
  StartProgramAmidOrbOptions(
      "ahrs:250ms,scaledAccelerometerVector,eulerAngles|gps:4hz,utcTime,llhPosition,"
      "nedVelocity");
  sensor = Resolve<Tarvo::ISensorWithEvents>("Swellfix");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();

  EXPECT_NE(Call("SWFIX --period").find("value=\"1\""), std::string::npos) << Log();
  try {
    Call("SWFIX --stop x");
    ADD_FAILURE();
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ(e.message.in(), "Too many arguments");
  }
  try {
    Call("SWFIX --period x");
    ADD_FAILURE();
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ(e.message.in(), "SWFIX --period takes a whole number of minutes (20 to 120 are "
                                 "used, others are taken as the nearest), not 'x'");
  }
  CORBA::Any number;
  number <<= static_cast<CORBA::Long>(5);
  CORBA::Any_var ignored;
  EXPECT_THROW(sensor->SendCommand(number, "", "", ignored.out()), Tarvo::BadParameter);
  Call("swfix --START 3");
  EXPECT_TRUE(simulator.GPSStreaming()) << Log();

  const time_t started = std::time(nullptr);
  ASSERT_TRUE(recorder->WaitFor(
      [](const auto &events) { return HasEvent(events, "SwellfixTelem"); }, 150000))
      << Log();
  for (const auto &e : Named("SwellfixTelem")) {
    Tidings::SwellfixTelemEvent telemetry(*broker);
    telemetry.InitFromStructuredEvent(e);
    EXPECT_EQ(telemetry.GetSwellfixTelemName(), "SwellfixTelemEvent");
    EXPECT_EQ(telemetry.GetHs(), 9999.0); // a minute at 4 Hz is too few samples
    EXPECT_GT(telemetry.GetSamples(), 100);
    double latitude = 0, longitude = 0;
    telemetry.GetGenerationLocation(latitude, longitude);
    EXPECT_NEAR(latitude, 47.6, 0.01); // the simulator's position
    EXPECT_NEAR(longitude, -122.3, 0.01);
    const timeval stamped = telemetry.GetGenerationTime();
    EXPECT_GE(stamped.tv_sec, started);
    EXPECT_EQ(stamped.tv_usec, 0); // the sensor's fixes are whole seconds
  }
  Call("SWFIX --stop");
  EXPECT_NE(ReadFile(dir + "/processed.txt").find("\nPERIOD,"), std::string::npos);
  EXPECT_FALSE(simulator.GPSStreaming());
}

namespace {

// Whichever peer stands still, the stop ends within the process monitor's kill time with
// status 0, the sensor streaming until then and switched off by the stop.
class SwellfixStopTest : public SwellfixServerTest,
                         public ::testing::WithParamInterface<ProgramSystemTest::StalledPeer> {};

} // namespace

TEST_P(SwellfixStopTest, AStopEndsWithinItsBoundWithTheSensorOff) {
  WriteSettings();
  StartProgramAmidOrbOptions("gps:4hz,utcTime,llhPosition,nedVelocity");
  sensor = Resolve<Tarvo::ISensorWithEvents>("Swellfix");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  Call("SWFIX --start 3");
  ASSERT_TRUE(simulator.GPSStreaming()) << Log();
  const StopOutcome outcome = StopWithPeerStalled(GetParam());
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
  EXPECT_FALSE(simulator.GPSStreaming());
  // Switched on once and off by the stop, whose shutdown stops (and switches off) once more.
  const std::string power = ReadFile(dir + "/power");
  EXPECT_EQ(power.rfind("on\noff\n", 0), 0u) << power;
  EXPECT_EQ(power.find("on\n", 1), std::string::npos) << power;
}

INSTANTIATE_TEST_SUITE_P(Peers, SwellfixStopTest,
                         ::testing::ValuesIn(ProgramSystemTest::StalledPeers()),
                         ProgramSystemTest::StalledPeerName);

// The shortest period the computation takes (512 samples at 4 Hz need more than two minutes):
// three minutes at 4 Hz give 720 fixes, at least 684 are needed. The sensor's clock is set
// into the first minute of a three-minute group, so the period starts at once.
TEST_F(SwellfixServerTest, AThreeMinutePeriodAtTheSensorsRateIsComputed) {
  const std::time_t now = std::time(nullptr);
  simulator.SetUTCOffset(std::chrono::seconds(180 - now % 180 + 1));
  WriteSettings(3);
  StartProgramAmidOrbOptions("gps:4hz,utcTime,llhPosition,nedVelocity");
  sensor = Resolve<Tarvo::ISensorWithEvents>("Swellfix");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  Call("SWFIX --start 3");
  ASSERT_TRUE(recorder->WaitFor(
      [](const auto &events) { return HasEvent(events, "SwellfixTelem"); }, 300000))
      << Log();
  for (const auto &e : Named("SwellfixTelem")) {
    Tidings::SwellfixTelemEvent telemetry(*broker);
    telemetry.InitFromStructuredEvent(e);
    EXPECT_GE(telemetry.GetSamples(), 684) << Log();
    EXPECT_LE(telemetry.GetSamples(), 760);
    EXPECT_NE(telemetry.GetHs(), 9999.0) << ReadFile(dir + "/processed.txt");
  }
  Call("SWFIX --stop");
  EXPECT_EQ(ReadFile(dir + "/processed.txt").find("Swellfix not performed"), std::string::npos);
}
