// The Registrar started as a program in its own directory, beside omniNames
// and the event manager.
#include "RegistrarSettings.h"
#include "SensorDemoSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/LoadedLibraries.h"
#include "TarvoTesting/ProgramSystemTest.h"
#include "TarvoTesting/RegistrarProcess.h"
#include "TarvoTesting/StoppedProcess.h"
#include "TarvoTesting/Wait.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Testing;

namespace {

class RegistrarProgramTest : public NamingServiceTest {
protected:
  // A payload's entry on board 3, task 1, with nothing to describe it.
  static Tarvo::PayloadDescription Entry(const char *ior, const char *readableName) {
    Tarvo::PayloadDescription description;
    description.boardID = 3;
    description.taskID = 1;
    description.ior = CORBA::string_dup(ior);
    description.readableName = CORBA::string_dup(readableName);
    description.description = CORBA::string_dup("");
    description.descriptiveJSON = CORBA::string_dup("");
    return description;
  }
  void SetUp() override {
    NamingServiceTest::SetUp();
    dir = tmp.File("registrar");
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    registrar.reset();
    eventManager.reset();
    orb = CORBA::ORB::_nil();
    DestroyProcessOrb();
    NamingServiceTest::TearDown();
  }
  void Start() {
    registrar = std::make_unique<ChildProcess>(ServerCommand({BuiltProgram("Registrar")}, *naming),
                                               dir + "/Registrar.log", dir);
  }
  int ExitStatus() { return registrar->WaitExitCode(20000); }
  // Starts the event manager and the Registrar publishing to it; the Registrar once it is
  // advertised, nil when it is not within the deadline.
  Tarvo::IRegistrarProcess_ptr StartBesideEventManager(unsigned defaultBoardID) {
    eventManager = std::make_unique<EventManagerProcess>(*naming, tmp.File("eventmanager"));
    RegistrarSettings settings;
    Tidings::EventTransceiverSettings eventSettings;
    eventSettings.eventServiceName = EventManagerProcess::Name();
    eventSettings.eventServiceKind = EventManagerProcess::Kind();
    settings.SetEventTransceiverSettings(eventSettings);
    settings.SetDefaultBoardID(static_cast<unsigned char>(defaultBoardID));
    settings.Save(dir + "/Registrar-config.xml");
    Start();
    if (!args) {
      args = std::make_unique<ArgV>(naming->OrbArgs());
      orb = CORBA::ORB_init(args->argc(), args->argv());
    }
    Tarvo::IRegistrarProcess_var server;
    WaitUntil(
        [&] {
          try {
            CORBA::Object_var object = ResolveName(orb.in(), "Registrar", "");
            server = Tarvo::IRegistrarProcess::_narrow(object.in());
            if (CORBA::is_nil(server.in()))
              return false;
            // The name is bound before the event manager is resolved; an answer comes only
            // once the Registrar serves, after that, so a test may then stop the manager.
            server->defaultBoardID();
            return true;
          } catch (const CORBA::Exception &) {
            server = Tarvo::IRegistrarProcess::_nil();
            return false; // not serving yet
          }
        },
        std::chrono::milliseconds(20000));
    return server._retn();
  }

  std::string dir;
  std::unique_ptr<EventManagerProcess> eventManager;
  std::unique_ptr<ChildProcess> registrar;
  std::unique_ptr<ArgV> args;
  CORBA::ORB_var orb;
};

TEST_F(RegistrarProgramTest, MissingConfigExitsWithOne) {
  Start();
  EXPECT_EQ(ExitStatus(), 1);
}

TEST_F(RegistrarProgramTest, EmptyConfigGetsDefaults) {
  const std::string config = dir + "/Registrar-config.xml";
  std::ofstream(config).close();
  Start();
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::file_size(config) > 0; },
                        std::chrono::milliseconds(20000)));
  registrar->Stop();
  RegistrarSettings loaded;
  loaded.SetServerName("other");
  loaded.SetDefaultBoardID(1);
  loaded.Load(config);
  EXPECT_EQ(loaded, RegistrarSettings());
}

