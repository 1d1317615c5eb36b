/*
 * Runs a registrar client against a registry inside the test process and checks registration,
 * address translation, document updates, unregistration and device announcements. Most tests set
 * up the registry or settings, call StartProgram, act through the client, and then look at three
 * witnesses: the registry's entries, the journal of calls that reached the registry, and the log.
 * Tests that involve registration documents first move into the temporary directory, because the
 * client reads and writes those documents relative to the working directory.
 */
#include "ProgramFixture.h"

#include "Tidings/events/PayloadRegistrationEvent.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Wait.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace Brinewright;
using namespace Brinewright::Tidings;
using namespace Brinewright::Tidings::Testing;
using Brinewright::Testing::ReadFile;
using TarvoFramework::PayloadDescription;

namespace {

// The helpers talk to the registry object directly and not through the client, so a mistake in the
// client cannot hide itself in the checks.
class RegistrarClientTest : public ProgramTest {
protected:
  // The registry's entries, as the registry holds them.
  std::vector<PayloadDescription> Entries() {
    // The _var owns the returned sequence and frees it when the function returns.
    Tarvo::PayloadDescriptionList_var list = registry.registry.payloadDescriptions();
    std::vector<PayloadDescription> entries;
    for (CORBA::ULong i = 0; i < list->length(); ++i)
      entries.emplace_back(list[i]);
    return entries;
  }
  // Adds another program's entry behind the client's back: the client keeps no record of it and
  // must cope with it as with any stranger's.
  void RegisterOther(const std::string &ior, const std::string &name, unsigned char board,
                     unsigned char task) {
    PayloadDescription other;
    other.SetIOR(ior);
    other.SetReadableName(name);
    other.SetBoardID(board);
    other.SetTaskID(task);
    registry.registry.Register(other.GetEntity().in(), false);
  }
  // The program's reference as text. It tells the program's entry from others even where board and
  // task IDs are equal.
  std::string Ior() { return broker->GetStringizedReference(object.in()); }
};

} // namespace

TEST_F(RegistrarClientTest, RegisterTakesTheRegistryDefaultForBoard255) {
  ScopedWorkingDirectory here(tmp.Path());
  registry.registry.SetDefaultBoardID(2);
  StartProgram();
  // Before registration the address is 0, which the thread test below relies on as the old value.
  EXPECT_EQ(client->GetMyBoardAddress(), 0);

  // A program logging at info prints nothing of a successful registration.
  logger->SetLevel(TarvoFramework::Logger::LT_INFO);
  ::testing::internal::CaptureStdout();
  client->Register(object.in(), true);
  const std::string output = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(client->GetMyBoardID(), 2);
  EXPECT_EQ(client->GetMyTaskID(), 3);
  // The address is board * 256 + task: 2 * 256 + 3 = 515.
  EXPECT_EQ(client->GetMyBoardAddress(), 515);
  EXPECT_EQ(output, "");
  EXPECT_EQ(log->LevelOf("RegistrarClient::Register 1: BoardID 2"),
            TarvoFramework::Logger::LT_DEBUG);
  const auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].GetBoardID(), 255) << "the registry keeps the description as it is";
  EXPECT_EQ(entries[0].GetIOR(), Ior());
  EXPECT_EQ(entries[0].GetReadableName(), "TestProgram");
  EXPECT_EQ(entries[0].GetDescriptiveJSON(), "{}");
  EXPECT_EQ(journal.Count("Register overwrite"), 1u);

  // Translation: a board other than 255 stays; else the fallback; else the registry's.
  EXPECT_EQ(client->TranslateBoardID(7, 255), 7);
  EXPECT_EQ(client->TranslateBoardID(255, 9), 9);
  EXPECT_EQ(client->TranslateBoardID(255, 255), 2);
  // Only the high byte is translated: board 0xFF (255) becomes the registry's 2 while task 5
  // stays, giving 0x0205. Below, board 3 is already definite and the address passes unchanged.
  EXPECT_EQ(client->TranslateBoardAddress(0xFF05, 255), 0x0205);
  EXPECT_EQ(client->TranslateBoardAddress(0x0305, 255), 0x0305);
}

