// The Umodem program as the vehicle runs it: beside omniNames, the event manager stand-in
// and the Registrar, on the near one of two simulated modems, with the far unit's driver
// in this process.
#include "QuillonEvents.h"
#include "RegistrarSettings.h"
#include "SimulatedUnits.h"
#include "UxProgramSettings.h"

#include "Tidings/SendCommandCompleteEvent.h"

#include "TarvoFramework/BwtTarvoObjectBroker.h"

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Tidings::QuillonIncomingEvent;
using Tidings::QuillonOutgoingEvent;
using StructuredEvents = std::vector<CosNotification::StructuredEvent>;

namespace {

const std::chrono::milliseconds patience(30000);
const char *const incomingName = "QuillonIncoming";
const char *const outgoingName = "QuillonOutgoing";

class UmodemProgramTest : public NamingServiceTest {
protected:
  void SetUp() override {
    NamingServiceTest::SetUp();
    dir = tmp.File("umodem");
    std::filesystem::create_directories(dir);
  }

  void TearDown() override {
    recorder.reset();
    umodem.reset();
    registrar.reset();
    eventManager.reset();
    broker.reset();
    NamingServiceTest::TearDown();
  }

  std::vector<std::string> Argv(const std::string &program) {
    return ServerCommand({BuiltProgram(program)}, *naming);
  }

  // The event manager and this process's ORB; the Registrar when asked.
  void StartSystem(bool withRegistrar) {
    eventManager = std::make_unique<EventManagerProcess>(*naming, tmp.File("eventmanager"));
    if (withRegistrar) {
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
    }
    args = std::make_unique<ArgV>(naming->OrbArgs());
    broker = std::make_unique<TarvoFramework::ObjectBroker>(false);
    int argc = args->argc();
    char **argv = args->argv();
    broker->Initialize(argc, argv);
    recorder = std::make_unique<EventRecorder>(broker->ORB().in(), "umodem-test");
  }

  void WriteSettings() {
    UmodemProg::UxProgramSettings settings;
    Tidings::EventTransceiverSettings &events =
        settings.GetSensorProgramSettings().GetEventTransceiverSettings();
    events.eventServiceName = EventManagerProcess::Name();
    events.eventServiceKind = EventManagerProcess::Kind();
    events.SetEventNameFilter({"GPSSample", "Shutdown", incomingName});
    settings.SetQuillonIncomingEventSettings(Tidings::EventSettings(incomingName, "", ""));
    settings.SetQuillonOutgoingEventSettings(
        Tidings::EventSettings(outgoingName, "QuillonOutgoingEvent", "Brinewright-Pelm"));
    UmodemProg::UxControllerSettings controller = settings.GetControllerSettings();
    controller.SetUmodemSettings(units.nearSettings);
    settings.SetControllerSettings(controller);
    settings.Save(dir + "/Umodem-config.xml", false);
  }

  void StartUmodem() {
    umodem =
        std::make_unique<ChildProcess>(Argv("Umodem"), dir + "/Umodem.log", dir);
  }

