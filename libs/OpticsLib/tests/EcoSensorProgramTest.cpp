// The EcoSensor host as the vehicle runs it: beside omniNames, the event manager stand-in and
// the registry stand-in, against a scripted sensor on a pseudo-terminal.
#include "OpticsLib/EcoSensorSettings.h"

#include "OpticsTesting.h"

#include "TarvoFramework/BwtTarvoObjectBroker.h"
#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RegistryFixture.h"
#include "TarvoTesting/Wait.h"
#include "Tidings/SendCommandCompleteEvent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::EcoSensorLib::EcoSensorSettings;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

const std::chrono::milliseconds patience(30000);
const std::string &Menu = OpticsTesting::SensorMenu;

class EcoSensorProgramTest : public NamingServiceTest {
protected:
  void SetUp() override {
    NamingServiceTest::SetUp();
    dir = tmp.File("optics");
    std::filesystem::create_directories(dir);
    sensor.Answer("!!!!!", Menu);
  }

  void TearDown() override {
    recorder.reset();
    program.reset();
    registry.reset();
    eventManager.reset();
    broker.reset();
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
    recorder = std::make_unique<EventRecorder>(broker->ORB().in(), "optics-test");
  }

  void WriteSettings(bool pelmTarget) {
    EcoSensorSettings settings;
    Tidings::EventTransceiverSettings &events = settings.GetEventTransceiverSettings();
    events.eventServiceName = EventManagerProcess::Name();
    events.eventServiceKind = EventManagerProcess::Kind();
    events.SetEventNameFilter({"GPSSample", "Shutdown"});
    settings.SetGPSEventSettings({"GPSSample", "GPSSample", "Brinewright-Pelm"});
    settings.SetShutdownEventSettings({"Shutdown", "EventBase", "Brinewright-Pelm"});
    settings.SetCommandCompleteEventSettings(
        {"CommandComplete", "SendCommandCompleteEvent", "Brinewright-Pelm"});
    settings.SetSensorCmdToken("ECO");
    settings.SetSampleStart("99/");
    settings.SetOutFileName(dir + "/samples.txt");
    settings.SetRXDelaySeconds(1);
    settings.SetWakeUpDelaySeconds(0);
    settings.SetPowerOnVerb(power.Path() + " on");
    settings.SetPowerOffVerb(power.Path() + " off");
    TarvoFramework::SerialPortSettings port;
    port.SetPortName(sensor.DevicePath().c_str());
    settings.SetPortSettings(port);
    const std::string path = dir + "/OpticsSensor-config.xml";
    if (pelmTarget)
      OpticsTesting::SaveWithPowerVerbs(settings, path);
    else
      settings.Save(path);
  }

  void StartProgram() {
    program = std::make_unique<ChildProcess>(
        ServerCommand({BuiltProgram("EcoSensor")}, *naming), dir + "/EcoSensor.log", dir);
  }

  std::string Log() const { return ReadFile(dir + "/EcoSensor.log"); }

  Tarvo::IPingableCommandableWithEvents_ptr Resolve() {
    Tarvo::IPingableCommandableWithEvents_var object;
    WaitUntil(
        [&] {
          try {
            CORBA::Object_var found = ResolveName(broker->ORB().in(), "EcoSensor", "");
            object = Tarvo::IPingableCommandableWithEvents::_narrow(found.in());
            return !CORBA::is_nil(object.in());
          } catch (const CORBA::Exception &) {
            return false;
          }
        },
        patience);
    return object._retn();
  }

  void Call(const std::string &text, const std::string &transactionID) {
    CORBA::Any command;
    command <<= text.c_str();
    CORBA::Any_var result;
    device->SendCommand(command, "test", transactionID.c_str(), result.out());
  }