TEST_F(RegistrarProgramTest, ServesRegistrationsAndDump) {
  const Tarvo::IRegistrarProcess_var server = StartBesideEventManager(7);
  ASSERT_FALSE(CORBA::is_nil(server.in()));
  EXPECT_EQ(server->defaultBoardID(), 7);
  // Its filter passes nothing, which costs a program that subscribes to no event nothing.
  EXPECT_EQ(ReadFile(dir + "/Registrar.log").find("drops every event"), std::string::npos)
      << ReadFile(dir + "/Registrar.log");
  EventRecorder recorder(orb.in());

  CORBA::Any dump;
  dump <<= " dump\r\n";
  CORBA::Any_var result;
  server->SendCommand(dump, "test", "1", result.out());
  const char *text = nullptr;
  ASSERT_TRUE(result.in() >>= text);
  EXPECT_STREQ(text, "0 items { }");

  Tarvo::PayloadDescription description = Entry("IOR:x", "one");
  server->Register(description, false);
  EXPECT_THROW(server->Register(description, false), Tarvo::AlreadyRegistered);
  Tarvo::PayloadDescriptionList_var list = server->payloadDescriptions();
  ASSERT_EQ(list->length(), 1u);
  server->SendCommand(dump, "test", "2", result.out());
  ASSERT_TRUE(result.in() >>= text);
  EXPECT_EQ(std::string(text).substr(0, 22), "1 items { { BoardID=0x");

  // Refusals say what was refused and what the registry takes.
  CORBA::Any bad;
  bad <<= "DUMP x";
  CORBA::Any number;
  number <<= CORBA::Long(1);
  const std::pair<const CORBA::Any *, const char *> refusals[] = {
      {&bad, "Unrecognized command 'DUMP x': the Registrar takes only DUMP"},
      {&number, "Incoming command type is not a string"}};
  for (const auto &refusal : refusals) {
    try {
      server->SendCommand(*refusal.first, "test", "3", result.out());
      ADD_FAILURE() << refusal.second;
    } catch (const Tarvo::BadParameter &e) {
      EXPECT_STREQ(e.parameterName.in(), "command");
      EXPECT_STREQ(e.message.in(), refusal.second);
    }
  }

  server->Unregister("IOR:x");
  EXPECT_THROW(server->Unregister("IOR:x"), Tarvo::NotRegistered);

  // One addition, then exactly one removal carrying the ior as its sender only.
  ASSERT_TRUE(recorder.WaitForCount(2));
  const auto events = recorder.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_STREQ(events[0].header.fixed_header.event_name.in(), "PayloadDeviceAdded");
  const CosNotification::StructuredEvent &removed = events[1];
  EXPECT_STREQ(removed.header.fixed_header.event_name.in(), "PayloadDeviceRemoved");
  std::string sender;
  bool hasIorProperty = false;
  for (CORBA::ULong i = 0; i < removed.filterable_data.length(); ++i) {
    const std::string name = removed.filterable_data[i].name.in();
    const char *value = nullptr;
    if (name == "SENDERIOR" && (removed.filterable_data[i].value >>= value))
      sender = value;
    hasIorProperty = hasIorProperty || name == "PyldReg-IOR";
  }
  EXPECT_EQ(sender, "IOR:x");
  EXPECT_FALSE(hasIorProperty);
}

// The list is the truth: with the event manager gone, a registration and an unregistration
// are made and answered as usual, and their announcements wait for it.
TEST_F(RegistrarProgramTest, ChangesStandWhenTheirAnnouncementsFail) {
  const Tarvo::IRegistrarProcess_var server = StartBesideEventManager(255);
  ASSERT_FALSE(CORBA::is_nil(server.in()));
  // Killed outright, the event manager stays advertised with a dead reference.
  eventManager->Process().Signal(SIGKILL);
  ASSERT_NE(eventManager->Process().Wait(20000), -1);

  Tarvo::PayloadDescription description = Entry("IOR:x", "one");
  EXPECT_NO_THROW(server->Register(description, false));
  Tarvo::PayloadDescriptionList_var list = server->payloadDescriptions();
  EXPECT_EQ(list->length(), 1u);
  EXPECT_NO_THROW(server->Register(description, true));
  list = server->payloadDescriptions();
  EXPECT_EQ(list->length(), 1u);
  EXPECT_NO_THROW(server->Unregister("IOR:x"));
  list = server->payloadDescriptions();
  EXPECT_EQ(list->length(), 0u);

  // Each announcement waits for an event manager instead of failing: one line for the lost
  // link, however long it stays away.
  const std::string lost = "Lost the link to the event manager";
  const auto count = [](const std::string &log, const std::string &text) {
    std::size_t n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
      ++n;
    return n;
  };
  ASSERT_TRUE(WaitUntil([&] { return count(ReadFile(dir + "/Registrar.log"), lost) > 0; }));
  // Three of its once-a-second attempts to find the event manager again.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  ASSERT_TRUE(WaitUntil([&] { return std::chrono::steady_clock::now() >= until; }));
  std::string log = ReadFile(dir + "/Registrar.log");
  EXPECT_EQ(count(log, lost), 1u) << log;
  EXPECT_EQ(log.find(" failed: "), std::string::npos) << log;
  // Stopped before one comes back, the Registrar says what it could not announce.
  ASSERT_TRUE(registrar->Signal(SIGTERM));
  EXPECT_EQ(ExitStatus(), 0);
  log = ReadFile(dir + "/Registrar.log");
  EXPECT_NE(log.find("4 events were never taken by the event manager"), std::string::npos) << log;
}

