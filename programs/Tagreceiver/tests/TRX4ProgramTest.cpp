// The Tagreceiver program as the vehicle runs it: beside omniNames, the event
// manager stand-in and a registry, against the simulated tag receiver.
#include "TRX4ProgramSettings.h"
#include "TagSimulator.h"

#include "Tidings/GPSSampleEvent.h"
#include "Tidings/StringEvent.h"

#include "TarvoFramework/BwtTarvoObjectBroker.h"

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RegistryFixture.h"
#include "TarvoTesting/Wait.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::Tagreceiver::TRX4ProgramSettings;
using Brinewright::TagSim::TagSimulator;

namespace {

const std::chrono::milliseconds patience(30000);
const unsigned registryBoardID = 7;

TEST(TagreceiverStartTest, AMissingConfigExitsWithOneAndNamesTheFile) {
  TempDir tmp;
  ChildProcess program({BuiltProgram("Tagreceiver")},
                       tmp.File("Tagreceiver.log"), tmp.Path());
  EXPECT_EQ(program.WaitExitCode(20000), 1);
  const std::string log = ReadFile(tmp.File("Tagreceiver.log"));
  EXPECT_EQ(log.rfind("Tagreceiver compiled at ", 0), 0u) << log;
  const std::size_t caught = log.find("\nCaught ");
  ASSERT_NE(caught, std::string::npos) << log;
  EXPECT_NE(log.find("Tagreceiver-config.xml", caught), std::string::npos) << log;
}

class TagreceiverProgramTest : public NamingServiceTest {
protected:
  void SetUp() override {
    NamingServiceTest::SetUp();
    dir = tmp.File("tagreceiver");
    std::filesystem::create_directories(dir);
    eventManager = std::make_unique<EventManagerProcess>(*naming, tmp.File("eventmanager"));
    registry = std::make_unique<RegistryProcess>(*naming, tmp.File("registry"), registryBoardID);
    args = std::make_unique<ArgV>(naming->OrbArgs());
    broker = std::make_unique<TarvoFramework::ObjectBroker>(false);
    int argc = args->argc();
    char **argv = args->argv();
    broker->Initialize(argc, argv);
    recorder = std::make_unique<EventRecorder>(broker->ORB().in(), "tagreceiver-test");
  }

  void TearDown() override {
    recorder.reset();
    program.reset();
    registry.reset();
    eventManager.reset();
    broker.reset();
    // The next test in this process makes its own ORB for its own naming service.
    DestroyProcessOrb();
    if (HasFailure())
      std::cerr << Log();
    NamingServiceTest::TearDown();
  }

  void Start(const std::string &tagPrefix) {
    TRX4ProgramSettings settings;
    Tidings::SensorProgramSettings &server = settings.GetSensorProgramSettings();
    server.GetEventTransceiverSettings().eventServiceName = EventManagerProcess::Name();
    server.GetEventTransceiverSettings().eventServiceKind = EventManagerProcess::Kind();
    server.GetEventTransceiverSettings().SetEventNameFilter({"GPSSample", "Shutdown"});
    Tidings::RegistrarClientSettings registrar = server.GetRegistrarClientSettings();
    TarvoFramework::PayloadDescription description = registrar.GetPayloadDescription();
    description.SetBoardID(255);
    description.SetTaskID(5);
    registrar.SetPayloadDescription(description);
    server.SetRegistrarClientSettings(registrar);
    Tagreceiver::TRX4ControllerSettings &controller = settings.GetControllerSettings();
    TarvoFramework::SerialPortSettings port;
    port.SetPortName(simulator.LinkPath().c_str());
    controller.SetSerialPortSettings(port);
    controller.TagPrefix = tagPrefix;
    controller.TRX4responseDelay = 500;
    settings.Save(dir + "/Tagreceiver-config.xml");
    program = std::make_unique<ChildProcess>(
        ServerCommand({BuiltProgram("Tagreceiver")}, *naming),
        dir + "/Tagreceiver.log", dir);
    sensor = ResolveSensor();
    ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
    // Registered only after it subscribed at the event manager.
    ASSERT_TRUE(WaitUntil(
        [&] { return Log().find("RegistrarClient::Register") != std::string::npos; }, patience))
        << Log();
  }

  std::string Log() const { return ReadFile(dir + "/Tagreceiver.log"); }

  Tarvo::ISensorWithEvents_ptr ResolveSensor() {
    Tarvo::ISensorWithEvents_var object;
    WaitUntil(
        [&] {
          try {
            CORBA::Object_var found = ResolveName(broker->ORB().in(), "TRX4", "");
            object = Tarvo::ISensorWithEvents::_narrow(found.in());
            return !CORBA::is_nil(object.in());
          } catch (const CORBA::Exception &) {
            return false;
          }
        },
        patience);
    return object._retn();
  }

  std::string Call(const CORBA::Any &command) {
    CORBA::Any_var result;
    sensor->SendCommand(command, "", "", result.out());
    std::vector<unsigned char> bytes;
    broker->AnyToCppVector(bytes, result.in());
    return std::string(bytes.begin(), bytes.end());
  }
  std::string Call(const std::string &text) {
    CORBA::Any command;
    command <<= text.c_str();
    return Call(command);
  }

