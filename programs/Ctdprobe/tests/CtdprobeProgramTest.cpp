// The CTD program as the vehicle runs it: beside omniNames, the event manager
// stand-in and the Registrar, against the simulated instrument.
#include "CtdSimulator.h"
#include "CtdprobeProgramSettings.h"
#include "CtdprobeSampleEvent.h"
#include "RegistrarSettings.h"

#include "Tidings/GPSSampleEvent.h"
#include "Tidings/SendCommandCompleteEvent.h"
#include "Tidings/TelemetrySettingsChangedEvent.h"

#include "TarvoFramework/BwtTarvoObjectBroker.h"

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Wait.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::Ctdprobe::CtdprobeProgramSettings;
using Brinewright::CtdSim::CtdSimulator;

namespace {

const std::chrono::milliseconds patience(60000);

class CtdprobeProgramTest : public NamingServiceTest {
protected:
  void SetUp() override {
    NamingServiceTest::SetUp();
    dir = tmp.File("ctdprobe");
    std::filesystem::create_directories(dir);
    simulator.SetOxygenSensor(false);
    simulator.SetSamplePeriod(CtdSimulator::Millis(500));
  }

  void TearDown() override {
    recorder.reset();
    if (program)
      program->Stop();
    program.reset();
    registrar.reset();
    eventManager.reset();
    broker.reset();
    NamingServiceTest::TearDown();
  }

  std::vector<std::string> Argv(const std::string &path) {
    return ServerCommand({BuiltProgram(path)}, *naming);
  }

  // Everything but the CTD program, and this process's ORB.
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
    recorder = std::make_unique<EventRecorder>(broker->ORB().in(), "ctdprobe-test");
    ASSERT_TRUE(WaitUntil([&] { return Dump().rfind("0 items", 0) == 0; }, patience));
  }

  void StartProgram() {
    CtdprobeProgramSettings settings;
    Tidings::SensorProgramSettings &server = settings.GetSensorProgramSettings();
    server.SetServerName("Ctdprobe");
    server.GetEventTransceiverSettings().eventServiceName = EventManagerProcess::Name();
    server.GetEventTransceiverSettings().eventServiceKind = EventManagerProcess::Kind();
    server.GetEventTransceiverSettings().SetEventNameFilter({"GPSSample", "Shutdown"});
    Ctdprobe::CtdprobeControllerSettings controller = settings.GetControllerSettings();
    Ctdprobe::CtdprobeSensorSettings sensor = controller.GetSensorSettings();
    TarvoFramework::SerialPortSettings port = sensor.GetSerialPortSettings();
    port.SetPortName(simulator.LinkPath().c_str());
    sensor.SetSerialPortSettings(port);
    controller.SetSensorSettings(sensor);
    TarvoFramework::FileSetSettings files = controller.GetFileSetSettings();
    files.SetWorkingDirectory(dir + "/data");
    files.SetArchiveDirectory(dir + "/archive");
    std::filesystem::create_directories(dir + "/data");
    std::filesystem::create_directories(dir + "/archive");
    controller.SetFileSetSettings(files);
    controller.SetPersistentXMLFileName("Ctdprobe-state.xml");
    settings.SetControllerSettings(controller);
    settings.Save(dir + "/Ctdprobe-config.xml");
    program = std::make_unique<ChildProcess>(Argv("Ctdprobe"),
                                             dir + "/Ctdprobe.log", dir);
    sensor_ = Resolve<Tarvo::ISensorWithEvents>("Ctdprobe");
    ASSERT_FALSE(CORBA::is_nil(sensor_.in())) << Log();
    ASSERT_TRUE(WaitUntil([&] { return Dump().rfind("1 items", 0) == 0; }, patience)) << Dump();
  }

