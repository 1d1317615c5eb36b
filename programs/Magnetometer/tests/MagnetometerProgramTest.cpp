// The Magnetometer program as the vehicle runs it: beside omniNames, the
// event manager stand-in and the Registrar, against the simulated instrument.
#include "MagMessageEvent.h"
#include "MagnetometerProgramSettings.h"
#include "MagnetometerSimulator.h"
#include "RegistrarSettings.h"

#include "Tidings/GPSSampleEvent.h"
#include "Tidings/SendCommandCompleteEvent.h"

#include "TarvoFramework/BwtTarvoObjectBroker.h"

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Wait.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::Magnetometer::MagnetometerProgramSettings;
using Brinewright::MagSim::MagnetometerSimulator;

namespace {

const std::chrono::milliseconds patience(30000);

class MagnetometerProgramTest : public NamingServiceTest {
protected:
  void SetUp() override {
    NamingServiceTest::SetUp();
    dir = tmp.File("magnetometer");
    std::filesystem::create_directories(dir);
  }

  void TearDown() override {
    recorder.reset();
    magnetometer.reset();
    registrar.reset();
    eventManager.reset();
    broker.reset();
    NamingServiceTest::TearDown();
  }

  std::vector<std::string> Argv(const std::string &program) {
    return ServerCommand({BuiltProgram(program)}, *naming);
  }

  int ExitStatus(ChildProcess &process) { return process.WaitExitCode(20000); }

  // Everything but the magnetometer program, and this process's ORB.
  void StartSystem() {
    eventManager = std::make_unique<EventManagerProcess>(*naming, tmp.File("eventmanager"));
    const std::string registrarDir = tmp.File("registrar");
    std::filesystem::create_directories(registrarDir);
    RegistrarSettings registrarSettings;
    Tidings::EventTransceiverSettings events = registrarSettings.GetEventTransceiverSettings();
    events.eventServiceName = EventManagerProcess::Name();
    events.eventServiceKind = EventManagerProcess::Kind();
    registrarSettings.SetEventTransceiverSettings(events);
    registrarSettings.Save(registrarDir + "/Registrar-config.xml");
    registrar = std::make_unique<ChildProcess>(Argv("Registrar"),
                                               registrarDir + "/Registrar.log", registrarDir);
    args = std::make_unique<ArgV>(naming->OrbArgs());
    broker = std::make_unique<TarvoFramework::ObjectBroker>(false);
    int argc = args->argc();
    char **argv = args->argv();
    broker->Initialize(argc, argv);
    recorder = std::make_unique<EventRecorder>(broker->ORB().in(), "magnetometer-test");
  }

  void WriteSettings() {
    MagnetometerProgramSettings settings;
    Tidings::SensorProgramSettings &server = settings.GetSensorProgramSettings();
    server.GetEventTransceiverSettings().eventServiceName = EventManagerProcess::Name();
    server.GetEventTransceiverSettings().eventServiceKind = EventManagerProcess::Kind();
    server.GetEventTransceiverSettings().SetEventNameFilter({"GPSSample", "Shutdown"});
    Magnetometer::MagnetometerControllerSettings controller = settings.GetControllerSettings();
    Magnetometer::MagnetometerProtocolSettings protocol =
        controller.GetMagnetometerProtocolSettings();
    TarvoFramework::SerialPortSettings port = protocol.GetSerialPortSettings();
    port.SetPortName(simulator.LinkPath().c_str());
    protocol.SetSerialPortSettings(port);
    controller.SetMagnetometerProtocolSettings(protocol);
    TarvoFramework::FileSetSettings files = controller.GetFileSetSettings();
    files.SetWorkingDirectory(dir + "/data");
    files.SetArchiveDirectory(dir + "/archive");
    std::filesystem::create_directories(dir + "/data");
    std::filesystem::create_directories(dir + "/archive");
    controller.SetFileSetSettings(files);
    settings.SetControllerSettings(controller);
    settings.Save(dir + "/Magnetometer-config.xml", false);
  }

  void StartMagnetometer() {
    magnetometer = std::make_unique<ChildProcess>(Argv("Magnetometer"),
                                                  dir + "/Magnetometer.log", dir);
  }

