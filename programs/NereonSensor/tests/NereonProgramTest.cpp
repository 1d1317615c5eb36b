// The wave-sensor program as the vehicle runs it: beside omniNames, the
// event manager stand-in and the registry stand-in, against the simulated
// sensor.
#include "NereonProgramSettings.h"
#include "NereonSimulator.h"

#include "Tidings/SendCommandCompleteEvent.h"

#include "TarvoFramework/BwtTarvoObjectBroker.h"

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RegistryFixture.h"
#include "TarvoTesting/Wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::Nereon::NereonProgramSettings;
using Brinewright::NereonSim::NereonSimulator;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

const std::chrono::milliseconds patience(30000);

class NereonProgramTest : public NamingServiceTest {
protected:
  void SetUp() override {
    NamingServiceTest::SetUp();
    dir = tmp.File("nereon");
    std::filesystem::create_directories(dir);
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
    recorder = std::make_unique<EventRecorder>(broker->ORB().in(), "nereon-test");
  }

  void WriteSettings(int noResponseTries) {
    NereonProgramSettings settings;
    Tidings::EventTransceiverSettings &events = settings.GetEventTransceiverSettings();
    events.eventServiceName = EventManagerProcess::Name();
    events.eventServiceKind = EventManagerProcess::Kind();
    events.SetEventNameFilter({"GPSSample", "Shutdown"});
    settings.SetGPSEventSettings(
        Tidings::EventSettings("GPSSample", "GPSSample", "Brinewright-Pelm"));
    Nereon::NereonControllerSettings controller = settings.GetControllerSettings();
    controller.powerOnDelaySeconds = 0;
    controller.poweronConfigSeconds = 1;
    controller.noResponseTries = noResponseTries;
    controller.responseTimeoutSeconds = 1;
    settings.SetControllerSettings(controller);
    TarvoFramework::SerialPortSettings sensorPort;
    sensorPort.SetPortName(simulator.LinkPath().c_str());
    settings.SetSerialPortSettings(sensorPort);
    TarvoFramework::SerialPortSettings gpsPort;
    gpsPort.SetPortName(gps.DevicePath().c_str());
    settings.SetGPSPortSettings(gpsPort);
    settings.SetCommandCompleteEventSettings(
        Tidings::EventSettings("CommandComplete", "SendCommandCompleteEvent", "Brinewright-Pelm"));
    settings.RawDataEventSettings(
        Tidings::EventSettings("NereonRawData", "NereonRawDataEvent", "Brinewright-Pelm"));
    settings.Save(dir + "/NereonSensor-config.xml");
  }

  void StartProgram() {
    program = std::make_unique<ChildProcess>(
        ServerCommand({BuiltProgram("NereonSensor")}, *naming),
        dir + "/NereonSensor.log", dir);
  }

  std::string Log() const {
    std::ifstream in(dir + "/NereonSensor.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The lines of the log that tell what went wrong.
  std::string Tail() const {
    std::istringstream lines(Log());
    std::string line, kept;
    while (std::getline(lines, line))
      if (line.find("aught") != std::string::npos || line.find("hutdown") != std::string::npos ||
          line.find("rror") != std::string::npos)
        kept += line + "\n";
    return kept.substr(0, 5000);
  }

  Tarvo::ICommandablePayloadDeviceWithEvents_ptr Resolve() {
    Tarvo::ICommandablePayloadDeviceWithEvents_var object;
    WaitUntil(
        [&] {
          try {
            CORBA::Object_var found = ResolveName(broker->ORB().in(), "Nereon", "");
            object = Tarvo::ICommandablePayloadDeviceWithEvents::_narrow(found.in());
            return !CORBA::is_nil(object.in());
          } catch (const CORBA::Exception &) {
            return false;
          }
        },
        patience);
    return object._retn();
  }

  static CORBA::Any Text(const std::string &text) {
    CORBA::Any any;
    any <<= text.c_str();
    return any;
  }

  // The result of a command that is refused at once, as octets.
  std::string Call(const std::string &text) {
    CORBA::Any_var result;
    sensor->SendCommand(Text(text), "test", "tx", result.out());
    std::vector<unsigned char> bytes;
    broker->AnyToCppVector(bytes, result.in());
    return std::string(bytes.begin(), bytes.end());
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
  NereonSimulator simulator{tmp.File("ttyNereon")};
  PtyInstrument gps;
  std::unique_ptr<EventManagerProcess> eventManager;
  std::unique_ptr<RegistryProcess> registry;
  std::unique_ptr<ChildProcess> program;
  std::unique_ptr<ArgV> args;
  std::unique_ptr<TarvoFramework::ObjectBroker> broker;
  std::unique_ptr<EventRecorder> recorder;
  Tarvo::ICommandablePayloadDeviceWithEvents_var sensor;
};

} // namespace

TEST_F(NereonProgramTest, AMissingSettingsFileExitsWithOne) {
  StartProgram();
  EXPECT_EQ(program->WaitExitCode(20000), 1);
  EXPECT_THAT(Log(), HasSubstr("could not read the size"));
}

TEST_F(NereonProgramTest, ServesCommandsAndEndsOnTheShutdownEvent) {
  StartSystem();
  WriteSettings(1);
  StartProgram();
  sensor = Resolve();
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();

  EXPECT_THROW(Call("nereon --VERSION"), Tarvo::WillCompleteAsynchronously);
  const std::string version = Completion("tx");
  EXPECT_THAT(version, StartsWith("ACK,\tnereon --VERSION,\t"));
  EXPECT_THAT(version, HasSubstr("$PDTWL,VER,NEREON-SIM,1.0*"));

  EXPECT_EQ(Call("Nereon --nothing"), "NAK,\tNereon --nothing unknown command");
  CORBA::Any number;
  number <<= CORBA::Long(7);
  CORBA::Any_var ignored;
  try {
    sensor->SendCommand(number, "", "", ignored.out());
    ADD_FAILURE() << "a number was taken";
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ(e.parameterName.in(), "command");
    EXPECT_STREQ(e.message.in(), "Incoming command type is not a string");
  }

  // The raw text of the sensor goes out as events.
  simulator.PowerOn();
  EXPECT_TRUE(recorder->WaitFor(
      [](const auto &events) {
        for (const auto &e : events)
          if (std::string("NereonRawData") == e.header.fixed_header.event_name.in())
            return true;
        return false;
      },
      30000));

  CORBA::Object_var manager = ResolveName(broker->ORB().in(), EventManagerProcess::Name(), "");
  CosNotifyComm::StructuredPushConsumer_var consumer =
      CosNotifyComm::StructuredPushConsumer::_narrow(manager.in());
  consumer->push_structured_event(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(program->WaitExitCode(30000), 0) << Tail();
}

TEST_F(NereonProgramTest, ASilentSensorTimesOutAfterItsTries) {
  StartSystem();
  WriteSettings(3);
  simulator.SetSilent(true);
  StartProgram();
  sensor = Resolve();
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  EXPECT_THROW(Call("Nereon --version"), Tarvo::WillCompleteAsynchronously);
  EXPECT_EQ(Completion("tx"), "NAK,\tNereon --version timed out without a correct response");
  EXPECT_EQ(simulator.CountReceived("$PDTWL,VER*"), 3u);
}
