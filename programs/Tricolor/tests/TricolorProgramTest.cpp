// The Tricolor program as the vehicle runs it: beside omniNames, the event
// manager stand-in and a registry, against the simulated fluorometer.
#include "TricolorProgram.h"
#include "TricolorProgramSettings.h"
#include "TricolorSimulator.h"

#include "Tidings/events/GPSSampleEvent.h"

#include "TarvoFramework/logging/StdOutLogger.h"

#include "TarvoTesting/HostedProgram.h"

#include <gtest/gtest.h>
#include <memory>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::Tricolor::TricolorEvent;
using Brinewright::Tricolor::TricolorProgram;
using Brinewright::Tricolor::TricolorProgramSettings;
using Brinewright::TricolorSim::TricolorSimulator;

namespace {

const unsigned registryBoardID = 7;

TEST(TricolorProgramStartTest, AMissingConfigExitsWithOneAndTheWholeError) {
  TempDir tmp;
  ChildProcess tricolor({BuiltProgram("Tricolor")}, tmp.File("Tricolor.log"), tmp.Path());
  EXPECT_EQ(tricolor.WaitExitCode(20000), 1);
  const std::string log = ReadFile(tmp.File("Tricolor.log"));
  EXPECT_EQ(log.rfind("Tricolor compiled at ", 0), 0u) << log;
  const std::size_t caught = log.find("\nCaught ");
  ASSERT_NE(caught, std::string::npos) << log;
  EXPECT_NE(log.find("Tricolor-config.xml", caught), std::string::npos) << log;
}

// The program object in this process, its ORB serving the servant.
class TricolorProgramTest : public HostedProgramTest<TricolorProgram, TricolorProgramSettings> {
protected:
  TricolorProgramTest() : HostedProgramTest("Tricolor", registryBoardID) {}

  void Configure() { Configure(simulator.LinkPath()); }

  void Configure(const std::string &portName) {
    Tidings::SensorProgramSettings &server = settings.GetSensorProgramSettings();
    UseEventManager(server.GetEventTransceiverSettings(), {"GPSSample", "Shutdown"});
    server.SetRegistrarClientSettings(AtAddress(server.GetRegistrarClientSettings(), 255, 3));
    Tricolor::TricolorControllerSettings &controller = settings.GetControllerSettings();
    TarvoFramework::SerialPortSettings port;
    port.SetPortName(portName.c_str());
    controller.SetSerialPortSettings(port);
    controller.SetDefaultOutfile(tmp.File("raw.csv"));
    controller.SetDefaultExportFile(tmp.File("export.csv"));
  }

  void PublishPosition(double latitude, double longitude) {
    Tidings::GPSSampleEvent gps("GPSSample", Tidings::EventType("GPSSample", "Brinewright-Pelm"),
                                *broker);
    gps.SetTime(timeval{1481245200, 0});
    gps.SetGPS(latitude, longitude, 9);
    Publish(gps);
  }

  TricolorSimulator simulator{tmp.File("ttyTRICOLOR"), std::chrono::milliseconds(200)};
};

// The instrument's line is opened at the start: one that cannot be opened ends the start-up
// of the program run as a user runs it, and the log names it.
TEST_F(TricolorProgramTest, ALineThatCannotBeOpenedEndsTheStartUpNamingIt) {
  const std::string absent = tmp.File("ttyUSB7");
  Configure(absent);
  settings.Save(dir + "/Tricolor-config.xml", false);
  StartProgram();
  EXPECT_EQ(program->WaitExitCode(20000), 1);
  EXPECT_NE(Log().find("the line " + absent + " cannot be opened (No such file or directory)"),
            std::string::npos)
      << Log();
}

TEST_F(TricolorProgramTest, HeaderAndDataEventsCarryTheirNamesAddressAndPosition) {
  Configure();
  Start();
  const unsigned short address = (registryBoardID << 8) | 3;
  PublishPosition(47.5, -122.25);
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("valid GPS") == 1; }, patience));

  Hosted().GetController()->HandleSampleHeader("nsamples 0 period 1");
  ASSERT_TRUE(recorder->WaitFor(
      [&](const auto &events) { return !EventsNamed(events, "TricolorSampleHeader").empty(); },
      30000));
  TricolorEvent header(*broker);
  header.InitFromStructuredEvent(Named("TricolorSampleHeader").front());
  EXPECT_EQ(header.GetEventType().GetTypeName(), "TricolorEvent");
  EXPECT_EQ(header.GetHeader(), "nsamples 0 period 1");
  EXPECT_FALSE(header.HasCompressedData());
  EXPECT_EQ(header.GetGeneratorAddress(), address);
  double latitude = 0, longitude = 0;
  header.GetGenerationLocation(latitude, longitude);
  EXPECT_NEAR(latitude, 47.5, 1e-4);
  EXPECT_NEAR(longitude, -122.25, 1e-4);

  // Sampling: every sample frame becomes a data event.
  Hosted().GetController()->SetState(1);
  simulator.SetSampling(true);
  ASSERT_TRUE(recorder->WaitFor(
      [&](const auto &events) { return EventsNamed(events, "TricolorSampleData").size() >= 2; },
      30000));
  TricolorEvent data(*broker);
  data.InitFromStructuredEvent(Named("TricolorSampleData").back());
  EXPECT_EQ(data.GetEventType().GetTypeName(), "TricolorEvent");
  EXPECT_EQ(data.GetGeneratorAddress(), address);
  EXPECT_EQ(data.GetHeader(), "nsamples 0 period 1");
  EXPECT_DOUBLE_EQ(data.GetDataC1(), 4936);
  EXPECT_DOUBLE_EQ(data.GetDataC2(), 493.6);
  EXPECT_DOUBLE_EQ(data.GetDataC3(), 49.36);
  EXPECT_DOUBLE_EQ(data.GetPressure(), 291);
  EXPECT_DOUBLE_EQ(data.GetTemperature(), 10.03);
  EXPECT_EQ(*data.GetCompressedData(), TricolorEvent::Pack(4936, 493.6, 49.36, 291, 10.03));
  data.GetGenerationLocation(latitude, longitude);
  EXPECT_NEAR(latitude, 47.5, 1e-4);
  EXPECT_NEAR(longitude, -122.25, 1e-4);
}