// The sender an announcement names: the ior of the entry; empty when it names none.
std::string Sender(const CosNotification::StructuredEvent &event) {
  for (CORBA::ULong i = 0; i < event.filterable_data.length(); ++i) {
    const char *value = nullptr;
    if (std::string(event.filterable_data[i].name.in()) == "SENDERIOR" &&
        (event.filterable_data[i].value >>= value))
      return value;
  }
  return "";
}

// The event manager is killed and another started under its name; a program that registers
// after that is announced to the new one, and once it stops the registry holds nothing of it.
TEST_F(RegistrarProgramTest, ARegistrationAfterTheEventManagerRestartsIsAnnouncedToTheNewOne) {
  const Tarvo::IRegistrarProcess_var server = StartBesideEventManager(255);
  ASSERT_FALSE(CORBA::is_nil(server.in()));
  ASSERT_TRUE(eventManager->Process().Signal(SIGKILL));
  ASSERT_NE(eventManager->Process().Wait(20000), -1);
  // Its stale name goes first, so that the new one is not mistaken for it.
  CORBA::Object_var rootObject = orb->resolve_initial_references("NameService");
  CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(rootObject.in());
  CosNaming::Name name;
  name.length(1);
  name[0].id = EventManagerProcess::Name();
  name[0].kind = EventManagerProcess::Kind();
  root->unbind(name);
  eventManager = std::make_unique<EventManagerProcess>(*naming, tmp.File("eventmanager-2"));
  EventRecorder recorder(orb.in());

  // The demo program registers as it starts and unregisters as it stops.
  const std::string demoDir = tmp.File("demo");
  std::filesystem::create_directories(demoDir);
  SensorDemo::SensorDemoSettings settings;
  Tidings::EventTransceiverSettings &events =
      settings.sensorProgramSettings.GetEventTransceiverSettings();
  events.eventServiceName = EventManagerProcess::Name();
  events.eventServiceKind = EventManagerProcess::Kind();
  TarvoFramework::SaveBoostXml(demoDir + "/SensorDemo-config.xml", settings);
  WriteFile(demoDir + "/reg.json", "{\"interface\":[]}");
  ChildProcess demo(ServerCommand({BuiltProgram("SensorDemo")}, *naming),
                    demoDir + "/SensorDemo.log", demoDir);
  ASSERT_TRUE(WaitUntil(
      [&] {
        return ReadFile(demoDir + "/SensorDemo.log").find("Serving as SensorDemo/") !=
               std::string::npos;
      },
      std::chrono::seconds(60)))
      << ReadFile(demoDir + "/SensorDemo.log");
  CORBA::Object_var demoObject = ResolveName(orb.in(), "SensorDemo", "");
  CORBA::String_var ior = orb->object_to_string(demoObject.in());
  const auto announced = [&](const std::string &eventName) {
    return [eventName, ior = std::string(ior.in())](
               const std::vector<CosNotification::StructuredEvent> &events) {
      for (const auto &event : EventsNamed(events, eventName))
        if (Sender(event) == ior)
          return true;
      return false;
    };
  };
  ASSERT_TRUE(recorder.WaitFor(announced("PayloadDeviceAdded"), 60000))
      << ReadFile(dir + "/Registrar.log") << ReadFile(demoDir + "/SensorDemo.log")
      << ReadFile(eventManager->LogFile());
  EXPECT_EQ(RegistrarProcess::Dump(server.in()).rfind("1 items", 0), 0u);

  // The demo stops on the shutdown event, once it has subscribed to the new event manager.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return ReadFile(eventManager->LogFile()).find("Subscriber added: SensorDemo") !=
               std::string::npos;
      },
      std::chrono::seconds(60)))
      << ReadFile(eventManager->LogFile());
  CORBA::Object_var managerObject =
      ResolveName(orb.in(), EventManagerProcess::Name(), EventManagerProcess::Kind());
  CosNotifyComm::StructuredPushConsumer_var manager =
      CosNotifyComm::StructuredPushConsumer::_narrow(managerObject.in());
  manager->push_structured_event(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(demo.WaitExitCode(20000), 0) << ReadFile(demoDir + "/SensorDemo.log");
  EXPECT_EQ(RegistrarProcess::Dump(server.in()), "0 items { }");
  EXPECT_TRUE(recorder.WaitFor(announced("PayloadDeviceRemoved"), 60000))
      << ReadFile(dir + "/Registrar.log");
  EXPECT_EQ(EventsNamed(recorder.Events(), "PayloadDeviceAdded").size(), 1u);
}

