// The Chlorosense program as the vehicle runs it: beside omniNames, the event
// manager stand-in and a registry, against the simulated fluorometer.
#include "ChlorosenseCalibrationSettings.h"
#include "ChlorosenseHeaderEvent.h"
#include "ChlorosenseProgramSettings.h"
#include "ChlorosenseSampleEvent.h"
#include "ChlorosenseSimulator.h"

#include "TarvoFramework/BwtTarvoObjectBroker.h"

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RegistryFixture.h"
#include "TarvoTesting/Wait.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::Chlorosense::ChlorosenseProgramSettings;
using Brinewright::ChloroSim::ChlorosenseSimulator;

namespace {

const std::chrono::milliseconds patience(30000);
const unsigned registryBoardID = 7;

class ChlorosenseProgramTest : public NamingServiceTest {
protected:
  void SetUp() override {
    NamingServiceTest::SetUp();
    dir = tmp.File("chlorosense");
    std::filesystem::create_directories(dir);
  }

  void TearDown() override {
    recorder.reset();
    chlorosense.reset();
    registry.reset();
    eventManager.reset();
    broker.reset();
    // The next test in this process makes its own ORB for its own naming service.
    if (args)
      DestroyProcessOrb();
    NamingServiceTest::TearDown();
  }

  void StartSystem() {
    eventManager = std::make_unique<EventManagerProcess>(*naming, tmp.File("eventmanager"));
    registry = std::make_unique<RegistryProcess>(*naming, tmp.File("registry"), registryBoardID);
    args = std::make_unique<ArgV>(naming->OrbArgs());
    broker = std::make_unique<TarvoFramework::ObjectBroker>(false);
    int argc = args->argc();
    char **argv = args->argv();
    broker->Initialize(argc, argv);
    recorder = std::make_unique<EventRecorder>(broker->ORB().in(), "chlorosense-test");
  }

  void WriteSettings() {
    ChlorosenseProgramSettings settings;
    Tidings::SensorProgramSettings &server = settings.GetSensorProgramSettings();
    server.GetEventTransceiverSettings().eventServiceName = EventManagerProcess::Name();
    server.GetEventTransceiverSettings().eventServiceKind = EventManagerProcess::Kind();
    server.GetEventTransceiverSettings().SetEventNameFilter({"GPSSample", "Shutdown"});
    Tidings::RegistrarClientSettings registrar = server.GetRegistrarClientSettings();
    TarvoFramework::PayloadDescription description = registrar.GetPayloadDescription();
    description.SetBoardID(255);
    description.SetTaskID(3);
    registrar.SetPayloadDescription(description);
    server.SetRegistrarClientSettings(registrar);
    Chlorosense::ChlorosenseControllerSettings &controller = settings.GetControllerSettings();
    TarvoFramework::SerialPortSettings port;
    port.SetPortName(simulator.LinkPath().c_str());
    controller.SetSerialPortSettings(port);
    controller.SetRawFileName(dir + "/raw.csv");
    controller.SetCalibrationFileName(dir + "/calibration.xml");
    controller.SetExportFileName(dir + "/export.csv");
    controller.SetAutoStart(true);
    settings.SetHeaderEventSettings(
        Tidings::EventSettings("ChlorosenseHeader", "ChlorosenseHeaderEvent", "Brinewright-Pelm"));
    settings.SetSampleEventSettings(
        Tidings::EventSettings("ChlorosenseSample", "ChlorosenseSampleEvent", "Brinewright-Pelm"));
    settings.Save(dir + "/Chlorosense-config.xml", false);
    Chlorosense::ChlorosenseCalibrationSettings calibration;
    calibration.SetTemperature1(1e-6);
    calibration.SetTemperature2(2.5e-3);
    calibration.SetTemperature3(-5);
    calibration.SetFluoroSig2(12);
    calibration.Save(dir + "/calibration.xml", false);
  }

  void StartChlorosense() {
    chlorosense = std::make_unique<ChildProcess>(
        ServerCommand({BuiltProgram("Chlorosense")}, *naming),
        dir + "/Chlorosense.log", dir);
  }