TEST_F(RegistrarClientTest, ProgramThreadsReadTheAddressWhileItIsRegistered) {
  ScopedWorkingDirectory here(tmp.Path());
  registry.registry.SetDefaultBoardID(2);
  StartProgram();
  // Telemetry and alarm threads ask for the address while start-up registers: they see
  // the old address or the new one, never half of each.
  std::atomic<bool> done{false};
  std::atomic<bool> reading{false};
  std::set<unsigned short> seen;
  std::thread reader([&] {
    while (!done) {
      seen.insert(client->GetMyBoardAddress());
      // Set only after a first read, so that once the main thread sees it, the old address 0 is
      // certain to be in the set before Register runs.
      reading = true;
    }
  });
  const bool started = Brinewright::Testing::WaitUntil([&] { return reading.load(); });
  // If the reader never got going, registration is skipped but the thread is still stopped and
  // joined. The fatal assertion has to wait until after the join, since returning with a joinable
  // std::thread would terminate the process.
  if (started)
    client->Register(object.in(), true);
  done = true;
  reader.join();
  ASSERT_TRUE(started);
  // The reader may have stopped before it saw the new address, so one more read after the join
  // puts 515 in for certain.
  seen.insert(client->GetMyBoardAddress());
  // A half-written address would appear here as a third value: 512 for the new board with the old
  // task, or 3 for the reverse.
  EXPECT_EQ(seen, (std::set<unsigned short>{0, 515}));
}

TEST_F(RegistrarClientTest, RefusedRegistrationLeavesTheProgramUnregistered) {
  ScopedWorkingDirectory here(tmp.Path());
  StartProgram();
  // This entry has the program's readable name but another reference and other IDs, so the name is
  // what collides.
  RegisterOther("IOR:someone-else", "TestProgram", 1, 1);

  // The refusal reaches the program as a warning in the log and not as an exception, so a program
  // can go on without its registry entry.
  EXPECT_NO_THROW(client->Register(object.in(), false));
  EXPECT_EQ(log->LevelOf(
                "Registration with the payload registry (naming-service name \"Registrar\", kind "
                "\"\") failed: AlreadyRegistered; running unregistered"),
            TarvoFramework::Logger::LT_WARNING);
  // The message of a successful registration names the BoardID, so its absence shows that success
  // was not logged as well.
  EXPECT_FALSE(log->Contains("BoardID"));
  EXPECT_EQ(client->GetMyBoardID(), 0);
  EXPECT_EQ(client->GetMyTaskID(), 0);
  client->Unregister();
  EXPECT_EQ(journal.Count("Unregister"), 0u) << "nothing was recorded";

  // With overwrite the colliding entry goes.
  client->Register(object.in(), true);
  ASSERT_EQ(Entries().size(), 1u);
  EXPECT_EQ(Entries()[0].GetIOR(), Ior());
}

TEST_F(RegistrarClientTest, UnresolvableRegistryLeavesTheProgramUnregistered) {
  RegistrarClientSettings registrar = settings.GetRegistrarClientSettings();
  // The name has to change before StartProgram, so that the client starts with a registry name
  // that nobody has advertised.
  registrar.SetServiceName("NoRegistryHere");
  settings.SetRegistrarClientSettings(registrar);
  StartProgram();
  EXPECT_NO_THROW(client->Register(object.in(), true));
  EXPECT_TRUE(log->Contains("naming-service name \"NoRegistryHere\""));
  EXPECT_TRUE(log->Contains("running unregistered"));
  // Asking for the default board ID lets the CORBA exception through, unlike Register, which
  // catches the failure and logs it.
  EXPECT_THROW(client->GetDefaultBoardID(), CORBA::Exception);
  EXPECT_EQ(client->GetMyBoardAddress(), 0);
}