// The Registrar stops as every program does with the event manager hung: an announcement
// waiting in a delivery to the stopped event manager, SIGTERM at a few points into the hang
// ends it with status 0 well within the process monitor's 10 s, and the announcement is not
// kept for its next start, which holds no entry.
class RegistrarStopTest : public RegistrarProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(RegistrarStopTest, ItEndsWithinItsBoundWithTheEventManagerHung) {
  const Tarvo::IRegistrarProcess_var server = StartBesideEventManager(255);
  ASSERT_FALSE(CORBA::is_nil(server.in()));
  EventRecorder recorder(orb.in());
  Tarvo::PayloadDescription description = Entry("IOR:x", "one");
  server->Register(description, false);
  // Delivered first, so that the link is up when the event manager stops.
  ASSERT_TRUE(recorder.WaitForCount(1));
  {
    ProcessStall stall(eventManager->Process());
    ASSERT_TRUE(stall.Stalled());
    description.ior = CORBA::string_dup("IOR:y");
    description.boardID = 4;
    description.readableName = CORBA::string_dup("two");
    server->Register(description, false);
    ASSERT_TRUE(WaitUntil([&] {
      return AwaitsReply(registrar->Pid(), eventManager->Process().Pid());
    })) << "the announcement never reached the stopped event manager";
    const auto signalAt = std::chrono::steady_clock::now() + std::chrono::seconds(GetParam());
    ASSERT_TRUE(WaitUntil([&] { return std::chrono::steady_clock::now() >= signalAt; },
                          std::chrono::seconds(GetParam() + 30)));
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(registrar->Signal(SIGTERM));
    const int status = registrar->WaitExitCode(30000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begun);
    std::cerr << "Registrar stopped " << GetParam() << " s into the hang in " << took.count()
              << " ms with status " << status << "\n";
    EXPECT_EQ(status, 0) << ReadFile(dir + "/Registrar.log");
    EXPECT_LT(took, std::chrono::seconds(10)) << ReadFile(dir + "/Registrar.log");
  }
  const std::string log = ReadFile(dir + "/Registrar.log");
  EXPECT_NE(log.find("1 events were never taken by the event manager"), std::string::npos) << log;
  EXPECT_NE(log.find("not kept, since a restart makes them untrue: 1 PayloadDeviceAdded"),
            std::string::npos)
      << log;
  EXPECT_FALSE(std::filesystem::exists(dir + "/Registrar-unsent-events.spool"));
}

// An entry announced with the event manager gone, then a stop: the next start, beside a new
// event manager, begins with no entry and announces none it does not hold.
TEST_F(RegistrarProgramTest, AStopKeepsNoAnnouncementOfAnEntryTheNextStartDoesNotHold) {
  Tarvo::IRegistrarProcess_var server = StartBesideEventManager(255);
  ASSERT_FALSE(CORBA::is_nil(server.in()));
  eventManager->Process().Signal(SIGKILL);
  Tarvo::PayloadDescription description = Entry("IOR:stale", "STALE00000");
  ASSERT_NE(eventManager->Process().Wait(20000), -1);
  server->Register(description, false);
  ASSERT_TRUE(registrar->Signal(SIGTERM));
  EXPECT_EQ(registrar->WaitExitCode(30000), 0) << ReadFile(dir + "/Registrar.log");
  EXPECT_NE(ReadFile(dir + "/Registrar.log")
                .find("not kept, since a restart makes them untrue: 1 PayloadDeviceAdded"),
            std::string::npos)
      << ReadFile(dir + "/Registrar.log");

  eventManager.reset();
  server = StartBesideEventManager(255);
  ASSERT_FALSE(CORBA::is_nil(server.in()));
  EventRecorder recorder(orb.in());
  const Tarvo::PayloadDescriptionList_var held = server->payloadDescriptions();
  EXPECT_EQ(held->length(), 0u);
  description.ior = CORBA::string_dup("IOR:fresh");
  description.readableName = CORBA::string_dup("FRESH00000");
  server->Register(description, false);
  // What a start kept would go out before what it publishes after: the first announcement is
  // of the entry it holds.
  ASSERT_TRUE(recorder.WaitForCount(1));
  const CosNotification::StructuredEvent first = recorder.Events().front();
  EXPECT_STREQ(first.header.fixed_header.event_name.in(), "PayloadDeviceAdded");
  std::string sender;
  for (CORBA::ULong i = 0; i < first.filterable_data.length(); ++i) {
    const char *value = nullptr;
    if (std::string(first.filterable_data[i].name.in()) == "SENDERIOR" &&
        (first.filterable_data[i].value >>= value))
      sender = value;
  }
  EXPECT_EQ(sender, "IOR:fresh");
}

