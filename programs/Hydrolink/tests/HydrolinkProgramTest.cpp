// The Hydrolink program as the vehicle runs it: beside omniNames, the event manager stand-in
// and a registry, against the AT modem simulator switched by recording power verbs.
#include "HydrolinkProgram.h"
#include "AtModemSimulator.h"
#include "HydrolinkProgramSettings.h"

#include "TarvoFramework/BwtTarvoObjectBroker.h"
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
using Brinewright::AtModemSim::AtModemSimulator;
using Brinewright::Hydrolink::HydrolinkProgramSettings;

namespace {

const std::chrono::milliseconds patience(30000);
const unsigned registryBoardID = 7;

TEST(HydrolinkProgramStartTest, AMissingConfigExitsWithOneAndTheWholeError) {
  TempDir tmp;
  ChildProcess hydrolink({BuiltProgram("Hydrolink")}, tmp.File("Hydrolink.log"),
                         tmp.Path());
  EXPECT_EQ(hydrolink.WaitExitCode(20000), 1);
  const std::string log = ReadFile(tmp.File("Hydrolink.log"));
  const std::size_t caught = log.find("Caught ");
  ASSERT_NE(caught, std::string::npos) << log;
  EXPECT_NE(log.find("Hydrolink-config.xml", caught), std::string::npos) << log;
}

class HydrolinkProgramTest : public NamingServiceTest {
protected:
  void SetUp() override {
    NamingServiceTest::SetUp();
    dir = tmp.File("hydrolink");
    std::filesystem::create_directories(dir);
    modem = std::make_unique<AtModemSimulator>(dir + "/ttyMODEM", false);
    modem->WatchPowerFile(dir + "/power");
    modem->SetGuardTime(AtModemSimulator::Millis(100));
  }

  void TearDown() override {
    hydrolink.reset();
    registry.reset();
    eventManager.reset();
    broker.reset();
    if (args)
      DestroyProcessOrb();
    modem.reset();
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
  }

  void WriteSettings() {
    Configure();
    settings.Save(dir + "/Hydrolink-config.xml");
  }

  void Configure() {
    settings.GetEventTransceiverSettings().eventServiceName = EventManagerProcess::Name();
    settings.GetEventTransceiverSettings().eventServiceKind = EventManagerProcess::Kind();
    settings.GetEventTransceiverSettings().SetEventNameFilter({"Shutdown"});
    Tidings::RegistrarClientSettings registrar = settings.GetRegistrarClientSettings();
    TarvoFramework::PayloadDescription description = registrar.GetPayloadDescription();
    description.SetBoardID(255);
    description.SetTaskID(4);
    registrar.SetPayloadDescription(description);
    settings.SetRegistrarClientSettings(registrar);
    TarvoFramework::SerialPortSettings port;
    port.SetPortName((dir + "/ttyMODEM").c_str());
    settings.SetSerialPortSettings(port);
    Hydrolink::HydrolinkControllerSettings controller;
    controller.SetPowerOnVerb("cd " + dir + "; echo 1 > power; echo on >> verbs");
    controller.SetPowerOffVerb("cd " + dir + "; echo 0 > power; echo off >> verbs");
    controller.SetSymLinkName(dir + "/thelink");
    controller.SetPowerOffTimeoutMS(50);
    settings.SetControllerSettings(controller);
  }

  void StartHydrolink() {
    hydrolink = std::make_unique<ChildProcess>(
        ServerCommand({BuiltProgram("Hydrolink")}, *naming),
        dir + "/Hydrolink.log", dir);
    WaitUntil(
        [&] {
          try {
            CORBA::Object_var found = ResolveName(broker->ORB().in(), "Hydrolink", "");
            device = Tarvo::ICommandablePayloadDeviceWithEvents::_narrow(found.in());
            return !CORBA::is_nil(device.in());
          } catch (const CORBA::Exception &) {
            return false;
          }
        },
        patience);
  }

  std::string Log() const { return ReadFile(dir + "/Hydrolink.log"); }

  std::string Call(const CORBA::Any &command) {
    CORBA::Any_var result;
    device->SendCommand(command, "", "", result.out());
    std::vector<unsigned char> bytes;
    broker->AnyToCppVector(bytes, result.in());
    return std::string(bytes.begin(), bytes.end());
  }
  std::string Call(const std::string &text) {
    CORBA::Any command;
    command <<= text.c_str();
    return Call(command);
  }

