// The CTD program as the vehicle runs it: beside omniNames, the event manager
// stand-in and the Registrar, against the simulated instrument.
#include "CtdSimulator.h"
#include "CtdprobeProgramSettings.h"
#include "CtdprobeSampleEvent.h"

#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/events/SendCommandCompleteEvent.h"
#include "Tidings/events/TelemetrySettingsChangedEvent.h"

#include "TarvoTesting/ProgramSystemTest.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::Ctdprobe::CtdprobeProgramSettings;
using Brinewright::CtdSim::CtdSimulator;

namespace {

class CtdprobeProgramTest : public ProgramSystemTest {
protected:
  CtdprobeProgramTest() : ProgramSystemTest("Ctdprobe", std::chrono::seconds(60)) {
    simulator.SetOxygenSensor(false);
    simulator.SetSamplePeriod(CtdSimulator::Millis(500));
  }

  // Everything but the CTD program, and this process's ORB.
  void StartSystem() {
    StartEventManager();
    StartRegistrar();
    StartBroker();
    StartRecorder();
  }

  void StartCtdprobe() {
    CtdprobeProgramSettings settings;
    Tidings::SensorProgramSettings &server = settings.GetSensorProgramSettings();
    server.SetServerName("Ctdprobe");
    UseEventManager(server.GetEventTransceiverSettings(), {"GPSSample", "Shutdown"});
    Ctdprobe::CtdprobeControllerSettings controller = settings.GetControllerSettings();
    Ctdprobe::CtdprobeSensorSettings sensor = controller.GetSensorSettings();
    TarvoFramework::SerialPortSettings port = sensor.GetSerialPortSettings();
    port.SetPortName(simulator.LinkPath().c_str());
    sensor.SetSerialPortSettings(port);
    controller.SetSensorSettings(sensor);
    controller.SetFileSetSettings(FilesIn(controller.GetFileSetSettings(), dir));
    controller.SetPersistentXMLFileName("Ctdprobe-state.xml");
    settings.SetControllerSettings(controller);
    settings.Save(dir + "/Ctdprobe-config.xml");
    StartProgram();
    sensor_ = Resolve<Tarvo::ISensorWithEvents>("Ctdprobe");
    ASSERT_FALSE(CORBA::is_nil(sensor_.in())) << Log();
    ASSERT_TRUE(WaitUntil([&] { return Dump().rfind("1 items", 0) == 0; }, patience)) << Dump();
  }

  std::string Call(const std::string &text, const std::string &requester = "",
                   const std::string &transactionID = "") {
    return CallOn(sensor_, text, requester, transactionID);
  }

