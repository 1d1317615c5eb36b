// The Chlorosense program as the vehicle runs it: beside omniNames, the event
// manager stand-in and a registry, against the simulated fluorometer.
#include "ChlorosenseCalibrationSettings.h"
#include "ChlorosenseHeaderEvent.h"
#include "ChlorosenseProgramSettings.h"
#include "ChlorosenseSampleEvent.h"
#include "ChlorosenseSimulator.h"

#include "TarvoTesting/ProgramSystemTest.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::Chlorosense::ChlorosenseProgramSettings;
using Brinewright::ChloroSim::ChlorosenseSimulator;

namespace {

const unsigned registryBoardID = 7;

class ChlorosenseProgramTest : public ProgramSystemTest {
protected:
  ChlorosenseProgramTest() : ProgramSystemTest("Chlorosense") {}

  void WriteSettings() { WriteSettings(simulator.LinkPath()); }

  // Writes the two files the program needs, its configuration and the calibration that the
  // configuration names. Call it before StartProgram: a program started without a configuration
  // exits with 1, as MissingConfigExitsWithOne expects.
  void WriteSettings(const std::string &portName) {
    ChlorosenseProgramSettings settings;
    Tidings::SensorProgramSettings &server = settings.GetSensorProgramSettings();
    UseEventManager(server.GetEventTransceiverSettings(), {"GPSSample", "Shutdown"});
    // 255 and 3 pack into the generator address as (255 << 8) | 3 = 0xFF03, the value the sample
    // check expects.
    server.SetRegistrarClientSettings(AtAddress(server.GetRegistrarClientSettings(), 255, 3));
    Chlorosense::ChlorosenseControllerSettings &controller = settings.GetControllerSettings();
    TarvoFramework::SerialPortSettings port;
    port.SetPortName(portName.c_str());
    controller.SetSerialPortSettings(port);
    controller.SetRawFileName(dir + "/raw.csv");
    controller.SetCalibrationFileName(dir + "/calibration.xml");
    controller.SetExportFileName(dir + "/export.csv");
    // Sampling begins without a start command, so the tests below can wait for samples straight
    // after the sensor resolves.
    controller.SetAutoStart(true);
    settings.SetHeaderEventSettings(
        Tidings::EventSettings("ChlorosenseHeader", "ChlorosenseHeaderEvent", "Brinewright-Pelm"));
    settings.SetSampleEventSettings(
        Tidings::EventSettings("ChlorosenseSample", "ChlorosenseSampleEvent", "Brinewright-Pelm"));
    settings.Save(dir + "/Chlorosense-config.xml", false);
    Chlorosense::ChlorosenseCalibrationSettings calibration;
    // These four values are the ones IsReady tests for. The reference coefficients stay unset, and
    // the publishing test expects them to be missing from the sample event.
    calibration.SetTemperature1(1e-6);
    calibration.SetTemperature2(2.5e-3);
    calibration.SetTemperature3(-5);
    calibration.SetFluoroSig2(12);
    calibration.Save(dir + "/calibration.xml", false);
  }

  std::string Call(const std::string &text) { return CallOn(sensor, text); }

