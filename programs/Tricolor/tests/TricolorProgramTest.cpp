// The Tricolor program as the vehicle runs it: beside omniNames, the event
// manager stand-in and a registry, against the simulated fluorometer.
#include "TricolorProgram.h"
#include "TricolorProgramSettings.h"
#include "TricolorSimulator.h"

#include "Tidings/events/GPSSampleEvent.h"

#include "TarvoFramework/logging/StdOutLogger.h"

#include "TarvoTesting/HostedProgram.h"

#include <gtest/gtest.h>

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

  void Configure() {
    Tidings::SensorProgramSettings &server = settings.GetSensorProgramSettings();
    UseEventManager(server.GetEventTransceiverSettings(), {"GPSSample", "Shutdown"});
    server.SetRegistrarClientSettings(AtAddress(server.GetRegistrarClientSettings(), 255, 3));
    Tricolor::TricolorControllerSettings &controller = settings.GetControllerSettings();
    TarvoFramework::SerialPortSettings port;
    port.SetPortName(simulator.LinkPath().c_str());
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

} // namespace
