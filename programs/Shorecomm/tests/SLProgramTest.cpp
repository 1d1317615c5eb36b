// The Shorecomm program as the vehicle runs it: beside omniNames and the
// event manager stand-in, commanded through its servant.
#include "SLProgramSettings.h"

#include "Tidings/SendCommandCompleteEvent.h"

#include "TarvoFramework/BwtTarvoLoadSaveBoostXml.h"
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
using Brinewright::Shorecomm::SLProgramSettings;

namespace {

const std::chrono::milliseconds patience(30000);

class SLProgramTest : public NamingServiceTest {
protected:
  void SetUp() override {
    NamingServiceTest::SetUp();
    dir = tmp.File("shorecomm");
    std::filesystem::create_directories(dir);
  }

  void TearDown() override {
    recorder.reset();
    shorecomm.reset();
    registry.reset();
    eventManager.reset();
    sensor = Tarvo::ISensorWithEvents::_nil();
    broker.reset();
    DestroyProcessOrb();
    NamingServiceTest::TearDown();
  }

  void StartSystem() {
    eventManager = std::make_unique<EventManagerProcess>(*naming, tmp.File("eventmanager"));
    registry = std::make_unique<RegistryProcess>(*naming, tmp.File("registry"));
    args = std::make_unique<ArgV>(naming->OrbArgs());
    broker = std::make_unique<TarvoFramework::ObjectBroker>(false);
    int argc = args->argc();
    char **argv = args->argv();
    broker->Initialize(argc, argv);
    recorder = std::make_unique<EventRecorder>(broker->ORB().in(), "shorecomm-test");
  }

  void WriteSettings() {
    SLProgramSettings settings;
    Tidings::SensorProgramSettings &server = settings.GetSensorProgramSettings();
    server.GetEventTransceiverSettings().eventServiceName = EventManagerProcess::Name();
    server.GetEventTransceiverSettings().eventServiceKind = EventManagerProcess::Kind();
    server.GetEventTransceiverSettings().SetEventNameFilter({"GPSSample", "Shutdown"});
    settings.Save(dir + "/Shorecomm-config.xml", false);
  }

  void StartShorecomm() {
    shorecomm = std::make_unique<ChildProcess>(
        ServerCommand({BuiltProgram("Shorecomm")}, *naming), dir + "/Shorecomm.log", dir);
  }

  std::string Log() const {
    std::ifstream in(dir + "/Shorecomm.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void ResolveSensor() {
    WaitUntil(
        [&] {
          try {
            CORBA::Object_var found = ResolveName(broker->ORB().in(), "Shorecomm", "");
            sensor = Tarvo::ISensorWithEvents::_narrow(found.in());
            return !CORBA::is_nil(sensor.in());
          } catch (const CORBA::Exception &) {
            return false;
          }
        },
        patience);
  }

  std::string Call(const std::string &text, const std::string &requester = "",
                   const std::string &transactionID = "") {
    CORBA::Any command;
    command <<= text.c_str();
    CORBA::Any_var result;
    sensor->SendCommand(command, requester.c_str(), transactionID.c_str(), result.out());
    std::vector<unsigned char> bytes;
    broker->AnyToCppVector(bytes, result.in());
    return std::string(bytes.begin(), bytes.end());
  }

  std::string dir;
  std::unique_ptr<EventManagerProcess> eventManager;
  std::unique_ptr<RegistryProcess> registry;
  std::unique_ptr<ChildProcess> shorecomm;
  std::unique_ptr<ArgV> args;
  std::unique_ptr<TarvoFramework::ObjectBroker> broker;
  std::unique_ptr<EventRecorder> recorder;
  Tarvo::ISensorWithEvents_var sensor;
};

TEST_F(SLProgramTest, MissingConfigExitsWithOne) {
  StartShorecomm();
  EXPECT_EQ(shorecomm->WaitExitCode(20000), 1);
  EXPECT_NE(Log().find("Caught "), std::string::npos) << Log();
}

TEST_F(SLProgramTest, EmptyConfigIsFilledWithTheDefaults) {
  std::ofstream(dir + "/Shorecomm-config.xml").close();
  StartShorecomm();
  // The default event service is a placeholder, so the program goes no further.
  EXPECT_EQ(shorecomm->WaitExitCode(20000), 1);
  const std::string xml =
      TarvoFramework::ReadEntireFileToString(dir + "/Shorecomm-config.xml", true);
  EXPECT_EQ(xml, TarvoFramework::BoostXmlDetail::Render(SLProgramSettings()));
}

TEST_F(SLProgramTest, ServesCommandsAndEndsOnShutdown) {
  StartSystem();
  WriteSettings();
  StartShorecomm();
  ResolveSensor();
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();

  CORBA::Any number;
  number <<= static_cast<CORBA::Long>(5);
  CORBA::Any_var ignored;
  try {
    sensor->SendCommand(number, "", "", ignored.out());
    ADD_FAILURE();
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ(e.parameterName.in(), "command");
    EXPECT_STREQ(e.message.in(), "Incoming command type is not a string");
  }
  const struct {
    const char *line;
    const char *error;
  } refused[] = {{"Shorecomm --synch", "Unrecognized command 'Shorecomm --synch'"},
                 {"Shorecomm --activate a b", "Too many arguments"}};
  for (const auto &c : refused) {
    try {
      Call(c.line);
      ADD_FAILURE() << c.line;
    } catch (const Tarvo::BadParameter &e) {
      EXPECT_STREQ(e.parameterName.in(), "command");
      EXPECT_STREQ(e.message.in(), c.error);
    }
  }

  // Synchronously, then asynchronously with a completion event.
  Call("shorecomm --ACTIVATE");
  EXPECT_THROW(Call("Shorecomm --deactivate", "shore", "tx-7"), Tarvo::WillCompleteAsynchronously);
  ASSERT_TRUE(recorder->WaitFor(
      [](const auto &events) {
        for (const auto &e : events)
          if (std::string("CommandComplete") == e.header.fixed_header.event_name.in())
            return true;
        return false;
      },
      30000));
  for (const auto &e : recorder->Events()) {
    if (std::string("CommandComplete") != e.header.fixed_header.event_name.in())
      continue;
    Tidings::SendCommandCompleteEvent completion(*broker);
    completion.InitFromStructuredEvent(e);
    EXPECT_EQ(completion.TransactionID(), "tx-7");
    EXPECT_TRUE(completion.Successful());
  }

  const struct {
    const char *line;
    const char *duration;
  } connects[] = {{"Shorecomm --connect", "21600"},
                  {"Shorecomm --connect 600", "600"},
                  {"Shorecomm --connect 99999", "21600"},
                  {"Shorecomm --connect abc", "0"}};
  for (const auto &c : connects) {
    Call(c.line);
    const std::string line = std::string("StayConnected with duration = ") + c.duration + "\n";
    EXPECT_TRUE(WaitUntil([&] { return Log().find(line) != std::string::npos; })) << c.line;
  }

  Tarvo::IEventReceiver_var events;
  {
    CORBA::Object_var found = ResolveName(broker->ORB().in(), "EventManager", "");
    events = Tarvo::IEventReceiver::_narrow(found.in());
  }
  events->push_structured_event(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(shorecomm->WaitExitCode(20000), 0) << Log();
}

} // namespace
