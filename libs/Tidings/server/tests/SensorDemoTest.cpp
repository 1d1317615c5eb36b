// The demo program started as the process monitor starts a driver: in its own
// directory, with ORB options on the command line, beside omniNames, the event
// manager stand-in and the registry stand-in.
#include "SensorDemoSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/LoadedLibraries.h"
#include "TarvoTesting/RegistryFixture.h"
#include "TarvoTesting/StoppedProcess.h"
#include "TarvoTesting/Wait.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::SensorDemo::SensorDemoSettings;

namespace {

// Base for tests that run the demo as a separate process. The naming service and event manager run
// in every test, while the registry and the demo are started by the test itself, so each test
// decides what the demo finds at start-up. What the demo did is read from its log, its exit status
// and remote calls.
class SensorDemoTest : public NamingServiceTest {
protected:
  // The base set-up has to come first, because the event manager and this test's own ORB both take
  // their options from the naming service.
  void SetUp() override {
    NamingServiceTest::SetUp();
    eventManager = std::make_unique<EventManagerProcess>(*naming, tmp.File("eventmanager"));
    // ORB_init takes the argument count by reference and may remove the options it recognises, so
    // it gets a modifiable copy instead of literals.
    ArgV args(naming->OrbArgs());
    orb = CORBA::ORB_init(args.argc(), args.argv());
    dir = tmp.File("demo");
    // The directory has to exist before the demo starts, as it is the demo's working directory and
    // holds its log and configuration.
    std::filesystem::create_directories(dir);
  }
  // Clients go before the services they call: the demo first, then the registry and event manager,
  // and the naming service last with the base. The ORB reference is dropped before the process's
  // ORB is destroyed.
  void TearDown() override {
    demo.reset();
    registry.reset();
    eventManager.reset();
    orb = CORBA::ORB::_nil();
    DestroyProcessOrb();
    NamingServiceTest::TearDown();
  }

  // Settings that reach this test's event manager; the payload on board 255, task 3.
  void WriteSettings() {
    SensorDemoSettings settings;
    auto &program = settings.sensorProgramSettings;
    program.GetEventTransceiverSettings().eventServiceName = EventManagerProcess::Name();
    program.GetEventTransceiverSettings().eventServiceKind = EventManagerProcess::Kind();
    // The registrar settings and the description are edited as copies, so both setters below are
    // needed; without either one the saved file would keep the default task. The board is not set
    // here and stays at its default, 255.
    Tidings::RegistrarClientSettings registrar = program.GetRegistrarClientSettings();
    TarvoFramework::PayloadDescription description = registrar.GetPayloadDescription();
    description.SetTaskID(3);
    registrar.SetPayloadDescription(description);
    program.SetRegistrarClientSettings(registrar);
    TarvoFramework::SaveBoostXml(dir + "/SensorDemo-config.xml", settings);
  }
  // The new process starts before the assignment destroys the previous ChildProcess, so a test
  // that calls this twice first waits for the earlier demo to end.
  void StartDemo() {
    demo = std::make_unique<ChildProcess>(ServerCommand({BuiltProgram("SensorDemo")}, *naming),
                                          Log(), dir);
  }
  std::string Log() const { return dir + "/SensorDemo.log"; }
  // Reads the whole log again on each call, so it can be polled while the demo is still writing.
  bool LogContains(const std::string &text) const {
    return ReadFile(Log()).find(text) != std::string::npos;
  }
  // Exit status of the demo, or -1 when it does not end in time.
  int ExitStatus() { return demo->WaitExitCode(20000); }
  // Resolves the name anew on each call. A name that is not bound raises NotFound from
  // ResolveName, and an object of another interface narrows to nil.
  Tarvo::IRegistrar_var Registry() {
    CORBA::Object_var object = ResolveName(orb.in(), RegistryProcess::Name(), "");
    return Tarvo::IRegistrar::_narrow(object.in());
  }
  Tarvo::ISensor_var Demo() {
    CORBA::Object_var object = ResolveName(orb.in(), "SensorDemo", "");
    return Tarvo::ISensor::_narrow(object.in());
  }
  // Asks the registry itself by remote call, so the count does not depend on what the demo logged.
  std::size_t Registered() {
    Tarvo::PayloadDescriptionList_var list = Registry()->payloadDescriptions();
    return list->length();
  }
  // Waits for the event manager to log the demo's subscription, then pushes the event. Pushed
  // earlier, the event could miss the demo, and ExitStatus would run into its 20 seconds and give
  // -1. A wait that times out is recorded as a failure, but the push still follows.
  void PublishShutdown() {
    // It subscribes once it serves, a moment after its name resolves.
    EXPECT_TRUE(WaitUntil(
        [&] {
          return ReadFile(eventManager->LogFile()).find("Subscriber added: SensorDemo") !=
                 std::string::npos;
        },
        std::chrono::seconds(20)));
    CORBA::Object_var object = ResolveName(orb.in(), EventManagerProcess::Name(), "");
    CosNotifyComm::StructuredPushConsumer_var consumer =
        CosNotifyComm::StructuredPushConsumer::_narrow(object.in());
    consumer->push_structured_event(MakeEvent("Shutdown", "EventBase"));
  }