  std::string Log() const {
    std::ifstream in(dir + "/Chlorosense.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  Tarvo::ISensorWithEvents_ptr ResolveSensor() {
    Tarvo::ISensorWithEvents_var object;
    WaitUntil(
        [&] {
          try {
            CORBA::Object_var found = ResolveName(broker->ORB().in(), "Chlorosense", "");
            object = Tarvo::ISensorWithEvents::_narrow(found.in());
            return !CORBA::is_nil(object.in());
          } catch (const CORBA::Exception &) {
            return false;
          }
        },
        patience);
    return object._retn();
  }

  std::string Call(const std::string &text) {
    CORBA::Any command;
    command <<= text.c_str();
    CORBA::Any_var result;
    sensor->SendCommand(command, "", "", result.out());
    std::vector<unsigned char> bytes;
    broker->AnyToCppVector(bytes, result.in());
    return std::string(bytes.begin(), bytes.end());
  }

  static std::vector<CosNotification::StructuredEvent>
  Named(const std::vector<CosNotification::StructuredEvent> &events, const std::string &name) {
    std::vector<CosNotification::StructuredEvent> found;
    for (const auto &e : events)
      if (name == e.header.fixed_header.event_name.in())
        found.push_back(e);
    return found;
  }

  std::string dir;
  ChlorosenseSimulator simulator{tmp.File("ttyFLUORO"), std::chrono::milliseconds(200)};
  std::unique_ptr<EventManagerProcess> eventManager;
  std::unique_ptr<RegistryProcess> registry;
  std::unique_ptr<ChildProcess> chlorosense;
  std::unique_ptr<ArgV> args;
  std::unique_ptr<TarvoFramework::ObjectBroker> broker;
  std::unique_ptr<EventRecorder> recorder;
  Tarvo::ISensorWithEvents_var sensor;
};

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
  ASSERT_NE(tagStart, std::string::npos);
  text.erase(tagStart, tagEnd + std::string("</tagEventSettings>").size() - tagStart);
  const std::size_t root = text.find("<rootlevel");
  const std::size_t version = text.find("version=\"2\"", root);
  ASSERT_LT(version, text.find('>', root));
  text.replace(version, 11, "version=\"1\"");
  tmp.Write("Chlorosense-config.xml", text);

  Chlorosense::ChlorosenseProgramSettings read;
  read.Load(tmp.File("Chlorosense-config.xml"), false);
  EXPECT_EQ(read.GetHeaderEventSettings().GetName(), "Header");
  EXPECT_EQ(read.GetControllerSettings().GetRawFileName(), "raw.csv");
  EXPECT_EQ(read.GetTagEventSettings().GetName(), "ChlorosenseTagReport");
  EXPECT_EQ(read.GetSensorProgramSettings().GetServerName(), "Chlorosense");
  EXPECT_EQ(read.GetSampleEventSettings().GetName(), "event-name");
}

TEST_F(ChlorosenseProgramTest, EventPropertiesAndDescriptions) {
  args = std::make_unique<ArgV>(naming->OrbArgs());
  broker = std::make_unique<TarvoFramework::ObjectBroker>(false);
  int argc = args->argc();
  char **argv = args->argv();
  broker->Initialize(argc, argv);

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

TEST_F(ChlorosenseProgramTest, MissingConfigExitsWithOne) {
  StartChlorosense();
  EXPECT_EQ(chlorosense->WaitExitCode(20000), 1);
  const std::string log = Log();
  EXPECT_EQ(log.rfind("Caught ", 0), 0u) << log;
}

TEST_F(ChlorosenseProgramTest, PublishesSamplesAndHeadersAndServesCommands) {
  StartSystem();
  WriteSettings();
  StartChlorosense();
  sensor = ResolveSensor();
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();

  // Auto-started: sample events with the configured address 255/3.
  ASSERT_TRUE(recorder->WaitFor(
      [&](const auto &events) { return Named(events, "ChlorosenseSample").size() >= 2; }, 30000))
      << Log();
  Tidings::ChlorosenseSampleEvent sample(*broker);
  sample.InitFromStructuredEvent(Named(recorder->Events(), "ChlorosenseSample").back());
  EXPECT_EQ(sample.GetGeneratorAddress(), 0xFF03);
  EXPECT_EQ(sample.GetChlorosenseSampleName(), "ChlorosenseSampleEvent");
  EXPECT_DOUBLE_EQ(sample.GetFluoroSig(), 567);
  EXPECT_DOUBLE_EQ(sample.GetDegreeC(), 1e-6 * 1234 * 1234 + 2.5e-3 * 1234 - 5);
  EXPECT_FALSE(sample.ContainsProperty(Tidings::ChlorosenseSampleEvent::FluoroRefParamTag));
  const std::string description = sample.Describe();
  EXPECT_NE(description.find(" FluoroRefParam=missing"), std::string::npos) << description;
  EXPECT_NE(description.find(" TemperatureParam={1e-06,0.0025,-5}"), std::string::npos)
      << description;

  // Once registered, a commanded header carries the registry's board ID.
  auto registeredHeader = [&](const std::vector<CosNotification::StructuredEvent> &events) {
    for (const auto &e : Named(events, "ChlorosenseHeader")) {
      Tidings::ChlorosenseHeaderEvent header(*broker);
      header.InitFromStructuredEvent(e);
      if (header.GetGeneratorAddress() == ((registryBoardID << 8) | 3))
        return true;
    }
    return false;
  };
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string result = Call("Chlorosense --header");
        EXPECT_NE(result.find("set 1"), std::string::npos) << result;
        return recorder->WaitFor(registeredHeader, 1000);
      },
      patience))
      << Log();

  try {
    Call("Chlorosense --version now");
    ADD_FAILURE();
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ(e.message.in(), "Too many arguments");
  }

  Tarvo::IEventReceiver_var events = Tarvo::IEventReceiver::_narrow(
      CORBA::Object_var(ResolveName(broker->ORB().in(), "EventManager", "")).in());
  events->push_structured_event(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(chlorosense->WaitExitCode(30000), 0) << Log();
}

} // namespace