  CtdSimulator simulator{tmp.File("ttyCTD")};
  Tarvo::ISensorWithEvents_var sensor_;
};

TEST_F(CtdprobeProgramTest, MissingConfigExitsWithOne) {
  StartProgram();
  EXPECT_EQ(1, program->WaitExitCode(20000));
  EXPECT_NE(std::string::npos, Log().find("Caught ")) << Log();
}

TEST_F(CtdprobeProgramTest, PublishesSamplesAndAnnouncements) {
  StartSystem();
  StartCtdprobe();

  // The block size and period at start-up: one announcement per sample stream.
  ASSERT_TRUE(WaitUntil([&] { return Named("TelemetryChangedEvent").size() >= 2; }, patience))
      << Log();
  const auto announcements = Named("TelemetryChangedEvent");
  for (std::size_t i = 0; i < 2; ++i) {
    Tidings::TelemetrySettingsChangedEvent changed(*broker);
    changed.InitFromStructuredEvent(announcements[i]);
    EXPECT_EQ(8 + i, changed.GetFormatCode());
    EXPECT_EQ(8u, changed.GetMaxSamples());
    EXPECT_EQ(600, changed.GetMaxRetainTime());
  }

  // Refused at once, nothing queued.
  try {
    Call("CTD --start 0");
    ADD_FAILURE();
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ("command", e.parameterName.in());
    EXPECT_STREQ("Sample period (sec) cannot be set to 0: the valid range is 1..3600",
                 e.message.in());
  }
  try {
    Call("CTD --start x");
    ADD_FAILURE();
  } catch (const Tarvo::NotReady &e) {
    EXPECT_NE(std::string::npos,
              std::string(e.message.in())
                  .find("bad lexical cast: source type value could not be interpreted as target"));
  }

  // The position of the last GPS sample marks the samples.
  Tidings::GPSSampleEvent gps("GPSSample", Tidings::EventType("GPSSample", "Brinewright-Pelm"),
                              *broker);
  gps.SetGPS(47.5, -122.25, 9);
  Publish(gps);

  EXPECT_EQ("OK", Call("CTD --start 1 2 0 0"));
  ASSERT_TRUE(WaitUntil([&] { return Named("CtdprobeSample").size() >= 3; }, patience)) << Log();
  const auto samples = Named("CtdprobeSample");
  Ctdprobe::CtdprobeSampleEvent sample(*broker);
  sample.InitFromStructuredEvent(samples.back());
  double latitude = 0, longitude = 0;
  sample.GetGenerationLocation(latitude, longitude);
  EXPECT_NEAR(47.5, latitude, 1e-4);
  EXPECT_NEAR(-122.25, longitude, 1e-4);
  EXPECT_TRUE(sample.HasReading());
  EXPECT_FALSE(sample.GetO2Installed());

  // Asynchronous: the result follows as a command-complete event.
  EXPECT_THROW(Call("CTD --status", "shore", "tx-7"), Tarvo::WillCompleteAsynchronously);
  ASSERT_TRUE(WaitUntil([&] { return !Named("CommandComplete").empty(); }, patience));
  Tidings::SendCommandCompleteEvent completion(*broker);
  completion.InitFromStructuredEvent(Named("CommandComplete").front());
  EXPECT_EQ("tx-7", completion.TransactionID());
  EXPECT_TRUE(completion.Successful());

  // The instrument's identity went into the registration once.
  EXPECT_TRUE(WaitUntil([&] { return Dump().find("01906001") != std::string::npos; }, patience))
      << Dump();
  EXPECT_EQ(1u, LogCount("Updating JSON with serial number and software revision")) << Log();

  Publish(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(0, program->WaitExitCode(30000)) << Log();
  EXPECT_EQ(1u, LogCount("CtdprobeController exiting background polling thread")) << Log();
}

TEST_F(CtdprobeProgramTest, LosingTheEventManagerDoesNotEndTheProgram) {
  StartSystem();
  StartCtdprobe();
  EXPECT_EQ("OK", Call("CTD --start 1 1 0 0"));
  ASSERT_TRUE(WaitUntil([&] { return Named("CtdprobeSample").size() >= 2; }, patience)) << Log();
  eventManager.reset();
  const std::size_t published = LogCount("Publishing sample event");
  EXPECT_TRUE(
      WaitUntil([&] { return LogCount("Publishing sample event") > published + 3; }, patience))
      << Log();
  EXPECT_TRUE(program->Running());
  EXPECT_EQ(0u, LogCount("(B) Caught exception during sample polling loop")) << Log();
}

// Whichever peer stands still, the stop ends within the process monitor's kill time with
// status 0, samples arriving and published meanwhile.
class CtdprobeStopTest : public CtdprobeProgramTest,
                         public ::testing::WithParamInterface<ProgramSystemTest::StalledPeer> {};

TEST_P(CtdprobeStopTest, AStopEndsWithinItsBoundWhateverThePeersDo) {
  StartSystem();
  StartCtdprobe();
  const StopOutcome outcome = StopWithPeerStalled(GetParam());
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
}

INSTANTIATE_TEST_SUITE_P(Peers, CtdprobeStopTest,
                         ::testing::ValuesIn(ProgramSystemTest::StalledPeers()),
                         ProgramSystemTest::StalledPeerName);

} // namespace