// The line hangs up while the instrument samples and the instrument comes back at the same path
// from a power cycle, idle: while the line is away the status says that no data arrives and
// why; once it is back the program starts the instrument again and its data flows again.
TEST_F(TricolorProgramTest, APowerCycledInstrumentBehindAReturnedLineSamplesAgain) {
  const std::string path = tmp.File("ttyUSB0");
  auto usb = std::make_unique<TricolorSimulator>(path, std::chrono::milliseconds(200));
  Configure(path);
  Start();
  Tarvo::ISensorWithEvents_var sensor = Resolve<Tarvo::ISensorWithEvents>("Tricolor");
  ASSERT_FALSE(CORBA::is_nil(sensor.in()));
  CallOn(sensor, "Tricolor --start");
  ASSERT_TRUE(usb->IsSampling()) << logger.Dump();
  EXPECT_NE(CallOn(sensor, "Tricolor --status").find("Tricolor RUNNING"), std::string::npos);
  ASSERT_TRUE(WaitUntil([&] { return Named("TricolorSampleData").size() >= 2; }, patience));

  usb.reset();
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("reopening it until the device is back") == 1; },
                        patience))
      << logger.Dump();
  const std::string away = CallOn(sensor, "Tricolor --status");
  EXPECT_EQ(away.find("Tricolor RUNNING"), std::string::npos) << away;
  EXPECT_NE(away.find("Tricolor NO DATA: the line " + path + " has hung up"), std::string::npos)
      << away;

  usb = std::make_unique<TricolorSimulator>(path, std::chrono::milliseconds(200));
  ASSERT_FALSE(usb->IsSampling());
  const std::size_t before = Named("TricolorSampleData").size();
  EXPECT_TRUE(WaitUntil([&] { return usb->IsSampling(); }, patience)) << logger.Dump();
  EXPECT_TRUE(WaitUntil([&] { return Named("TricolorSampleData").size() >= before + 2; }, patience))
      << logger.Dump();
  EXPECT_NE(CallOn(sensor, "Tricolor --status").find("Tricolor RUNNING"), std::string::npos);
}

// Whichever peer stands still, the stop of the program run as a user runs it ends within the
// process monitor's kill time with status 0, the instrument sampling and its data published
// meanwhile.
class TricolorStopTest : public TricolorProgramTest,
                         public ::testing::WithParamInterface<ProgramSystemTest::StalledPeer> {};

TEST_P(TricolorStopTest, AStopEndsWithinItsBoundWhateverThePeersDo) {
  Configure();
  settings.Save(dir + "/Tricolor-config.xml", false);
  StartProgram();
  Tarvo::ISensorWithEvents_var sensor = Resolve<Tarvo::ISensorWithEvents>("Tricolor");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  CallOn(sensor, "Tricolor --start");
  ASSERT_TRUE(WaitUntil([&] { return !Named("TricolorSampleData").empty(); }, patience)) << Log();
  const StopOutcome outcome = StopWithPeerStalled(GetParam());
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
}

INSTANTIATE_TEST_SUITE_P(Peers, TricolorStopTest,
                         ::testing::ValuesIn(ProgramSystemTest::StalledPeers()),
                         ProgramSystemTest::StalledPeerName);

} // namespace