TEST_F(RegistrarClientTest, RegistrationDocumentChoice) {
  StartProgram();
  // The four combinations of the two files give the order of choice: the program's own document,
  // then the shared one, then an empty JSON object.
  const struct {
    const char *name;
    bool own;
    bool shared;
    const char *registered;
  } cases[] = {{"both", true, true, "{\"own\":1}"},
               {"shared only", false, true, "{\"shared\":1}"},
               {"own only", true, false, "{\"own\":1}"},
               {"none", false, false, "{}"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = tmp.File(c.name);
    std::filesystem::create_directories(dir);
    if (c.own)
      tmp.Write(std::string(c.name) + "/TestProgram.json", "{\"own\":1}");
    if (c.shared)
      tmp.Write(std::string(c.name) + "/reg.json", "{\"shared\":1}");
    // Each case gets its own directory, so no file of an earlier case is found. The object goes
    // back to the previous directory at the end of each round.
    ScopedWorkingDirectory here(dir);
    // Overwriting replaces the entry of the round before, which is why the registry holds exactly
    // one entry every time.
    client->Register(object.in(), true);
    ASSERT_EQ(Entries().size(), 1u);
    EXPECT_EQ(Entries()[0].GetDescriptiveJSON(), c.registered);
  }

  // The explicit form registers the description's own document.
  PayloadDescription description = settings.GetRegistrarClientSettings().GetPayloadDescription();
  // A definite board ID is kept as given: the address checked below is 4 * 256 + 3 = 1027, with
  // the task ID still from the settings.
  description.SetBoardID(4);
  description.SetDescriptiveJSON("{\"given\":1}");
  client->Register(object.in(), description, true);
  EXPECT_EQ(log->LevelOf("RegistrarClient::Register 2: BoardID 4"),
            TarvoFramework::Logger::LT_DEBUG);
  ASSERT_EQ(Entries().size(), 1u);
  EXPECT_EQ(Entries()[0].GetDescriptiveJSON(), "{\"given\":1}");
  EXPECT_EQ(client->GetMyBoardAddress(), 4 * 256 + 3);
}

// Programs registered before this one at its address (255/3, and 2/3, which the default board
// ID makes the same) keep their entries: the program reads and writes only its own.
TEST_F(RegistrarClientTest, UpdateJSONRewritesTheDocumentAndReregisters) {
  ScopedWorkingDirectory here(tmp.Path());
  registry.registry.SetDefaultBoardID(2);
  StartProgram();
  RegisterOther("IOR:same-ids", "SameIDs", 255, 3);
  RegisterOther("IOR:same-address", "SameAddress", 2, 3);
  client->Register(object.in(), true);
  EXPECT_EQ(client->GetJSON(), "{}");
  // Filters by reference, because board and task cannot tell these entries apart: all three amount
  // to address 2/3.
  const auto others = [&] {
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto &entry : Entries())
      if (entry.GetIOR() != Ior())
        found.emplace_back(entry.GetIOR(), entry.GetDescriptiveJSON());
    return found;
  };
  const auto othersBefore = others();
  // Makes sure both strangers survived the overwriting registration; otherwise the later
  // comparison could hold for two empty lists.
  ASSERT_EQ(othersBefore.size(), 2u);

  const std::string json = "{\"interface\":[{\"pn\":\"X1\"}]}";
  EXPECT_TRUE(client->UpdateJSON(json));
  EXPECT_EQ(ReadFile(tmp.File("TestProgram.json")), json);
  EXPECT_EQ(client->GetJSON(), json);
  // One overwrite comes from Register above and the second from UpdateJSON, which registers again
  // to publish the new document.
  EXPECT_EQ(journal.Count("Register overwrite"), 2u);
  ASSERT_EQ(Entries().size(), 3u);
  // The program's entry stands last, after the two that were there before it.
  EXPECT_EQ(Entries()[2].GetIOR(), Ior()) << "the entry keeps the program's reference";
  EXPECT_EQ(Entries()[2].GetDescriptiveJSON(), json);
  EXPECT_EQ(others(), othersBefore);

  // A change in letter case only is no change.
  EXPECT_FALSE(client->UpdateJSON("{\"INTERFACE\":[{\"PN\":\"x1\"}]}"));
  // The file keeps its old spelling and the journal count stays at 2, so a false result means
  // neither a write nor a new registration.
  EXPECT_EQ(ReadFile(tmp.File("TestProgram.json")), json);
  EXPECT_EQ(journal.Count("Register overwrite"), 2u);

  // The document helpers of the remoting library edit the registered document.
  RegistrarClient::PRInterface interface;
  // This overload takes an interface record and merges it into the document, so the caller need
  // not build the JSON text.
  interface.pn = "X2";
  interface.swver = "1.0";
  EXPECT_TRUE(client->UpdateJSON(interface));
  EXPECT_NE(client->GetJSON().find("X2"), std::string::npos);
}