  std::unique_ptr<EventManagerProcess> eventManager;
  std::unique_ptr<RegistryProcess> registry;
  std::unique_ptr<ChildProcess> demo;
  CORBA::ORB_var orb;
  std::string dir;
};

} // namespace

TEST_F(SensorDemoTest, StartsUpRegistersAndStopsOnTheShutdownEvent) {
  registry = std::make_unique<RegistryProcess>(*naming, tmp.File("registry"), 2);
  WriteSettings();
  // Has to be in the demo's directory before it starts; the same text is expected below as the
  // entry's descriptiveJSON.
  tmp.Write("demo/reg.json", "{\"interface\":[]}");
  StartDemo();
  ASSERT_TRUE(
      WaitUntil([&] { return LogContains("Serving as SensorDemo/"); }, std::chrono::seconds(20)))
      << ReadFile(Log());

  EXPECT_TRUE(LogContains("RegistrarClient::Register 1: BoardID 2"));
  // 515 is 2 * 256 + 3: board 2 as given to the registry above, task 3 as written by
  // WriteSettings.
  EXPECT_TRUE(LogContains("at board address 515"));
  Tarvo::ISensor_var sensor = Demo();
  EXPECT_EQ(sensor->boardID(), 2);
  EXPECT_EQ(sensor->taskID(), 3);
  Tarvo::PayloadDescriptionList_var entries = Registry()->payloadDescriptions();
  ASSERT_EQ(entries->length(), 1u);
  // The entry keeps the board from the settings, 255, while the running sensor answers with the
  // assigned board, 2.
  EXPECT_EQ(entries[0].boardID, 255);
  EXPECT_EQ(entries[0].taskID, 3);
  EXPECT_STREQ(entries[0].readableName.in(), "SensorDemo");
  EXPECT_STREQ(entries[0].descriptiveJSON.in(), "{\"interface\":[]}");
  // Comparing the stringified references shows that the registry and the naming service lead to
  // the same object.
  CORBA::String_var ior = orb->object_to_string(sensor.in());
  EXPECT_STREQ(entries[0].ior.in(), ior.in());

  // Subscribed: the shutdown event reaches it through the event manager.
  PublishShutdown();
  // The exit is awaited before the registry and the naming service are asked, so both checks see
  // the state the demo left behind.
  EXPECT_EQ(ExitStatus(), 0) << ReadFile(Log());
  EXPECT_EQ(Registered(), 0u) << "unregistered on the way out";
  EXPECT_THROW(ResolveName(orb.in(), "SensorDemo", ""), CosNaming::NamingContext::NotFound);
}

TEST_F(SensorDemoTest, AFailingRegistrationLeavesTheProgramRunningUnregistered) {
  registry = std::make_unique<RegistryProcess>(*naming, tmp.File("registry"), 2);
  // Killed outright, the registry stays advertised with a dead reference.
  registry->Process().Signal(SIGKILL);
  // Waits until the process is really gone, so that the demo cannot still reach it.
  registry->Process().Wait(10000);
  WriteSettings();
  StartDemo();
  ASSERT_TRUE(
      WaitUntil([&] { return LogContains("Serving as SensorDemo/"); }, std::chrono::seconds(20)))
      << ReadFile(Log());
  EXPECT_FALSE(LogContains("RegistrarClient::Register"));
  Tarvo::ISensor_var sensor = Demo();
  // Board and task come from a successful registration: the task is 0 here although the settings
  // name task 3.
  EXPECT_EQ(sensor->boardID(), 0);
  EXPECT_EQ(sensor->taskID(), 0);
  PublishShutdown();
  EXPECT_EQ(ExitStatus(), 0) << ReadFile(Log());
}