  // tmp belongs to the base class and is built before this member, so its path can be used here.
  // The simulator exists for each test of the fixture, also where the settings name another port.
  ChlorosenseSimulator simulator{tmp.File("ttyFLUORO"), std::chrono::milliseconds(200)};
  Tarvo::ISensorWithEvents_var sensor;
};

// Writes a current file, cuts it back by hand to the older form and loads that, so the expected
// values show which settings survive and which fall back to their defaults.
TEST(ChlorosenseProgramSettingsTest, VersionOneLoads) {
  TempDir tmp;
  Chlorosense::ChlorosenseProgramSettings written;
  written.SetHeaderEventSettings(Tidings::EventSettings("Header", "HeaderType", "Domain"));
  written.GetControllerSettings().SetRawFileName("raw.csv");
  written.SetTagEventSettings(Tidings::EventSettings("Changed", "StringEvent", "Domain"));
  written.Save(tmp.File("Chlorosense-config.xml"), false);
  std::string text = ReadFile(tmp.File("Chlorosense-config.xml"));
  // The older form: no tag event, and class version 1.
  const std::size_t tagStart = text.find("<tagEventSettings");
  const std::size_t tagEnd = text.find("</tagEventSettings>");
  // erase throws std::out_of_range for a start of npos, so the test stops here if the element was
  // not written.
  ASSERT_NE(tagStart, std::string::npos);
  // The closing tag's own 19 characters are added, so that the whole element goes and no stray end
  // tag is left to spoil the XML.
  text.erase(tagStart, tagEnd + std::string("</tagEventSettings>").size() - tagStart);
  const std::size_t root = text.find("<rootlevel");
  const std::size_t version = text.find("version=\"2\"", root);
  // The match has to lie inside the root's opening tag; a later one would be the version of a
  // nested class. A missing match is npos, the largest value, and fails here too.
  ASSERT_LT(version, text.find('>', root));
  text.replace(version, 11, "version=\"1\"");
  tmp.Write("Chlorosense-config.xml", text);

  Chlorosense::ChlorosenseProgramSettings read;
  read.Load(tmp.File("Chlorosense-config.xml"), false);
  EXPECT_EQ(read.GetHeaderEventSettings().GetName(), "Header");
  EXPECT_EQ(read.GetControllerSettings().GetRawFileName(), "raw.csv");
  EXPECT_EQ(read.GetTagEventSettings().GetName(), "ChlorosenseTagReport");
  EXPECT_EQ(read.GetSensorProgramSettings().GetServerName(), "Chlorosense");
  // Nothing set the sample event, so this is the default name carried through the file.
  EXPECT_EQ(read.GetSampleEventSettings().GetName(), "event-name");
}

// Sends a header through a structured event and reads it back on a second object, to check that a
// property set to an empty list stays distinct from one that was not set at all.
TEST_F(ChlorosenseProgramTest, EventPropertiesAndDescriptions) {
  StartBroker();

  Tidings::ChlorosenseHeaderEvent header(
      Tidings::EventSettings("ChlorosenseHeader", "ChlorosenseHeaderEvent", "Brinewright-Pelm"),
      *broker);
  header.SetChlorosenseHeaderName("ChlorosenseHeaderEvent");
  header.SetTemperatureParam({});
  header.SetFluoroRefParam({1, 0.0025, -7});
  header.SetSerial("155-0042");
  CosNotification::StructuredEvent_var structured = header.CreateStructuredEvent();
  Tidings::ChlorosenseHeaderEvent received(*broker);
  received.InitFromStructuredEvent(structured.in());
  EXPECT_TRUE(received.ContainsProperty("ChlorosenseHeaderEvent_TemperatureParam"));
  EXPECT_TRUE(received.GetTemperatureParam()->empty());
  EXPECT_EQ(*received.GetFluoroRefParam(), (std::vector<double>{1, 0.0025, -7}));
  const std::string text = received.Describe();
  EXPECT_NE(text.find(" ChlorosenseHeaderName='ChlorosenseHeaderEvent'"), std::string::npos);
  EXPECT_NE(text.find(" Version=missing Serial=155-0042 TemperatureParam=}"
                      " FluoroRefParam={1,0.0025,-7} FluoroSigParam=missing"),
            std::string::npos)
      << text;
  // Version was not set: Describe can show it as missing, but the getter throws instead of
  // inventing a value.
  EXPECT_THROW(received.GetVersion(), std::exception);

  Tidings::ChlorosenseSampleEvent sample(*broker);
  sample.SetFluoroSig(567.123456);
  sample.SetConcentration(2.8015352237);
  const std::string sampleText = sample.Describe();
  EXPECT_NE(sampleText.find(" FluoroSig=567.12 FluoroRef=missing"), std::string::npos)
      << sampleText;
  EXPECT_NE(sampleText.find(" Concentration=2.801535224"), std::string::npos) << sampleText;
  auto copy = sample.Duplicate();
  EXPECT_EQ(copy->Describe(), sampleText);
}

// The instrument's line is opened at the start: one that cannot be opened ends the start-up,
// and the log names it.
TEST_F(ChlorosenseProgramTest, ALineThatCannotBeOpenedEndsTheStartUpNamingIt) {
  StartPeers();
  // Nothing creates this path in the temporary directory, hence the system's "No such file or
  // directory" in the expected log text.
  const std::string absent = tmp.File("ttyUSB7");
  WriteSettings(absent);
  StartProgram();
  EXPECT_EQ(program->WaitExitCode(20000), 1);
  EXPECT_NE(Log().find("the line " + absent + " cannot be opened (No such file or directory)"),
            std::string::npos)
      << Log();
}

TEST_F(ChlorosenseProgramTest, MissingConfigExitsWithOne) {
  StartProgram();
  EXPECT_EQ(program->WaitExitCode(20000), 1);
  const std::string log = Log();
  // rfind with position 0 can match only at the very start, so this means that the log begins with
  // the text.
  EXPECT_EQ(log.rfind("Caught ", 0), 0u) << log;
}

TEST_F(ChlorosenseProgramTest, PublishesSamplesAndHeadersAndServesCommands) {
  StartPeers(registryBoardID);
  WriteSettings();
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Chlorosense");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();

  // Auto-started: sample events with the configured address 255/3.
  ASSERT_TRUE(recorder->WaitFor(
      [&](const auto &events) { return EventsNamed(events, "ChlorosenseSample").size() >= 2; },
      30000))
      << Log();
  Tidings::ChlorosenseSampleEvent sample(*broker);
  sample.InitFromStructuredEvent(Named("ChlorosenseSample").back());
  EXPECT_EQ(sample.GetGeneratorAddress(), 0xFF03);
  EXPECT_EQ(sample.GetChlorosenseSampleName(), "ChlorosenseSampleEvent");
  EXPECT_DOUBLE_EQ(sample.GetFluoroSig(), 567);
  // With the simulator's raw temperature of 1234 the polynomial gives 1.522756 + 3.085 - 5 =
  // -0.392244.
  EXPECT_DOUBLE_EQ(sample.GetDegreeC(), 1e-6 * 1234 * 1234 + 2.5e-3 * 1234 - 5);
  EXPECT_FALSE(sample.ContainsProperty(Tidings::ChlorosenseSampleEvent::FluoroRefParamTag));
  const std::string description = sample.Describe();
  EXPECT_NE(description.find(" FluoroRefParam=missing"), std::string::npos) << description;
  EXPECT_NE(description.find(" TemperatureParam={1e-06,0.0025,-5}"), std::string::npos)
      << description;

  // Once registered, a commanded header carries the registry's board ID.
  auto registeredHeader = [&](const std::vector<CosNotification::StructuredEvent> &events) {
    for (const auto &e : EventsNamed(events, "ChlorosenseHeader")) {
      Tidings::ChlorosenseHeaderEvent header(*broker);
      header.InitFromStructuredEvent(e);
      if (header.GetGeneratorAddress() == ((registryBoardID << 8) | 3))
        return true;
    }
    return false;
  };
  // Registration finishes at some moment after the start, so one command may come too early. Each
  // round asks for a new header and waits a while for one with the address 0x0703.
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string result = Call("Chlorosense --header");
        EXPECT_NE(result.find("<set number=\"1\""), std::string::npos) << result;
        return recorder->WaitFor(registeredHeader, 1000);
      },
      patience))
      << Log();

  try {
    // The extra argument has to come back as a BadParameter across the CORBA call; a call that
    // returns normally reaches ADD_FAILURE.
    Call("Chlorosense --version now");
    ADD_FAILURE();
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ(e.message.in(), "Too many arguments");
  }

  Publish(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(program->WaitExitCode(30000), 0) << Log();
}