  // The parameter name and message of the BadParameter the command raises.
  std::pair<std::string, std::string> Refusal(const CORBA::Any &command) {
    try {
      Call(command);
    } catch (const Tarvo::BadParameter &e) {
      return {e.parameterName.in(), e.message.in()};
    }
    return {"", "no BadParameter"};
  }
  std::pair<std::string, std::string> Refusal(const std::string &text) {
    CORBA::Any command;
    command <<= text.c_str();
    return Refusal(command);
  }

  std::vector<Tidings::StringEvent> Reports() {
    std::vector<Tidings::StringEvent> found;
    for (const auto &e : recorder->Events()) {
      if (std::string(e.header.fixed_header.event_name.in()) != "TRX4TagReport")
        continue;
      found.emplace_back(*broker);
      found.back().InitFromStructuredEvent(e);
    }
    return found;
  }

  void Publish(const CosNotification::StructuredEvent &event) {
    Tarvo::IEventReceiver_var events = Tarvo::IEventReceiver::_narrow(
        CORBA::Object_var(ResolveName(broker->ORB().in(), "EventManager", "")).in());
    events->push_structured_event(event);
  }

  std::string dir;
  TagSimulator simulator{tmp.File("ttyTRX4")};
  std::unique_ptr<EventManagerProcess> eventManager;
  std::unique_ptr<RegistryProcess> registry;
  std::unique_ptr<ChildProcess> program;
  std::unique_ptr<ArgV> args;
  std::unique_ptr<TarvoFramework::ObjectBroker> broker;
  std::unique_ptr<EventRecorder> recorder;
  Tarvo::ISensorWithEvents_var sensor;
};

TEST_F(TagreceiverProgramTest, TestEventPublishesTheWordWithTheLastPosition) {
  Start("A");
  EXPECT_EQ(Call("testevent abc"), "OK");
  ASSERT_TRUE(WaitUntil([&] { return Reports().size() == 1; }, patience)) << Log();
  Tidings::StringEvent first = Reports()[0];
  EXPECT_EQ(first.GetString(), "abc");
  EXPECT_EQ(first.GetEventType().GetTypeName(), "StringEvent");
  double latitude = 1, longitude = 1;
  first.GetGenerationLocation(latitude, longitude);
  EXPECT_EQ(latitude, 0.0); // no sample yet
  EXPECT_EQ(longitude, 0.0);

  Tidings::GPSSampleEvent gps("GPSSample", Tidings::EventType("GPSSample", "Brinewright-Pelm"),
                              *broker);
  gps.SetTime(timeval{1481245200, 0});
  gps.SetGPS(47.5, -122.25, 9);
  CosNotification::StructuredEvent_var structured = gps.CreateStructuredEvent();
  Publish(structured.in());
  // The sample travels through the event manager: ask until a report carries it.
  ASSERT_TRUE(WaitUntil(
      [&] {
        EXPECT_EQ(Call("TestEvent 'two words'"), "OK");
        if (!WaitUntil([&] { return Reports().size() >= 2; }, patience))
          return false;
        Tidings::StringEvent last = Reports().back();
        last.GetGenerationLocation(latitude, longitude);
        return latitude == 47.5;
      },
      patience, std::chrono::milliseconds(200)))
      << Log();
  Tidings::StringEvent last = Reports().back();
  EXPECT_EQ(last.GetString(), "two words");
  EXPECT_DOUBLE_EQ(longitude, -122.25);
}

TEST_F(TagreceiverProgramTest, OtherCommandsAreRefusedAsBadParameters) {
  Start("A");
  const std::pair<std::string, std::string> notRecognized = {"command",
                                                             "Command was not recognized"};
  for (const char *text : {"TestEvent", "TestEvent a b", "", "Other abc"})
    EXPECT_EQ(Refusal(text), notRecognized) << text;
  EXPECT_EQ(Refusal("TestEvent \"open"),
            std::make_pair(std::string("command"),
                           std::string("Unexpected end of string while in quoted string")));
  CORBA::Any number;
  number <<= static_cast<CORBA::Long>(5);
  EXPECT_EQ(Refusal(number), std::make_pair(std::string("command"),
                                            std::string("Incoming command type is not a string")));
  EXPECT_TRUE(Reports().empty());
}

TEST_F(TagreceiverProgramTest, DetectionsBecomeReportsAndTheShutdownEventEndsTheProgram) {
  Start("A69");
  simulator.Detect("A69-1601-7");
  simulator.Detect("B1-2"); // another prefix: no report
  ASSERT_TRUE(WaitUntil([&] { return Reports().size() == 1; }, patience)) << Log();
  Tidings::StringEvent report = Reports()[0];
  // The whole line, as the receiver sent it.
  EXPECT_EQ(report.GetString().rfind("450012,0001,", 0), 0u) << report.GetString();
  EXPECT_NE(report.GetString().find(",A69-1601-7,0,"), std::string::npos);
  EXPECT_EQ(report.GetGeneratorAddress(), (registryBoardID << 8) | 5);
  EXPECT_TRUE(WaitUntil(
      [&] { return Log().find("TRX4rx," + report.GetString()) != std::string::npos; }, patience));

  Publish(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(program->WaitExitCode(30000), 0) << Log();
}

TEST_F(TagreceiverProgramTest, TheShutdownEventEndsTheProgramDuringItsStartDelay) {
  Start("A");
  Publish(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(program->WaitExitCode(30000), 0) << Log();
  EXPECT_EQ(Log().find("Sending Wakeup"), std::string::npos);
}

} // namespace