  std::string Log() const {
    std::ifstream in(dir + "/Umodem.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool LogShows(const std::string &text) {
    return WaitUntil([&] { return Log().find(text) != std::string::npos; }, patience);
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

  // Everything up, the program registered and serving.
  void StartServing() {
    StartSystem(true);
    WriteSettings();
    ASSERT_TRUE(WaitUntil([&] { return Dump().rfind("0 items", 0) == 0; }, patience));
    StartUmodem();
    sensor = Resolve<Tarvo::ISensorWithEvents>("Ux");
    ASSERT_FALSE(CORBA::is_nil(sensor.in())) << Log();
    ASSERT_TRUE(WaitUntil([&] { return Dump().rfind("1 items", 0) == 0; }, patience)) << Dump();
  }

  void PushIncoming(const std::vector<unsigned char> &data, unsigned transaction,
                    bool withMaxTries = true) {
    QuillonIncomingEvent event(Tidings::EventSettings(incomingName, "QuillonIncomingEvent", ""),
                               *broker);
    event.SetPacketData(data);
    event.SetTransactionNumber(transaction);
    if (withMaxTries)
      event.SetMaxTries(1);
    event.SetDesiredRate(0);
    Tarvo::IEventReceiver_var events = Resolve<Tarvo::IEventReceiver>("EventManager");
    CosNotification::StructuredEvent_var structured = event.CreateStructuredEvent();
    events->push_structured_event(structured.in());
  }

  // The outgoing relay events of the kind received so far.
  std::vector<std::shared_ptr<QuillonOutgoingEvent>> Outgoing(const std::string &kind) {
    std::vector<std::shared_ptr<QuillonOutgoingEvent>> found;
    for (const auto &e : recorder->Events()) {
      if (outgoingName != std::string(e.header.fixed_header.event_name.in()))
        continue;
      auto event = std::make_shared<QuillonOutgoingEvent>(*broker);
      event->InitFromStructuredEvent(e);
      if (event->GetEventTypeName() == kind)
        found.push_back(event);
    }
    return found;
  }
  bool WaitForOutgoing(const std::string &kind) {
    return WaitUntil([&] { return !Outgoing(kind).empty(); }, std::chrono::milliseconds(60000));
  }

  RecordingLogger farLog;
  UmodemLib::SimulatedUnits units{farLog, 0.05};
  std::string dir;
  std::unique_ptr<EventManagerProcess> eventManager;
  std::unique_ptr<ChildProcess> registrar;
  std::unique_ptr<ChildProcess> umodem;
  std::unique_ptr<ArgV> args;
  std::unique_ptr<TarvoFramework::ObjectBroker> broker;
  std::unique_ptr<EventRecorder> recorder;
  Tarvo::ISensorWithEvents_var sensor;
};

TEST_F(UmodemProgramTest, AnEmptyConfigIsFilledWithDefaults) {
  std::ofstream(dir + "/Umodem-config.xml").close();
  StartUmodem(); // no event manager: start-up fails after the settings are written
  EXPECT_EQ(1, umodem->WaitExitCode(20000));
  std::ifstream in(dir + "/Umodem-config.xml");
  const std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(std::string::npos, text.find("<serverName>Ux</serverName>")) << text;
}

TEST_F(UmodemProgramTest, AnUnboundRegistryEndsStartUpWithOneLine) {
  StartSystem(false);
  WriteSettings();
  StartUmodem();
  EXPECT_EQ(1, umodem->WaitExitCode(30000)) << Log();
  const std::string log = Log();
  const std::string line = "Caught CORBA exception: ";
  const auto first = log.find(line);
  ASSERT_NE(std::string::npos, first) << log;
  EXPECT_EQ(std::string::npos, log.find(line, first + 1)) << log;
  EXPECT_NE(std::string::npos, log.find('\n', first)) << "the line is whole";
}

TEST_F(UmodemProgramTest, CommandsMapToTheirExceptions) {
  StartServing();
  CORBA::Any number;
  number <<= static_cast<CORBA::Long>(5);
  CORBA::Any_var ignored;
  try {
    sensor->SendCommand(number, "", "", ignored.out());
    ADD_FAILURE();
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ("command", e.parameterName.in());
    EXPECT_STREQ("Incoming command type is not a string", e.message.in());
  }
  EXPECT_THROW(Call("Umodem --bogus"), Tarvo::BadParameter);
  EXPECT_NE(std::string::npos, Call("Umodem --protocol state").find("protocolState=off"));

  EXPECT_THROW(Call("Umodem --protocol state", "shore", "tx-4"), Tarvo::WillCompleteAsynchronously);
  ASSERT_TRUE(recorder->WaitFor([](const StructuredEvents &events) {
    for (const auto &e : events)
      if (std::string("CommandComplete") == e.header.fixed_header.event_name.in())
        return true;
    return false;
  }));
  for (const auto &e : recorder->Events()) {
    if (std::string("CommandComplete") != e.header.fixed_header.event_name.in())
      continue;
    Tidings::SendCommandCompleteEvent completion(*broker);
    completion.InitFromStructuredEvent(e);
    EXPECT_EQ("tx-4", completion.TransactionID());
    EXPECT_TRUE(completion.Successful());
  }

  // The system's shutdown event ends the program.
  Tarvo::IEventReceiver_var events = Resolve<Tarvo::IEventReceiver>("EventManager");
  events->push_structured_event(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(0, umodem->WaitExitCode(30000)) << Log();
}

TEST_F(UmodemProgramTest, RelaysPacketsFramesAndStatusReports) {
  StartServing();
  units.OpenFar();
  const auto farPackets = units.SupplyFarPackets();
  EXPECT_NE(std::string::npos, Call("Umodem --protocol on 1 2").find("protocolState=on")) << Log();

  // A relay event without its tries is dropped, and the handler carries on.
  PushIncoming({'x'}, 6, false);
  ASSERT_TRUE(LogShows("HandleQuillonIncomingEvent Caught ")) << Log();
  ASSERT_TRUE(LogShows("UxProgram::HandleQuillonIncomingEvent finished"));

  // The remote unit speaks first: its frame comes out as "receivedFromOBS".
  units.farDriver->SendPacket(3, 2, 1, 0, true, std::string("hello"), 1);
  ASSERT_TRUE(WaitForOutgoing("receivedFromOBS")) << Log();

  std::mutex mutex;
  std::vector<std::string> arrived;
  const auto packets = units.farDriver->SubscribePackets(
      [&](UmodemLib::Umodem &, double, UmodemLib::UmodemPacket &p) {
        std::lock_guard<std::mutex> lock(mutex);
        arrived.push_back(p.GetData()->ToASCIIString());
      });
  PushIncoming({'r', 'e', 'l', 'a', 'y'}, 7);
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(arrived.begin(), arrived.end(), "relay") != arrived.end();
      },
      std::chrono::milliseconds(60000)))
      << Log();
  ASSERT_TRUE(WaitForOutgoing("sentMessageInfo")) << Log();
  const auto sent = Outgoing("sentMessageInfo").front();
  EXPECT_EQ(7u, sent->GetTransactionNumber());
  EXPECT_EQ("QuillonOutgoingEvent", sent->GetQuillonOutgoingEventName());
  EXPECT_FALSE(sent->ContainsProperty(QuillonOutgoingEvent::FrameDataTag));