// Whichever peer stands still, the stop ends within the process monitor's kill time with
// status 0, samples arriving and published meanwhile.
class ChlorosenseStopTest : public ChlorosenseProgramTest,
                            public ::testing::WithParamInterface<ProgramSystemTest::StalledPeer> {};

// Runs once per stalled peer. Waiting for a first sample makes sure that the stop meets a program
// that is already acquiring and publishing.
TEST_P(ChlorosenseStopTest, AStopEndsWithinItsBoundWhateverThePeersDo) {
  StartPeers(registryBoardID);
  WriteSettings();
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Chlorosense");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  ASSERT_TRUE(WaitUntil([&] { return !Named("ChlorosenseSample").empty(); }, patience)) << Log();
  const StopOutcome outcome = StopWithPeerStalled(GetParam());
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
}

INSTANTIATE_TEST_SUITE_P(Peers, ChlorosenseStopTest,
                         ::testing::ValuesIn(ProgramSystemTest::StalledPeers()),
                         ProgramSystemTest::StalledPeerName);

// The line hangs up while the instrument acquires and the instrument comes back at the same
// path from a power cycle, idle: once the line is back the program starts it again and its
// samples are published again.
TEST_F(ChlorosenseProgramTest, APowerCycledInstrumentBehindAReturnedLineSamplesAgain) {
  StartPeers(registryBoardID);
  const std::string path = tmp.File("ttyUSB0");
  auto usb = std::make_unique<ChlorosenseSimulator>(path, std::chrono::milliseconds(200));
  WriteSettings(path);
  StartProgram();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Chlorosense");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  ASSERT_TRUE(WaitUntil([&] { return Named("ChlorosenseSample").size() >= 2; }, patience)) << Log();

  usb.reset();
  // Wait until the program has noticed the loss before the device returns; otherwise the new
  // simulator could appear before the line was found to be gone.
  ASSERT_TRUE(LogShows("reopening it until the device is back")) << Log();
  usb = std::make_unique<ChlorosenseSimulator>(path, std::chrono::milliseconds(200));
  // The new simulator starts idle, so when it reports logging later, a command from the program
  // must have started it.
  ASSERT_FALSE(usb->IsLogging());
  // Counted after the hang-up, so that samples of the first simulator do not satisfy the wait for
  // two more.
  const std::size_t before = Named("ChlorosenseSample").size();
  EXPECT_TRUE(WaitUntil([&] { return usb->IsLogging(); }, patience)) << Log();
  EXPECT_TRUE(WaitUntil([&] { return Named("ChlorosenseSample").size() >= before + 2; }, patience))
      << Log();
}

} // namespace
