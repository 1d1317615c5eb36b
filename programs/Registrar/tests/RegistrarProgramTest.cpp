// The Registrar started as a program in its own directory, beside omniNames
// and the event manager.
#include "RegistrarSettings.h"

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/LoadedLibraries.h"
#include "TarvoTesting/Wait.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Testing;

namespace {

class RegistrarProgramTest : public NamingServiceTest {
protected:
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
    args = std::make_unique<ArgV>(naming->OrbArgs());
    orb = CORBA::ORB_init(args->argc(), args->argv());
    Tarvo::IRegistrarProcess_var server;
    WaitUntil(
        [&] {
          try {
            CORBA::Object_var object = ResolveName(orb.in(), "Registrar", "");
            server = Tarvo::IRegistrarProcess::_narrow(object.in());
            return !CORBA::is_nil(server.in());
          } catch (const CORBA::Exception &) {
            return false; // not advertised yet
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

  Tarvo::PayloadDescription description;
  description.boardID = 3;
  description.taskID = 1;
  description.ior = CORBA::string_dup("IOR:x");
  description.readableName = CORBA::string_dup("one");
  description.description = CORBA::string_dup("");
  description.descriptiveJSON = CORBA::string_dup("");
  server->Register(description, false);
  EXPECT_THROW(server->Register(description, false), Tarvo::AlreadyRegistered);
  Tarvo::PayloadDescriptionList_var list = server->payloadDescriptions();
  ASSERT_EQ(list->length(), 1u);
  server->SendCommand(dump, "test", "2", result.out());
  ASSERT_TRUE(result.in() >>= text);
  EXPECT_EQ(std::string(text).substr(0, 22), "1 items { { BoardID=0x");

  CORBA::Any bad;
  bad <<= "DUMP x";
  EXPECT_THROW(server->SendCommand(bad, "test", "3", result.out()), Tarvo::BadParameter);
  CORBA::Any number;
  number <<= CORBA::Long(1);
  EXPECT_THROW(server->SendCommand(number, "test", "4", result.out()), Tarvo::BadParameter);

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
// are made and answered as usual while their announcements wait.
TEST_F(RegistrarProgramTest, ChangesStandWhenTheirAnnouncementsFail) {
  const Tarvo::IRegistrarProcess_var server = StartBesideEventManager(255);
  ASSERT_FALSE(CORBA::is_nil(server.in()));
  // Killed outright, the event manager stays advertised with a dead reference.
  eventManager->Process().Signal(SIGKILL);
  ASSERT_NE(eventManager->Process().Wait(20000), -1);

  Tarvo::PayloadDescription description;
  description.boardID = 3;
  description.taskID = 1;
  description.ior = CORBA::string_dup("IOR:x");
  description.readableName = CORBA::string_dup("one");
  description.description = CORBA::string_dup("");
  description.descriptiveJSON = CORBA::string_dup("");
  EXPECT_NO_THROW(server->Register(description, false));
  Tarvo::PayloadDescriptionList_var list = server->payloadDescriptions();
  EXPECT_EQ(list->length(), 1u);
  EXPECT_NO_THROW(server->Register(description, true));
  list = server->payloadDescriptions();
  EXPECT_EQ(list->length(), 1u);
  EXPECT_NO_THROW(server->Unregister("IOR:x"));
  list = server->payloadDescriptions();
  EXPECT_EQ(list->length(), 0u);

  // The announcements wait for an event manager; none of them failed the change.
  std::string log;
  EXPECT_TRUE(WaitUntil(
      [&] {
        log = ReadFile(dir + "/Registrar.log");
        return log.find("Lost the link to the event manager") != std::string::npos;
      },
      std::chrono::seconds(30)))
      << log;
  EXPECT_EQ(log.find("} failed: "), std::string::npos) << log;
}

// The registry never calls the vehicle's network service: no HTTP client in its memory.
TEST(RegistrarLibraries, LoadsNoHttpClient) {
  const std::string libraries = LoadedLibraries(BuiltProgram("Registrar"));
  EXPECT_NE(libraries.find("libTidings.so"), std::string::npos) << libraries;
  EXPECT_EQ(libraries.find("libcurl"), std::string::npos) << libraries;
}

} // namespace