  HydrolinkProgramSettings settings;
  std::string dir;
  std::unique_ptr<AtModemSimulator> modem;
  std::unique_ptr<EventManagerProcess> eventManager;
  std::unique_ptr<RegistryProcess> registry;
  std::unique_ptr<ArgV> args;
  std::unique_ptr<TarvoFramework::ObjectBroker> broker;
  std::unique_ptr<ChildProcess> hydrolink;
  Tarvo::ICommandablePayloadDeviceWithEvents_var device;
};

TEST_F(HydrolinkProgramTest, CommandsReachTheModemAndTheShutdownEventSwitchesItOff) {
  StartSystem();
  WriteSettings();
  StartHydrolink();
  ASSERT_FALSE(CORBA::is_nil(device.in())) << Log();
  EXPECT_EQ(Call("BAM ON"), "OK") << Log();
  EXPECT_EQ(Call("BAM CMD ATI"), "AT modem simulator 1.0\nOK");
  EXPECT_EQ(Call("BAM SETPRIV"), "0");
  EXPECT_EQ(device->enableState(), Tarvo::EPES_ENABLED);
  try {
    CORBA::Any number;
    number <<= CORBA::Long(5);
    Call(number);
    ADD_FAILURE() << "a number was taken as a command";
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ(e.parameterName.in(), "command");
    EXPECT_STREQ(e.message.in(), "Incoming command type is not a string");
  }
  try {
    Call("XYZ");
    ADD_FAILURE();
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ(e.message.in(), "Unrecognized command: XYZ");
  }
  Tarvo::IEventReceiver_var events = Tarvo::IEventReceiver::_narrow(
      CORBA::Object_var(ResolveName(broker->ORB().in(), "EventManager", "")).in());
  events->push_structured_event(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(hydrolink->WaitExitCode(30000), 0) << Log();
  const std::string verbs = ReadFile(dir + "/verbs");
  EXPECT_EQ(verbs.substr(verbs.size() - 4), "off\n") << verbs;
  EXPECT_TRUE(WaitUntil([&] { return !modem->IsPowered(); }));
}

// The program object in this process, so that a test can run its every-minute work.
TEST_F(HydrolinkProgramTest, RangingTelemetryIsStampedWithBoardAndTaskEvenWhenTheReadingFails) {
  eventManager = std::make_unique<EventManagerProcess>(*naming, tmp.File("eventmanager"));
  registry = std::make_unique<RegistryProcess>(*naming, tmp.File("registry"), registryBoardID);
  args = std::make_unique<ArgV>(naming->ServerOrbArgs());
  broker = std::make_unique<TarvoFramework::ObjectBroker>(true);
  int argc = args->argc();
  char **argv = args->argv();
  broker->Initialize(argc, argv);
  auto poa = broker->GetRootInstance<PortableServer::POA_var, PortableServer::POA>("RootPOA");
  PortableServer::POAManager_var manager = poa->the_POAManager();
  manager->activate();
  EventRecorder recorder(broker->ORB().in(), "hydrolink-test");
  Configure();
  Hydrolink::HydrolinkControllerSettings controller = settings.GetControllerSettings();
  controller.SetCommandTimeoutMS(1000);
  controller.SetIntervalTimeoutMS(200);
  controller.SetPlusTimeGapMS(300);
  settings.SetControllerSettings(controller);
  modem->SetAnswer("ATR7", "Range: 12.5 m\r\nOK\r\n>");
  RecordingLogger logger;
  {
    Hydrolink::HydrolinkProgram program(*broker, settings, logger);
    POA_Brinewright::Tarvo::ICommandablePayloadDeviceWithEvents_tie<Hydrolink::HydrolinkProgram>
        servant(program);
    CORBA::Object_var self = broker->AdvertizeInstance(&servant, "Hydrolink", "");
    auto registrar = boost::make_shared<Tidings::RegistrarClient>(
        settings.GetRegistrarClientSettings(), *broker, program);
    program.Initialize(self.in(), registrar);
    registrar->Register(self.in(), true);
    auto modemController = program.GetController();
    ASSERT_EQ(modemController->SendCommand("BAM ON"), "OK");
    ASSERT_EQ(modemController->SendCommand("BAM START-RANGING 7 1"), "OK");
    modemController->EveryMinute();
    modem->SetSilent(true);
    modemController->EveryMinute();
    auto ranged = [&](const std::vector<CosNotification::StructuredEvent> &events) {
      std::size_t count = 0;
      for (const auto &e : events)
        count += std::string("HydrolinkRangeTelemetry") == e.header.fixed_header.event_name.in();
      return count >= 2;
    };
    ASSERT_TRUE(recorder.WaitFor(ranged, 30000)) << logger.Dump();
    std::vector<Hydrolink::HydrolinkRangeTelemetryEvent> received;
    for (const auto &e : recorder.Events()) {
      if (std::string("HydrolinkRangeTelemetry") != e.header.fixed_header.event_name.in())
        continue;
      received.emplace_back(*broker);
      received.back().InitFromStructuredEvent(e);
    }
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].GetGeneratorAddress(), (registryBoardID << 8) | 4);
    EXPECT_EQ(received[0].GetRangeX10(), 125);
    EXPECT_EQ(received[1].GetGeneratorAddress(), (registryBoardID << 8) | 4);
    EXPECT_FALSE(received[1].HaveRange()) << "the failed reading still reports";
    modemController->Shutdown();
    broker->DeactivateInstance(&servant);
  }
}

} // namespace