// Seconds into the hang: the delivery's own time-out is 20 s.
INSTANTIATE_TEST_SUITE_P(IntoTheHang, RegistrarStopTest, ::testing::Values(3, 8),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return "After" + std::to_string(info.param) + "Seconds";
                         });

// The rest of the stop table (the Registrar is the registry; the event manager inside a call
// is RegistrarStopTest's): the event manager stopped just before the stop, omniNames, or both,
// with one stop signal or with a second more than a second after the first. Each ends with
// status 0 within the process monitor's kill time and keeps nothing for the next start.
class RegistrarPeerStopTest : public RegistrarProgramTest,
                              public ::testing::WithParamInterface<ProgramSystemTest::StalledPeer> {
};

TEST_P(RegistrarPeerStopTest, AStopEndsWithinItsBoundWhateverThePeersDo) {
  using StalledPeer = ProgramSystemTest::StalledPeer;
  const Tarvo::IRegistrarProcess_var server = StartBesideEventManager(255);
  ASSERT_FALSE(CORBA::is_nil(server.in()));
  EventRecorder recorder(orb.in());
  Tarvo::PayloadDescription description = Entry("IOR:x", "one");
  server->Register(description, false);
  // Delivered first, so that what the stall holds up is the stop alone.
  ASSERT_TRUE(recorder.WaitForCount(1));
  {
    std::vector<std::unique_ptr<ProcessStall>> stalls;
    if (GetParam() != StalledPeer::NamingService)
      stalls.push_back(std::make_unique<ProcessStall>(eventManager->Process()));
    if (GetParam() != StalledPeer::EventManager)
      stalls.push_back(std::make_unique<ProcessStall>(naming->Process()));
    for (const auto &stall : stalls)
      ASSERT_TRUE(stall->Stalled());
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(registrar->Signal(SIGTERM));
    if (GetParam() == StalledPeer::EverythingSignalledTwice) {
      // Signals within a second of the first are the same request.
      const auto window = begun + std::chrono::milliseconds(1500);
      WaitUntil([&] { return !registrar->Running() || std::chrono::steady_clock::now() >= window; },
                std::chrono::seconds(5));
      if (registrar->Running())
        registrar->Signal(SIGTERM);
    }
    const int status = registrar->WaitExitCode(30000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begun);
    std::cerr << "Registrar stopped in " << took.count() << " ms with status " << status << "\n";
    EXPECT_EQ(status, 0) << ReadFile(dir + "/Registrar.log");
    EXPECT_LT(took, ProgramSystemTest::stopBound) << ReadFile(dir + "/Registrar.log");
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/Registrar-unsent-events.spool"));
}

INSTANTIATE_TEST_SUITE_P(
    Peers, RegistrarPeerStopTest,
    ::testing::Values(ProgramSystemTest::StalledPeer::EventManager,
                      ProgramSystemTest::StalledPeer::NamingService,
                      ProgramSystemTest::StalledPeer::Everything,
                      ProgramSystemTest::StalledPeer::EverythingSignalledTwice),
    ProgramSystemTest::StalledPeerName);

// The registry never calls the vehicle's network service: no HTTP client in its memory.
TEST(RegistrarLibraries, LoadsNoHttpClient) {
  const std::string libraries = LoadedLibraries(BuiltProgram("Registrar"));
  EXPECT_NE(libraries.find("libTidings.so"), std::string::npos) << libraries;
  EXPECT_EQ(libraries.find("libcurl"), std::string::npos) << libraries;
}

} // namespace