  std::string Log() const {
    std::ifstream in(dir + "/Magnetometer.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  template <class Interface> typename Interface::_ptr_type Resolve(const char *name) {
    typename Interface::_var_type object;
    WaitUntil(
        [&] {
          try {
            CORBA::Object_var found = ResolveName(broker->ORB().in(), name, "");
            object = Interface::_narrow(found.in());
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

  // A command as a caller sends it; the result comes as an array of octets.
  std::string Call(const std::string &text, const std::string &requester = "",
                   const std::string &transactionID = "") {
    CORBA::Any_var result;
    sensor->SendCommand(Text(text), requester.c_str(), transactionID.c_str(), result.out());
    std::vector<unsigned char> bytes;
    broker->AnyToCppVector(bytes, result.in());
    return std::string(bytes.begin(), bytes.end());
  }

  // The registry's DUMP text; empty while it does not answer.
  std::string Dump() {
    try {
      Tarvo::IRegistrarProcess_var registry = Resolve<Tarvo::IRegistrarProcess>("Registrar");
      if (CORBA::is_nil(registry.in()))
        return "";
      CORBA::Any_var result;
      registry->SendCommand(Text("DUMP"), "", "", result.out());
      const char *text = nullptr;
      return (result.in() >>= text) ? text : "";
    } catch (const CORBA::Exception &) {
      return "";
    }
  }

  static bool HasEvent(const std::vector<CosNotification::StructuredEvent> &events,
                       const std::string &name) {
    for (const auto &e : events)
      if (name == e.header.fixed_header.event_name.in())
        return true;
    return false;
  }

  std::string dir;
  MagnetometerSimulator simulator{tmp.File("ttyMAG")};
  std::unique_ptr<EventManagerProcess> eventManager;
  std::unique_ptr<ChildProcess> registrar;
  std::unique_ptr<ChildProcess> magnetometer;
  std::unique_ptr<ArgV> args;
  std::unique_ptr<TarvoFramework::ObjectBroker> broker;
  std::unique_ptr<EventRecorder> recorder;
  Tarvo::ISensorWithEvents_var sensor;
};

TEST_F(MagnetometerProgramTest, MissingConfigExitsWithOne) {
  StartMagnetometer();
  EXPECT_EQ(ExitStatus(*magnetometer), 1);
  EXPECT_NE(Log().find("Caught "), std::string::npos) << Log();
}

TEST_F(MagnetometerProgramTest, ServesCommandsAndPublishesEveryMinute) {
  StartSystem();
  WriteSettings();
  // As the process monitor's tiers do: the registry serves before the program registers.
  ASSERT_TRUE(WaitUntil([&] { return Dump().rfind("0 items", 0) == 0; }, patience));
  StartMagnetometer();
  sensor = Resolve<Tarvo::ISensorWithEvents>("Magnetometer");
  ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
  ASSERT_TRUE(WaitUntil([&] { return Dump().rfind("1 items", 0) == 0; }, patience)) << Dump();

  // Parse errors come back at once; nothing reaches the instrument.
  try {
    Call("MAG --start x");
    ADD_FAILURE();
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ(e.parameterName.in(), "command");
    EXPECT_STREQ(e.message.in(), "Too many arguments");
  }
  CORBA::Any_var octets =
      broker->CppVectorToAny(std::vector<unsigned char>{'M', 'A', 'G'}, CORBA::_tc_octet);
  CORBA::Any_var ignored;
  EXPECT_THROW(sensor->SendCommand(octets.in(), "", "", ignored.out()), Tarvo::BadParameter);
  EXPECT_EQ(simulator.Received(), "");

  EXPECT_EQ(Call("mag --START"), " ");
  EXPECT_TRUE(simulator.IsCycling());

  // Asynchronous: the result follows as a command-complete event.
  EXPECT_THROW(Call("MAG --autostart yes", "shore", "tx-9"), Tarvo::WillCompleteAsynchronously);
  ASSERT_TRUE(recorder->WaitFor(
      [](const auto &events) { return HasEvent(events, "CommandComplete"); }, 30000));
  for (const auto &e : recorder->Events()) {
    if (std::string("CommandComplete") != e.header.fixed_header.event_name.in())
      continue;
    Tidings::SendCommandCompleteEvent completion(*broker);
    completion.InitFromStructuredEvent(e);
    EXPECT_EQ(completion.TransactionID(), "tx-9");
    EXPECT_TRUE(completion.Successful());
  }
  EXPECT_TRUE(std::filesystem::exists(dir + "/Magnetometer-persistent-config.xml"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/Magnetometer-persistent-config.xml.md5"));

  // A position from the GPS program reaches the per-minute event.
  Tidings::GPSSampleEvent sample("GPSSample", Tidings::EventType("GPSSample", "Brinewright-Pelm"),
                                 *broker);
  sample.SetGPS(47.5, -122.25, 9);
  Tarvo::IEventReceiver_var events = Resolve<Tarvo::IEventReceiver>("EventManager");
  CosNotification::StructuredEvent_var structured = sample.CreateStructuredEvent();
  events->push_structured_event(structured.in());

  ASSERT_TRUE(recorder->WaitFor(
      [](const auto &events) { return HasEvent(events, "MagnetometerRawData"); }, 100000))
      << Log();
  for (const auto &e : recorder->Events()) {
    if (std::string("MagnetometerRawData") != e.header.fixed_header.event_name.in())
      continue;
    Tidings::MagMessageEvent minute(*broker);
    minute.InitFromStructuredEvent(e);
    EXPECT_NEAR(minute.GetFilteredMagField(), 52123.4567f, 0.01f);
    EXPECT_TRUE(minute.HasSignalQuality());
    double latitude = 0, longitude = 0;
    minute.GetGenerationLocation(latitude, longitude);
    EXPECT_NEAR(latitude, 47.5, 1e-4);
    EXPECT_NEAR(longitude, -122.25, 1e-4);
    break;
  }

  // The records of this minute, with CR LF line ends.
  const std::time_t now = std::time(nullptr);
  char minute[16];
  std::strftime(minute, sizeof minute, "%Y%m%d%H%M", std::gmtime(&now));
  const std::string data = Call(std::string("MAG --getdata ") + minute);
  EXPECT_NE(data.find("RAW,"), std::string::npos) << data;
  EXPECT_NE(data.find("\r\n"), std::string::npos);

  // The system's shutdown event ends the program and stops the instrument.
  events->push_structured_event(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(ExitStatus(*magnetometer), 0) << Log();
  EXPECT_FALSE(simulator.IsCycling());
}

} // namespace