  std::string Log() const {
    std::ifstream in(dir + "/Ctdprobe.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t LogCount(const std::string &text) const {
    const std::string log = Log();
    std::size_t count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
      ++count;
    return count;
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

  std::string Call(const std::string &text, const std::string &requester = "",
                   const std::string &transactionID = "") {
    CORBA::Any_var result;
    sensor_->SendCommand(Text(text), requester.c_str(), transactionID.c_str(), result.out());
    std::vector<unsigned char> bytes;
    broker->AnyToCppVector(bytes, result.in());
    return std::string(bytes.begin(), bytes.end());
  }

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

  std::vector<CosNotification::StructuredEvent> Named(const std::string &name) {
    std::vector<CosNotification::StructuredEvent> found;
    for (const auto &e : recorder->Events())
      if (name == e.header.fixed_header.event_name.in())
        found.push_back(e);
    return found;
  }

  std::string dir;
  CtdSimulator simulator{tmp.File("ttyCTD")};
  std::unique_ptr<EventManagerProcess> eventManager;
  std::unique_ptr<ChildProcess> registrar;
  std::unique_ptr<ChildProcess> program;
  std::unique_ptr<ArgV> args;
  std::unique_ptr<TarvoFramework::ObjectBroker> broker;
  std::unique_ptr<EventRecorder> recorder;
  Tarvo::ISensorWithEvents_var sensor_;
};

TEST_F(CtdprobeProgramTest, MissingConfigExitsWithOne) {
  program =
      std::make_unique<ChildProcess>(Argv("Ctdprobe"), dir + "/Ctdprobe.log", dir);
  EXPECT_EQ(1, program->WaitExitCode(20000));
  EXPECT_NE(std::string::npos, Log().find("Caught ")) << Log();
}

TEST_F(CtdprobeProgramTest, PublishesSamplesAndAnnouncements) {
  StartSystem();
  StartProgram();

  // The block size and period at start-up: one announcement per sample stream.
  ASSERT_TRUE(WaitUntil([&] { return Named("TelemetryChangedEvent").size() >= 2; }, patience))
      << Log();
  const auto announcements = Named("TelemetryChangedEvent");
  for (std::size_t i = 0; i < 2; ++i) {
    Tidings::TelemetrySettingsChangedEvent changed(*broker);
    changed.InitFromStructuredEvent(announcements[i]);
    EXPECT_EQ(8 + i, changed.GetFormatCode());
    EXPECT_EQ(8u, changed.GetMaxSamples());
    EXPECT_EQ(600, changed.GetMaxRetainTime());
  }

  // Refused at once, nothing queued.
  try {
    Call("CTD --start 0");
    ADD_FAILURE();
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ("command", e.parameterName.in());
    EXPECT_STREQ("Sample period (sec) cannot be set to 0: the valid range is 1..3600",
                 e.message.in());
  }
  try {
    Call("CTD --start x");
    ADD_FAILURE();
  } catch (const Tarvo::NotReady &e) {
    EXPECT_NE(std::string::npos,
              std::string(e.message.in())
                  .find("bad lexical cast: source type value could not be interpreted as target"));
  }

  // The position of the last GPS sample marks the samples.
  Tidings::GPSSampleEvent gps("GPSSample", Tidings::EventType("GPSSample", "Brinewright-Pelm"),
                              *broker);
  gps.SetGPS(47.5, -122.25, 9);
  Tarvo::IEventReceiver_var events = Resolve<Tarvo::IEventReceiver>("EventManager");
  CosNotification::StructuredEvent_var structured = gps.CreateStructuredEvent();
  events->push_structured_event(structured.in());

  EXPECT_EQ("OK", Call("CTD --start 1 2 0 0"));
  ASSERT_TRUE(WaitUntil([&] { return Named("CtdprobeSample").size() >= 3; }, patience)) << Log();
  const auto samples = Named("CtdprobeSample");
  Ctdprobe::CtdprobeSampleEvent sample(*broker);
  sample.InitFromStructuredEvent(samples.back());
  double latitude = 0, longitude = 0;
  sample.GetGenerationLocation(latitude, longitude);
  EXPECT_NEAR(47.5, latitude, 1e-4);
  EXPECT_NEAR(-122.25, longitude, 1e-4);
  EXPECT_TRUE(sample.HasReading());
  EXPECT_FALSE(sample.GetO2Installed());

  // Asynchronous: the result follows as a command-complete event.
  EXPECT_THROW(Call("CTD --status", "shore", "tx-7"), Tarvo::WillCompleteAsynchronously);
  ASSERT_TRUE(WaitUntil([&] { return !Named("CommandComplete").empty(); }, patience));
  Tidings::SendCommandCompleteEvent completion(*broker);
  completion.InitFromStructuredEvent(Named("CommandComplete").front());
  EXPECT_EQ("tx-7", completion.TransactionID());
  EXPECT_TRUE(completion.Successful());

  // The instrument's identity went into the registration once.
  EXPECT_TRUE(WaitUntil([&] { return Dump().find("01906001") != std::string::npos; }, patience))
      << Dump();
  EXPECT_EQ(1u, LogCount("Updating JSON with serial number and software revision")) << Log();

  events->push_structured_event(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(0, program->WaitExitCode(30000)) << Log();
  EXPECT_EQ(1u, LogCount("CtdprobeController exiting background polling thread")) << Log();
}

TEST_F(CtdprobeProgramTest, LosingTheEventManagerDoesNotEndTheProgram) {
  StartSystem();
  StartProgram();
  EXPECT_EQ("OK", Call("CTD --start 1 1 0 0"));
  ASSERT_TRUE(WaitUntil([&] { return Named("CtdprobeSample").size() >= 2; }, patience)) << Log();
  eventManager.reset();
  const std::size_t published = LogCount("Publishing sample event");
  EXPECT_TRUE(
      WaitUntil([&] { return LogCount("Publishing sample event") > published + 3; }, patience))
      << Log();
  EXPECT_TRUE(program->Running());
  EXPECT_EQ(0u, LogCount("(B) Caught exception during sample polling loop")) << Log();
}

} // namespace
