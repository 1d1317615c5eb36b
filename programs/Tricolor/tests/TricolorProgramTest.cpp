// The Tricolor program as the vehicle runs it: beside omniNames, the event
// manager stand-in and a registry, against the simulated fluorometer.
#include "TricolorProgram.h"
#include "TricolorProgramSettings.h"
#include "TricolorSimulator.h"

#include "Tidings/GPSSampleEvent.h"
#include "Tidings/RegistrarClient.h"

#include "TarvoFramework/BwtTarvoObjectBroker.h"
#include "TarvoFramework/StdOutLogger.h"

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/RegistryFixture.h"
#include "TarvoTesting/Wait.h"

#include <boost/make_shared.hpp>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::Tricolor::TricolorEvent;
using Brinewright::Tricolor::TricolorProgram;
using Brinewright::Tricolor::TricolorProgramSettings;
using Brinewright::TricolorSim::TricolorSimulator;

namespace {

const std::chrono::milliseconds patience(30000);
const unsigned registryBoardID = 7;

typedef POA_Brinewright::Tarvo::ISensorWithEvents_tie<TricolorProgram> Servant;

std::vector<CosNotification::StructuredEvent>
Named(const std::vector<CosNotification::StructuredEvent> &events, const std::string &name) {
  std::vector<CosNotification::StructuredEvent> found;
  for (const auto &e : events)
    if (name == e.header.fixed_header.event_name.in())
      found.push_back(e);
  return found;
}

TEST(TricolorProgramStartTest, AMissingConfigExitsWithOneAndTheWholeError) {
  TempDir tmp;
  ChildProcess tricolor({BuiltProgram("Tricolor")}, tmp.File("Tricolor.log"),
                        tmp.Path());
  EXPECT_EQ(tricolor.WaitExitCode(20000), 1);
  const std::string log = ReadFile(tmp.File("Tricolor.log"));
  EXPECT_EQ(log.rfind("Tricolor compiled at ", 0), 0u) << log;
  const std::size_t caught = log.find("\nCaught ");
  ASSERT_NE(caught, std::string::npos) << log;
  EXPECT_NE(log.find("Tricolor-config.xml", caught), std::string::npos) << log;
}

// The program object in this process, its ORB serving the servant.
class TricolorProgramTest : public NamingServiceTest {
protected:
  void SetUp() override {
    NamingServiceTest::SetUp();
    eventManager = std::make_unique<EventManagerProcess>(*naming, tmp.File("eventmanager"));
    registry = std::make_unique<RegistryProcess>(*naming, tmp.File("registry"), registryBoardID);
    args = std::make_unique<ArgV>(naming->ServerOrbArgs());
    int argc = args->argc();
    char **argv = args->argv();
    broker.Initialize(argc, argv);
    auto poa = broker.GetRootInstance<PortableServer::POA_var, PortableServer::POA>("RootPOA");
    PortableServer::POAManager_var manager = poa->the_POAManager();
    manager->activate();
    recorder = std::make_unique<EventRecorder>(broker.ORB().in(), "tricolor-test");
  }

  void TearDown() override {
    if (program)
      program->Shutdown();
    if (servant)
      broker.DeactivateInstance(servant.get());
    program.reset();
    recorder.reset();
    registry.reset();
    eventManager.reset();
    broker.Shutdown(true);
    DestroyProcessOrb();
    if (HasFailure())
      std::cerr << logger.Dump();
    NamingServiceTest::TearDown();
  }

  void Configure() {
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
    Tricolor::TricolorControllerSettings &controller = settings.GetControllerSettings();
    TarvoFramework::SerialPortSettings port;
    port.SetPortName(simulator.LinkPath().c_str());
    controller.SetSerialPortSettings(port);
    controller.SetDefaultOutfile(tmp.File("raw.csv"));
    controller.SetDefaultExportFile(tmp.File("export.csv"));
  }

  void Start() {
    program = std::make_unique<TricolorProgram>(broker, settings, logger);
    servant = std::make_unique<Servant>(*program);
    CORBA::Object_var self = broker.AdvertizeInstance(servant.get(), "Tricolor", "");
    registrar = boost::make_shared<Tidings::RegistrarClient>(
        settings.GetSensorProgramSettings().GetRegistrarClientSettings(), broker, *program);
    program->Initialize(self.in(), registrar);
    registrar->Register(self.in(), true);
  }

  void PublishPosition(double latitude, double longitude) {
    Tidings::GPSSampleEvent gps("GPSSample", Tidings::EventType("GPSSample", "Brinewright-Pelm"),
                                broker);
    gps.SetTime(timeval{1481245200, 0});
    gps.SetGPS(latitude, longitude, 9);
    Tarvo::IEventReceiver_var events = Tarvo::IEventReceiver::_narrow(
        CORBA::Object_var(ResolveName(broker.ORB().in(), "EventManager", "")).in());
    CosNotification::StructuredEvent_var structured = gps.CreateStructuredEvent();
    events->push_structured_event(structured.in());
  }

  TricolorSimulator simulator{tmp.File("ttyTRICOLOR"), std::chrono::milliseconds(200)};
  std::unique_ptr<EventManagerProcess> eventManager;
  std::unique_ptr<RegistryProcess> registry;
  std::unique_ptr<ArgV> args;
  TarvoFramework::ObjectBroker broker{true};
  std::unique_ptr<EventRecorder> recorder;
  RecordingLogger logger;
  TricolorProgramSettings settings;
  std::unique_ptr<TricolorProgram> program;
  std::unique_ptr<Servant> servant;
  boost::shared_ptr<Tidings::RegistrarClient> registrar;
};

TEST_F(TricolorProgramTest, HeaderAndDataEventsCarryTheirNamesAddressAndPosition) {
  Configure();
  Start();
  const unsigned short address = (registryBoardID << 8) | 3;
  PublishPosition(47.5, -122.25);
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("valid GPS") == 1; }, patience));

  program->GetController()->HandleSampleHeader("nsamples 0 period 1");
  ASSERT_TRUE(recorder->WaitFor(
      [&](const auto &events) { return !Named(events, "TricolorSampleHeader").empty(); }, 30000));
  TricolorEvent header(broker);
  header.InitFromStructuredEvent(Named(recorder->Events(), "TricolorSampleHeader").front());
  EXPECT_EQ(header.GetEventType().GetTypeName(), "TricolorEvent");
  EXPECT_EQ(header.GetHeader(), "nsamples 0 period 1");
  EXPECT_FALSE(header.HasCompressedData());
  EXPECT_EQ(header.GetGeneratorAddress(), address);
  double latitude = 0, longitude = 0;
  header.GetGenerationLocation(latitude, longitude);
  EXPECT_NEAR(latitude, 47.5, 1e-4);
  EXPECT_NEAR(longitude, -122.25, 1e-4);

  // Sampling: every sample frame becomes a data event.
  program->GetController()->SetState(1);
  simulator.SetSampling(true);
  ASSERT_TRUE(recorder->WaitFor(
      [&](const auto &events) { return Named(events, "TricolorSampleData").size() >= 2; }, 30000));
  TricolorEvent data(broker);
  data.InitFromStructuredEvent(Named(recorder->Events(), "TricolorSampleData").back());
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