  // The result text of the completion event of the transaction.
  std::string Completion(const std::string &transactionID) {
    std::string result;
    recorder->WaitFor(
        [&](const std::vector<CosNotification::StructuredEvent> &events) {
          for (const auto &e : events) {
            if (std::string("CommandComplete") != e.header.fixed_header.event_name.in())
              continue;
            Tidings::SendCommandCompleteEvent completion(*broker);
            completion.InitFromStructuredEvent(e);
            if (completion.TransactionID() == transactionID) {
              result = completion.ResultVariantString();
              return true;
            }
          }
          return false;
        },
        30000);
    return result;
  }

  std::string dir;
  FakeCommand power{tmp.Path(), "pelm"};
  PtyInstrument sensor;
  std::unique_ptr<EventManagerProcess> eventManager;
  std::unique_ptr<RegistryProcess> registry;
  std::unique_ptr<ChildProcess> program;
  std::unique_ptr<ArgV> args;
  std::unique_ptr<TarvoFramework::ObjectBroker> broker;
  std::unique_ptr<EventRecorder> recorder;
  Tarvo::IPingableCommandableWithEvents_var device;
};

} // namespace

TEST_F(EcoSensorProgramTest, AMissingSettingsFileExitsWithOne) {
  StartProgram();
  EXPECT_EQ(program->WaitExitCode(20000), 1);
  EXPECT_THAT(Log(), StartsWith("OpticsSensor EcoSensorProgram Compiled at "));
  EXPECT_THAT(Log(), HasSubstr("Caught exception St16invalid_argument: EcoSensorSettings::Load: "
                               "could not stat 'OpticsSensor-config.xml' (errno=2 '" +
                               std::string(std::strerror(2)) + "')\n"));
}

TEST_F(EcoSensorProgramTest, CommandsCompleteThroughTheEventManager) {
  StartSystem();
  WriteSettings(false);
  StartProgram();
  device = Resolve();
  ASSERT_FALSE(CORBA::is_nil(device.in())) << Log();
  EXPECT_GT(device->Ping(), 0.0);
  // The start entry's stop is answered by the menu; a second stop has nothing to do.
  ASSERT_TRUE(sensor.Expect("!!!!!", patience)) << Log();
  EXPECT_THROW(Call("ECO --stop", "tx1"), Tarvo::WillCompleteAsynchronously);
  EXPECT_EQ(Completion("tx1"), "ACK");
  EXPECT_THROW(Call("ECO --setavg 0", "tx2"), Tarvo::BadParameter);
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitExitCode(20000), 0) << Log();
}

TEST_F(EcoSensorProgramTest, TheShutdownEventSwitchesTheSensorOff) {
  StartSystem();
  WriteSettings(true);
  StartProgram();
  device = Resolve();
  ASSERT_FALSE(CORBA::is_nil(device.in())) << Log();
  // The start entry switches the sensor off and waits its minute before switching it on.
  ASSERT_TRUE(WaitUntil([&] { return power.Calls().size() == 1; }, patience)) << Log();

  CORBA::Object_var manager = ResolveName(broker->ORB().in(), EventManagerProcess::Name(), "");
  CosNotifyComm::StructuredPushConsumer_var consumer =
      CosNotifyComm::StructuredPushConsumer::_narrow(manager.in());
  consumer->push_structured_event(MakeEvent("Shutdown", "EventBase"));
  ASSERT_TRUE(WaitUntil([&] { return power.Calls().size() == 2; }, patience)) << Log();
  EXPECT_EQ(power.Calls(), (std::vector<std::string>{"off", "off"}));

  // The program still answers, but takes no command.
  try {
    Call("ECO --stop", "tx");
    ADD_FAILURE() << "a command was taken after the shutdown";
  } catch (const Tarvo::NotReady &e) {
    EXPECT_STREQ(e.message.in(), "EcoSensorProg has shut down");
  } catch (const CORBA::Exception &e) {
    ADD_FAILURE() << e._name() << "\n" << Log();
  }
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitExitCode(20000), 0) << Log();
  // The end of serving does not switch the sensor off a second time.
  EXPECT_EQ(power.Calls().size(), 2u);
}