// No registry is started, so its name is not bound at all, unlike the dead reference in the test
// above.
TEST_F(SensorDemoTest, AnUnresolvableRegistryLeavesItServingUnregistered) {
  WriteSettings();
  StartDemo();
  ASSERT_TRUE(
      WaitUntil([&] { return LogContains("Serving as SensorDemo/"); }, std::chrono::seconds(20)))
      << ReadFile(Log());
  EXPECT_TRUE(LogContains("running unregistered")) << ReadFile(Log());
  Tarvo::ISensor_var sensor = Demo();
  EXPECT_EQ(sensor->boardID(), 0);
  PublishShutdown();
  EXPECT_EQ(ExitStatus(), 0) << ReadFile(Log());
}

// What a peer sends a program the moment it sees the program's entry reaches it.
TEST_F(SensorDemoTest, ItRegistersOnlyOnceItsSubscriptionStands) {
  registry = std::make_unique<RegistryProcess>(*naming, tmp.File("registry"), 2);
  WriteSettings();
  StartDemo();
  // Polls every millisecond so that the event below follows the registration as closely as
  // possible.
  ASSERT_TRUE(WaitUntil([&] { return Registered() == 1; }, std::chrono::seconds(20),
                        std::chrono::milliseconds(1)))
      << ReadFile(Log());
  // Pushes directly instead of through PublishShutdown, whose wait for the subscription would hide
  // a registration that came too early.
  CORBA::Object_var object = ResolveName(orb.in(), EventManagerProcess::Name(), "");
  CosNotifyComm::StructuredPushConsumer_var consumer =
      CosNotifyComm::StructuredPushConsumer::_narrow(object.in());
  consumer->push_structured_event(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(ExitStatus(), 0) << ReadFile(Log());
}

// An event manager that does not answer delays the registration by a bound, no more.
TEST_F(SensorDemoTest, AStalledEventManagerDelaysTheRegistrationOnlyByABound) {
  registry = std::make_unique<RegistryProcess>(*naming, tmp.File("registry"), 2);
  WriteSettings();
  // Stalled before the demo starts, so the demo finds the event manager's name but gets no answer
  // from it.
  auto stall = std::make_unique<ProcessStall>(eventManager->Process());
  ASSERT_TRUE(stall->Stalled());
  StartDemo();
  EXPECT_TRUE(WaitUntil([&] { return Registered() == 1; }, std::chrono::seconds(30)))
      << ReadFile(Log());
  // The event manager has to run again first, since PublishShutdown waits for its log and pushes
  // through it.
  stall.reset();
  PublishShutdown();
  EXPECT_EQ(ExitStatus(), 0) << ReadFile(Log());
}

TEST_F(SensorDemoTest, AnEmptyConfigGetsTheDefaultsAndAMissingOneEndsStartUp) {
  StartDemo();
  EXPECT_EQ(ExitStatus(), 1);
  EXPECT_TRUE(LogContains("Caught ")) << ReadFile(Log());
  // A missing file is not created, whereas the empty one written next is filled with the defaults.
  EXPECT_FALSE(std::filesystem::exists(dir + "/SensorDemo-config.xml"));

  tmp.Write("demo/SensorDemo-config.xml", "");
  StartDemo();
  // The defaults name a placeholder event manager, which cannot be found.
  EXPECT_EQ(ExitStatus(), 1);
  EXPECT_TRUE(
      LogContains("Event manager \"name\" (kind \"kind\") is not bound in the naming service"))
      << ReadFile(Log());
  SensorDemoSettings loaded;
  TarvoFramework::LoadBoostXml(dir + "/SensorDemo-config.xml", loaded, false);
  const SensorDemoSettings defaults;
  const auto &program = loaded.sensorProgramSettings;
  EXPECT_EQ(program.GetServerName(), "SensorDemo");
  EXPECT_EQ(program.GetEventTransceiverSettings(),
            defaults.sensorProgramSettings.GetEventTransceiverSettings());
  EXPECT_EQ(program.GetRegistrarClientSettings(),
            defaults.sensorProgramSettings.GetRegistrarClientSettings());
  EXPECT_EQ(program.GetGPSEvent(), defaults.sensorProgramSettings.GetGPSEvent());
}

// A driver keeps its registration document through the event library without loading
// the vehicle's HTTP client, whose TLS stack would cost every program memory at rest.
TEST(SensorDemoLibraries, LoadsNoHttpClient) {
  const std::string libraries = LoadedLibraries(BuiltProgram("SensorDemo"));
  // Shows that the listing worked; an empty one would pass the checks for absent libraries below.
  EXPECT_NE(libraries.find("libTidings.so"), std::string::npos) << libraries;
  for (const char *http : {"libcurl", "libVx9RemotingLib"})
    EXPECT_EQ(libraries.find(http), std::string::npos) << http << " in\n" << libraries;
}