TEST_F(RegistrarClientTest, WithoutAnEntryTheDocumentCannotBeFound) {
  ScopedWorkingDirectory here(tmp.Path());
  StartProgram();
  // Both operations run without a prior Register, so the registry has no entry that carries the
  // program's reference.
  for (const auto &operation : std::vector<std::function<void()>>{
           [&] { client->GetJSON(); }, [&] { client->UpdateJSON("{}"); }}) {
    try {
      operation();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
      EXPECT_STREQ(e.what(), "Unable to locate address in payload descriptions");
    }
  }
  // UpdateJSON has to find the entry before it writes; a file left here would be picked up as the
  // program's own document at the next registration.
  EXPECT_FALSE(std::filesystem::exists(tmp.File("TestProgram.json")));
}

// The registry is unregistered from through the reference it was registered with: its name
// may be gone, or the naming service stopped, when a program stops.
TEST_F(RegistrarClientTest, UnregisterReachesTheRegistryItRegisteredWithWithoutItsName) {
  ScopedWorkingDirectory here(tmp.Path());
  StartProgram();
  client->Register(object.in(), true);
  // Only the name goes; the registry object stays active and can still be called through a
  // reference obtained earlier.
  broker->UnadvertiseInstance("Registrar", "");
  client->Unregister();
  EXPECT_EQ(journal.Count("Unregister"), 1u);
  EXPECT_TRUE(Entries().empty());
}

TEST_F(RegistrarClientTest, UnregisterIgnoresAMissingRegistryAndForgets) {
  ScopedWorkingDirectory here(tmp.Path());
  StartProgram();
  client->Register(object.in(), true);
  broker->UnadvertiseInstance("Registrar", "");
  // With the object deactivated too, the reference the client holds leads nowhere, so neither way
  // to the registry is left.
  broker->DeactivateInstance(registryServant.get());
  EXPECT_NO_THROW(client->Unregister());
  broker->AdvertizeInstance(registryServant.get(), "Registrar", "");
  // The registry can be reached again, but the failed attempt already dropped the record, so this
  // call sends nothing and the journal stays at 0.
  client->Unregister();
  EXPECT_EQ(journal.Count("Unregister"), 0u);
  EXPECT_EQ(Entries().size(), 1u) << "the unreachable registry kept the entry";

  // One object: only a recorded one is unregistered.
  client->Register(object.in(), true);
  // The registry's own reference serves as a valid object that the client never registered;
  // passing it must leave the program's entry alone.
  Tarvo::IRegistrar_var unrecorded =
      broker->GetNamedInstance<Tarvo::IRegistrar_var, Tarvo::IRegistrar>("Registrar", "");
  client->Unregister(unrecorded.in());
  EXPECT_EQ(journal.Count("Unregister"), 0u);
  client->Unregister(object.in());
  EXPECT_EQ(journal.Count("Unregister"), 1u);
  EXPECT_TRUE(Entries().empty());
}