  // A status request (message type 2) is answered with the 256-byte status frame.
  PushIncoming({2, 0}, 8);
  ASSERT_TRUE(WaitForOutgoing("osgStatusReport")) << Log();
  EXPECT_EQ(256u, Outgoing("osgStatusReport").front()->GetFrameData()->size());
}

TEST_F(UmodemProgramTest, AnUnreachableEventManagerKillsNoThread) {
  StartServing();
  units.OpenFar();
  EXPECT_NE(std::string::npos, Call("Umodem --protocol on 1 2").find("protocolState=on"));
  recorder.reset();
  eventManager.reset();
  units.farDriver->SendPacket(3, 2, 1, 0, true, std::string("one"), 1);
  ASSERT_TRUE(LogShows("UxProgram::OnControllerReceivedFrame Caught ")) << Log();
  // The driver's thread lives on: the next frame arrives and is handled the same way.
  const auto failures = [&] {
    const std::string log = Log();
    std::size_t count = 0;
    for (auto at = log.find("OnControllerReceivedFrame Caught"); at != std::string::npos;
         at = log.find("OnControllerReceivedFrame Caught", at + 1))
      ++count;
    return count;
  };
  const std::size_t before = failures();
  units.farDriver->SendPacket(3, 2, 1, 0, true, std::string("two"), 1);
  EXPECT_TRUE(WaitUntil([&] { return failures() > before; }, patience)) << Log();
  EXPECT_NE(std::string::npos, Call("Umodem --protocol state").find("protocolState=on"));
}

} // namespace