TEST_F(RegistrarClientTest, DescriptionsAreTranslatedOnRequest) {
  ScopedWorkingDirectory here(tmp.Path());
  registry.registry.SetDefaultBoardID(2);
  StartProgram();
  RegisterOther("IOR:other", "Other", 5, 1);
  client->Register(object.in(), true);

  const auto raw = client->GetPayloadDescriptions(false);
  const auto translated = client->GetPayloadDescriptions(true);
  ASSERT_EQ(raw->size(), 2u);
  ASSERT_EQ(translated->size(), 2u);
  // Entries come in order of registration: the other program's is at the front and this program's
  // at the back.
  EXPECT_EQ(raw->front()->GetBoardID(), 5);
  EXPECT_EQ(raw->back()->GetBoardID(), 255);
  // Translation applies to the descriptions handed out: the same entry reads 255 raw and 2
  // translated.
  EXPECT_EQ(translated->back()->GetBoardID(), 2);

  const auto own = client->GetPayloadDescription(false);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->GetReadableName(), "TestProgram");
  EXPECT_EQ(own->GetBoardID(), 255);
  EXPECT_EQ(client->GetPayloadDescription(true)->GetBoardID(), 2);
}

TEST_F(RegistrarClientTest, AnnouncementsBecomeDeviceSignals) {
  StartProgram();
  std::vector<std::string> added;
  std::vector<std::string> removed;
  auto addedConnection =
      client->deviceAddedSubscriber.Subscribe([&](RegistrarClient &, const PayloadDescription &d) {
        added.push_back(d.GetReadableName());
      });
  auto removedConnection = client->deviceRemovedSubscriber.Subscribe(
      [&](RegistrarClient &, const PayloadDescription &d) {
        removed.push_back(d.GetReadableName());
      });
  client->SubscribeCallbacks(*program);

  const EventType registrationType("PayloadRegistrationEvent", "Brinewright-Pelm");
  // Builds a structured event and hands it straight to the program, so the result does not depend
  // on an event channel or its timing.
  const auto push = [&](const std::string &name, const EventType &type, const std::string &who) {
    PayloadRegistrationEvent event(name, type, *broker);
    auto description = boost::make_shared<PayloadDescription>();
    description->SetReadableName(who);
    event.Set(description);
    CosNotification::StructuredEvent_var structured = event.CreateStructuredEvent();
    program->push_structured_event(structured.in());
  };
  push("PayloadDeviceAdded", registrationType, "Mag");
  push("PayloadDeviceRemoved", registrationType, "Ctd");
  // The event name is right but the type is not, so the subscriber must not hear of it; the list
  // below holds \"Mag\" alone.
  push("PayloadDeviceAdded", EventType("EventBase", "Brinewright-Pelm"), "Wrong");
  EXPECT_EQ(added, std::vector<std::string>{"Mag"});
  EXPECT_EQ(removed, std::vector<std::string>{"Ctd"});
  EXPECT_TRUE(log->Contains("RegistrarClient::CallbackHandler::operator(): received event "
                            "name=PayloadDeviceAdded"));

  client->RevokeCallbacks();
  push("PayloadDeviceAdded", registrationType, "Late");
  // Still only \"Mag\": after RevokeCallbacks the signal's subscriber stays connected, but the
  // program's events no longer feed it.
  EXPECT_EQ(added.size(), 1u);
  // Subscribing again registers no second factory.
  EXPECT_NO_THROW(client->SubscribeCallbacks(*program));
  push("PayloadDeviceAdded", registrationType, "Again");
  EXPECT_EQ(added.back(), "Again");
}

TEST_F(RegistrarClientTest, NoEventNamesSubscribeNothing) {
  RegistrarClientSettings registrar = settings.GetRegistrarClientSettings();
  registrar.SetDeviceAddedEventName("");
  registrar.SetDeviceChangedEventName("");
  registrar.SetDeviceRemovedEventName("");
  settings.SetRegistrarClientSettings(registrar);
  StartProgram();
  // Empty event names switch the announcements off, so this call has nothing to connect and also
  // leaves the event type unclaimed.
  client->SubscribeCallbacks(*program);
  // No factory was registered: the type is still free.
  EXPECT_NO_THROW(program->RegisterEventClassFactory(
      EventType("PayloadRegistrationEvent", "Brinewright-Pelm"),
      boost::make_shared<EventTransceiver::TEventClassFactory<EventBase>>(), true));
}
