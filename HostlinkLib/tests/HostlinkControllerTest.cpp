// The serial board-link controller against the board simulator on a pseudo-terminal, with
// the registry and event manager stand-ins, scripted payload programs and demonstration
// sensors in the process's ORB world.
#include "ControllerTestWorld.h"
#include "DemoSensorServant.h"

#include "HostlinkLib/CRC16.h"
#include "HostlinkLib/HostlinkController.h"
#include "HostlinkLib/Level2Records.h"
#include "HostlinkLib/MD5.h"
#include "HostlinkLib/PPSByteStream.h"

#include "Tidings/GPSSampleEvent.h"

#include "TarvoFramework/ByteStreamable.h"

#include "BoardSimulator.h"
#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/RegistryFixture.h"
#include "TarvoTesting/ScriptedCommandable.h"
#include "TarvoTesting/SilentPeer.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <omniORB4/Naming.hh>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using namespace Brinewright;
using namespace Brinewright::Hostlink;
using BoardSim::BoardSimulator;
using Brinewright::Testing::FakeCommand;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::RegistryProcess;
using Brinewright::Testing::ScriptedCommandable;
using Brinewright::Testing::WaitUntil;
using Brinewright::Tidings::Testing::ActivatedServant;
using Brinewright::Tidings::Testing::ControllerTestWorld;
using TarvoFramework::ByteArray;
using TarvoFramework::ISerialPort;
using TarvoFramework::Logger;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// The high byte is the board and the low byte the task: 0x0100 is board 1, task 0.
constexpr uint16_t payloadAddress = 0x0100; // this program's board and task
// Board 1, task 2. The tests also find this program's files on disk under the directory "0102" of
// the store.
constexpr uint16_t storeAddress = 0x0102;   // a payload program with a file store

Bytes Vector(const ByteArray &bytes) {
  return Bytes(bytes.begin(), bytes.end());
}
ByteArray Array(const std::string &text) {
  return ByteArray(text.data(), text.size());
}
// Gives the bytes that a record's stream operator writes, with no header around them, ready to be
// the body of a forwarded command.
template <class Record> ByteArray Serialize(const Record &record) {
  PPSByteStream out;
  out << record;
  return out.AsBytes();
}
// The first array is taken by value, so it can be extended and returned without changing the
// caller's. File commands use this to put a data block straight after its record.
ByteArray Joined(ByteArray first, const ByteArray &second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The controller with a way to end its loop from a test and a record of what it publishes.
class TestController : public HostlinkController {
public:
  using HostlinkController::HostlinkController;
  // Set by the test's thread and read by the loop's thread, hence atomic.
  std::atomic<bool> stopRequested{false};
  // Either side can end the loop: the test through its flag, or the controller through its own
  // condition, as happens in the power-off test.
  bool Running() override { return !stopRequested && HostlinkController::Running(); }

  using HostlinkController::TransmitEvent;
  // Keeps a duplicate, because the reference belongs to the caller and may not outlive the call.
  // The lock is released before the base class transmits, so a slow transmission does not hold up
  // Published(). The using declaration keeps the base's other overloads from being hidden by this
  // override.
  void TransmitEvent(const Tidings::IEventBase &event) override {
    {
      std::lock_guard<std::mutex> guard(mutex);
      published.push_back(event.Duplicate());
    }
    HostlinkController::TransmitEvent(event);
  }
  // Returns a copy taken under the lock, so a test can look through it while the loop's thread
  // goes on publishing.
  std::vector<boost::shared_ptr<Tidings::IEventBase>> Published() {
    std::lock_guard<std::mutex> guard(mutex);
    return published;
  }

private:
  std::mutex mutex;
  std::vector<boost::shared_ptr<Tidings::IEventBase>> published;
};

using Servant = POA_Brinewright::Tarvo::IPingableCommandableWithEvents_tie<TestController>;

// The world's broker, except that a queued shutdown is only noted: the ORB is the process's.
class ShutdownRecordingBroker : public TarvoFramework::IObjectBroker {
public:
  // Holds a reference and does not own the broker, which has to outlive this object.
  explicit ShutdownRecordingBroker(IObjectBroker &inner) : inner(inner) {}
  std::atomic<bool> shutdownQueued{false};

  CORBA::Object_var ActivateInstance(PortableServer::ServantBase *s) override {
    return inner.ActivateInstance(s);
  }
  CORBA::Object_var AdvertizeInstance(PortableServer::ServantBase *s, const char *name,
                                      const char *kind) override {
    return inner.AdvertizeInstance(s, name, kind);
  }
  void DeactivateAll() override { inner.DeactivateAll(); }
  void DeactivateInstance(PortableServer::ServantBase *s) override { inner.DeactivateInstance(s); }
  bool GetAdvertizedInstanceNameFromStringizedName(const char *text, std::string &name,
                                                   std::string &kind) const override {
    return inner.GetAdvertizedInstanceNameFromStringizedName(text, name, kind);
  }
  CORBA::Object_var GetRawDynamicObjectFromTypeCode(CORBA::TypeCode_ptr type) override {
    return inner.GetRawDynamicObjectFromTypeCode(type);
  }
  CORBA::Object_var GetRawObjectFromStringizedName(const char *text) override {
    return inner.GetRawObjectFromStringizedName(text);
  }
  CORBA::Object_var GetRawRootInstance(const char *name) override {
    return inner.GetRawRootInstance(name);
  }
  CORBA::Object_var GetRawNamedInstance(const char *name, const char *kind, bool validate,
                                        ServerSet *servers) override {
    return inner.GetRawNamedInstance(name, kind, validate, servers);
  }
  void GetServers(ServerSet &servers) override { inner.GetServers(servers); }
  std::string GetStringizedReference(CORBA::Object_ptr object) override {
    return inner.GetStringizedReference(object);
  }
  void Initialize(int &argc, char **&argv) override { inner.Initialize(argc, argv); }
  // Answers from the recorded flag, so the controller sees its own shutdown request as queued
  // although the shared ORB keeps running. IsShutDown still asks the inner broker.
  bool IsShutdownQueued() const override { return shutdownQueued; }
  bool IsShutDown() const override { return inner.IsShutDown(); }
  void ListenForRequests() override { inner.ListenForRequests(); }
  void QueueShutdown() override { shutdownQueued = true; }
  // Both ways of shutting down end in the same flag, and the argument is ignored. Passing the call
  // on would take the ORB away from the tests that follow in this process.
  void Shutdown(bool) override { shutdownQueued = true; }
  void UnadvertiseAll() override { inner.UnadvertiseAll(); }
  void UnadvertiseInstance(const char *name, const char *kind) override {
    inner.UnadvertiseInstance(name, kind);
  }
  bool ValidateNamedInstance(const char *name, const char *kind, ServerSet *servers,
                             bool throwIfMissing) override {
    return inner.ValidateNamedInstance(name, kind, servers, throwIfMissing);
  }
  void AnyToStringVector(StringVector &out, const CORBA::Any &value) override {
    inner.AnyToStringVector(out, value);
  }
  CORBA::Any_var StringVectorToAny(const StringVector &strings) override {
    return inner.StringVectorToAny(strings);
  }
  CORBA::Any_var StringVectorToAny(const std::string *strings, std::size_t count) override {
    return inner.StringVectorToAny(strings, count);
  }
  CORBA::ORB_var ORB() override { return inner.ORB(); }

private:
  IObjectBroker &inner;
};

TarvoFramework::SerialPortSettings LinkSettings(const std::string &path) {
  return TarvoFramework::SerialPortSettings(
      path.c_str(), ISerialPort::BR_9600, ISerialPort::PAR_NONE, ISerialPort::CS_8,
      ISerialPort::SB_1, ISerialPort::FC_NONE, true, true, 1.0f);
}

// Binds a name in the world's naming service (for references no servant of ours stands for).
void Bind(CORBA::ORB_ptr orb, const std::string &name, CORBA::Object_ptr object) {
  // The name has a single component with an empty kind. rebind is used rather than bind because it
  // replaces an existing entry: two tests use the name "DemoOne", and bind would fail on a name
  // still bound from the one before.
  CORBA::Object_var root = orb->resolve_initial_references("NameService");
  CosNaming::NamingContext_var context = CosNaming::NamingContext::_narrow(root.in());
  CosNaming::Name binding;
  binding.length(1);
  binding[0].id = name.c_str();
  binding[0].kind = "";
  context->rebind(binding, object);
}

// A status request for 2026-07-04 01:02:03 with the year in two digits. The position counts
// ten-thousandths of a minute: the latitude is 21600000 + 300000 = 21900000 and the longitude
// -73050000. An invalid fix carries the same time and position and differs in the flag alone, so
// the flag has to be what decides.
PayloadProtocol::_BWT_REQUEST_PIB_STATUS_ Fix(bool valid) {
  PayloadProtocol::_BWT_REQUEST_PIB_STATUS_ status;
  status.time.year = 26;
  status.time.month = 7;
  status.time.day = 4;
  status.time.hour = 1;
  status.time.minute = 2;
  status.time.second = 3;
  status.latitude = 36 * 600000 + 30 * 10000;      // 36°30'N
  status.longitude = -(121 * 600000 + 45 * 10000); // 121°45'W
  status.fix = valid ? 'Y' : 'N';
  return status;
}

class HostlinkControllerTest : public Brinewright::Testing::TempDirTest {
protected:
  void SetUp() override {
    ControllerTestWorld::Get().StartEventManager();
    registry = std::make_unique<RegistryProcess>(ControllerTestWorld::Get().Naming(),
                                                 tmp.File("registry"));
    // Made before the paths are configured, as VerifyConfig rejects a storage directory, or a
    // directory for the state file, that does not exist.
    fs::create_directories(tmp.File("store"));
    store.SetStorageDirectoryName(tmp.File("store"));
    store.SetStateFileName(tmp.File("store/state.xml"));
    // The settings are changed on a local copy, so they have to be set back to take effect. The
    // registrar settings below need this twice over, as the description is itself a copy taken out
    // of them.
    Tidings::EventTransceiverSettings events = settings.GetEventTransceiverSettings();
    events.eventServiceName = Brinewright::Testing::EventManagerProcess::Name();
    events.eventServiceKind = Brinewright::Testing::EventManagerProcess::Kind();
    settings.SetEventTransceiverSettings(events);
    Tidings::RegistrarClientSettings client = settings.GetRegistrarClientSettings();
    TarvoFramework::PayloadDescription description = client.GetPayloadDescription();
    description.SetBoardID(payloadAddress >> 8);
    description.SetTaskID(payloadAddress & 0xFF);
    description.SetReadableName("Hostlink");
    client.SetPayloadDescription(description);
    settings.SetRegistrarClientSettings(client);
    settings.SetDemoServerList({});
    // Points to the fake command, which records its arguments; the machine running the tests is
    // not halted.
    settings.SetShutdownVerb(shutdown.Path() + " -h now");
    settings.SetShutdownDelay(0);
    // A short limit, so that a peer that does not answer costs the tests little time.
    settings.SetPeerCallTimeoutMs(300);
  }
  // The order matters. The loop's thread uses the controller and has to be joined before anything
  // it touches goes away; the servant refers to the controller and therefore goes before it; the
  // payload programs, which the controller may call, go last. The thread is not joinable if the
  // test has joined it already or Start failed early.
  void TearDown() override {
    if (controller) {
      controller->stopRequested = true;
      if (loop.joinable())
        loop.join();
      servant.reset();
      controller.reset();
    }
    programs.clear();
  }

  // The controller, initialised, serving the link on its own thread.
  void Start() {
    // The controller gets the recording broker and logger in place of real ones, so the tests can
    // inspect what it requested and reported.
    controller = std::make_unique<TestController>(LinkSettings(board.LinkPath()), store, settings,
                                                  broker, logger, telemetryFile);
    // The tie servant forwards CORBA calls to the controller but does not own it, so the
    // controller remains the property of the fixture's pointer.
    servant = std::make_unique<ActivatedServant>(new Servant(*controller));
    controller->Initialize(servant->Reference());
    // The port is open before the board speaks: earlier bytes would be lost.
    auto port = controller->InitHDLC();
    // The port is captured by value, because the local variable is gone once Start returns while
    // the thread goes on using it.
    loop = std::thread([this, port] { controller->Run(port); });
  }

  // Activates a scripted program and registers it under the address, split into board and task:
  // 0x0102 becomes board 1 and task 2. The transceiver and client exist just for the registration.
  // The returned reference points to a servant held through programs, so it may be used until
  // TearDown clears that list.
  ScriptedCommandable &
  ServeProgram(uint16_t address,
               ScriptedCommandable::Answer answer = ScriptedCommandable::AnswerAtOnce) {
    auto *program = new ScriptedCommandable(answer);
    programs.push_back(std::make_unique<ActivatedServant>(program));
    Tidings::RegistrarClientSettings clientSettings;
    Tidings::EventTransceiverSettings transceiverSettings;
    Tidings::EventTransceiver transceiver(transceiverSettings, broker, logger);
    Tidings::RegistrarClient client(clientSettings, broker, transceiver);
    TarvoFramework::PayloadDescription description;
    description.SetBoardID(address >> 8);
    description.SetTaskID(address & 0xFF);
    description.SetReadableName("Program" + std::to_string(address));
    client.Register(programs.back()->Reference(), description, true);
    return *program;
  }
  // A demonstration sensor is found by its name in the naming service and not by an address in the
  // registry. The test must also put that name into the demo server list before Start, or the
  // controller will not know of it.
  DemoSensorServant &ServeDemoSensor(const std::string &name) {
    auto *sensor = new DemoSensorServant;
    programs.push_back(std::make_unique<ActivatedServant>(sensor));
    Bind(broker.ORB(), name, programs.back()->Reference());
    return *sensor;
  }

  // A forwarded level-2 command and the board's answer.
  boost::shared_ptr<PayloadMessage> Command(uint8_t structID, uint16_t code,
                                            const ByteArray &record) {
    return board.ForwardCommand(BoardSimulator::MakeCommand(structID, code, record, 0x0A0B0C0D));
  }
  // Describes a whole file: size, CRC and MD5 are taken over the full content, even if it is then
  // sent in several blocks. The data count is left to InitFileWrite, which knows the first block.
  FCCMessage::_CMD_FMT_18_ InitFile(const std::string &name, uint32_t fileID,
                                    const std::string &content) {
    FCCMessage::_CMD_FMT_18_ record;
    record.storageControllerAddress = storeAddress;
    // Copies exactly 11 bytes whatever the length of the string, so a name needs at least 11
    // characters: eight for the base, padded with spaces, and three for the extension, as in
    // "SETUP   CMD".
    std::memcpy(record.reportedName.bytes, name.data(), 11);
    record.fileID = fileID;
    record.fileSize = static_cast<uint32_t>(content.size());
    record.contentCRC = CRC16(content.data(), static_cast<uint32_t>(content.size())).GetValue();
    MD5 md5;
    md5.Append(content.data(), static_cast<int>(content.size()));
    const MD5::Entity digest = md5.Final(true);
    std::memcpy(record.contentMD5, digest.GetBytes().data(), 16);
    return record;
  }
  // The record is taken by value, so setting the count leaves the caller's record as it was. The
  // first block may be shorter than the file or empty; fileSize still tells the full length.
  boost::shared_ptr<PayloadMessage> InitFileWrite(FCCMessage::_CMD_FMT_18_ record,
                                                  const std::string &firstBlock) {
    record.dataCount = static_cast<uint16_t>(firstBlock.size());
    return Command(0x18, 0x9000, Joined(Serialize(record), Array(firstBlock)));
  }
  // Sends a later piece of a file already announced; offset counts bytes from the start of the
  // file.
  boost::shared_ptr<PayloadMessage> WriteBlock(uint32_t fileID, uint32_t offset,
                                               const std::string &block) {
    FCCMessage::_CMD_FMT_19_ record;
    record.storageControllerAddress = storeAddress;
    record.fileID = fileID;
    record.offset = offset;
    record.dataCount = static_cast<uint16_t>(block.size());
    return Command(0x19, 0x9001, Joined(Serialize(record), Array(block)));
  }
  bool Logged(const std::string &text) const { return logger.Count(text) > 0; }
  // Whether the board got a NAK and the log names the codes it carries.
  bool Refused(const std::function<boost::shared_ptr<PayloadMessage>()> &send,
               const std::string &codes) {
    // The leading words keep "5, 2" from matching inside a longer number such as "15, 2".
    const std::string line = "with codes " + codes;
    // Counted before sending, so a line left by an earlier refusal with the same codes does not
    // pass for this one.
    const std::size_t before = logger.Count(line);
    const auto answer = send();
    return answer && answer->GetMessageType() == PayloadMessage::BWT_NAK &&
           logger.Count(line) > before;
  }
  // A null answer, meaning that none came, counts as not acknowledged.
  static bool Acknowledged(const boost::shared_ptr<PayloadMessage> &answer) {
    return answer && answer->GetMessageType() == PayloadMessage::BWT_ACK;
  }

  // Members are built in this order and destroyed in reverse. The temporary directory belongs to
  // the base class, so it exists before the initialisers below use it, and the logger is declared
  // before the board that refers to it.
  ShutdownRecordingBroker broker{ControllerTestWorld::Get().Broker()};
  RecordingLogger logger;
  std::unique_ptr<RegistryProcess> registry;
  StorageController::Config store;
  HostlinkController_Config settings;
  std::string telemetryFile = tmp.Write("Hostlink-telemetry-config.xml", "");
  FakeCommand shutdown{tmp.Path(), "shutdown"};
  FakeCommand date{tmp.Path(), "date"};
  BoardSimulator board{tmp.File("board-link"), logger};
  std::vector<std::unique_ptr<ActivatedServant>> programs;
  std::unique_ptr<TestController> controller;
  std::unique_ptr<ActivatedServant> servant;
  std::thread loop;
};

// Uses a serial number that is too short and a description that is too long, so that both padding
// and cutting show up in the answer.
TEST_F(HostlinkControllerTest, TheIdentityAnswerDescribesThePayload) {
  settings.SetSerialNum("AB12");
  settings.SetDescription("A description longer than nineteen");
  settings.SetWantTelemetry(true);
  settings.SetWantEchoedAcks(true);
  Start();
  const auto answer = board.RequestID();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_ACK);
  EXPECT_EQ(answer->GetSourceAddress(), payloadAddress);
  // Values of two bytes have the low byte first, so 0x0100 appears as 0x00, 0x01. "AB12" is padded
  // with spaces to six characters, and the description is cut to 19 characters, ending in the 'e'
  // of "longer", with a zero after it.
  const Bytes expected = {0x10, 0x00, 0x01, 0x00, 0x01, 0x00,       // acknowledged type, counts
                          0x01, 0x00, 0x88, 0x00, 0x00, 0x01,       // 1, device type, address
                          'A',  'B',  '1',  '2',  ' ',  ' ',  0x00, // serial number, reserved
                          0x0F, 0x00, 0x00, 0x00,                   // polling rate
                          0x0B, 0x01, 0x00, 0x03, 0x00,             // flags, firmware 1.0 rev 3
                          'A',  ' ',  'd',  'e',  's',  'c',  'r',  'i', 'p', 't',
                          'i',  'o',  'n',  ' ',  'l',  'o',  'n',  'g', 'e', 0x00};
  EXPECT_EQ(Vector(answer->GetData()), expected);
}

// The date verb gets the board's UTC digits and the published sample its UTC time, whatever
// the local zone.
TEST_F(HostlinkControllerTest, AValidFixSetsTheClockAndStartUpTelemetryGoesOutOnce) {
  // For the test's fix the placeholders give 07 04 01 02 2026 and, after the point, 03.
  settings.SetDateVerb(date.Path() + " -u {mm}{dd}{HH}{MM}{yyyy}.{SS}");
  settings.SetDistributeGPS(true);
  const char *oldZone = std::getenv("TZ");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string restore = oldZone ? oldZone : "";
  Start();
  ASSERT_TRUE(board.RequestID());
  // Los Angeles is seven hours behind UTC in July, so a conversion through local time would be out
  // by 25200 seconds in the second round, while the first would hide it.
  for (const char *zone : {"UTC", "America/Los_Angeles"}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tzset();
    ASSERT_TRUE(board.RequestStatus(Fix(true)));
    EXPECT_EQ(date.Calls().back(), "-u 070401022026.03");
    // Read after the board has its answer; the last entry belongs to the request just made, as
    // each round publishes anew.
    const auto published = controller->Published();
    ASSERT_FALSE(published.empty());
    const auto *sample = dynamic_cast<const Tidings::GPSSampleEvent *>(published.back().get());
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->GetTime().tv_sec, 1783126923); // 2026-07-04 01:02:03 UTC
    EXPECT_NEAR(sample->GetLatitude(), 36.5, 1e-9);
    EXPECT_NEAR(sample->GetLongitude(), -121.75, 1e-9);
    EXPECT_EQ(sample->GetNumSatellites(), 3u);
  }
  if (oldZone)
    setenv("TZ", restore.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();

  // Start-up telemetry was queued by the first status request only.
  const auto fetched = board.Poll();
  // Two status requests were made above, one for each zone, yet one message waits.
  ASSERT_EQ(fetched.size(), 1u);
  const PayloadMessage &telemetry = *fetched.front();
  EXPECT_EQ(telemetry.GetSourceAddress(), payloadAddress);
  EXPECT_EQ(telemetry.GetDestinationAddress(), 2);
  const Bytes data = Vector(telemetry.GetData());
  // Two bytes of leading word, three of type and length, eight that precede the sample, the
  // twelve-byte sample, and one at the end. The length field, 21 with its low byte first, counts
  // what follows it: 8 + 12 + 1.
  ASSERT_EQ(data.size(), 2u + 3u + 8u + 12u + 1u);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 13),
            (Bytes{0x40, 0x00, 0x71, 21, 0, 1, 0, 0, 0, 0x01, 0x00, 0x00, 0x01}));
  // Starts at byte 13, after the prefix compared above. The final byte is still in this part; the
  // sample does not consume it, and it is checked separately below.
  const ByteArray samplePart(data.begin() + 13, data.end());
  PPSByteStream in(samplePart);
  FCCMessage::_TELEMETRY_91_SAMPLE0_ sample;
  in >> sample;
  EXPECT_EQ(sample.latitude, Tidings::TelemetryEventBase::ConvertDoublePosToInt(36.5));
  EXPECT_EQ(sample.longitude, Tidings::TelemetryEventBase::ConvertDoublePosToInt(-121.75));
  EXPECT_EQ(data.back(), 1);
  EXPECT_TRUE(Logged("Reporting deferred  startup telemetry"));
  EXPECT_TRUE(board.Poll().empty());
}

// The date verb and GPS distribution are both switched on, so that nothing but the invalid fix can
// explain why no command is run and nothing is published.
TEST_F(HostlinkControllerTest, AnInvalidFixChangesNothing) {
  settings.SetDateVerb(date.Path() + " {yyyy}");
  settings.SetDistributeGPS(true);
  DemoSensorServant &sensor = ServeDemoSensor("DemoOne");
  settings.SetDemoServerList({"DemoOne"});
  Start();
  const auto answer = board.RequestStatus(Fix(false));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_ACK);
  EXPECT_TRUE(date.Calls().empty());
  EXPECT_TRUE(controller->Published().empty());
  EXPECT_TRUE(Logged("Incoming fix is not valid"));
  // The demonstration sensor still hears of it, without a position.
  ASSERT_EQ(sensor.Notes().size(), 1u);
  EXPECT_EQ(sensor.Notes()[0], "invalid 0 0");
}

// The first block holds the entire file, so the one command has to store it, check it and pass it
// on to the program.
TEST_F(HostlinkControllerTest, AFileInOneBlockIsCheckedAcknowledgedAndHandedOver) {
  ScriptedCommandable &program = ServeProgram(storeAddress);
  Start();
  const std::string content = "MAG --rate 4\n";
  EXPECT_TRUE(Acknowledged(InitFileWrite(InitFile("SETUP   CMD", 7, content), content)));
  // The program may be called after the board has its acknowledgement, so the test waits for the
  // call instead of looking once.
  ASSERT_TRUE(WaitUntil([&] { return !program.Calls().empty(); }));
  // The recorded call has further fields after a bar. This content has no bar in it, so the text
  // before the first one is the file.
  EXPECT_EQ(program.Calls()[0].substr(0, program.Calls()[0].find('|')), content);
  EXPECT_TRUE(Logged("Check succeeded"));
}

TEST_F(HostlinkControllerTest, AFileInBlocksIsCheckedOnItsLastBlock) {
  ScriptedCommandable &program = ServeProgram(storeAddress);
  Start();
  const std::string content = "first half|second half";
  // Opens the file with no data at all; its 22 bytes follow in two blocks, 10 at offset 0 and 12
  // at offset 10.
  EXPECT_TRUE(Acknowledged(InitFileWrite(InitFile("SPLIT   TXT", 8, content), "")));
  EXPECT_TRUE(Acknowledged(WriteBlock(8, 0, content.substr(0, 10))));
  // After 10 of 22 bytes the check must not have run, since it would fail on a file that is still
  // incomplete.
  EXPECT_FALSE(Logged("WriteFileEOFCheck"));
  EXPECT_TRUE(Acknowledged(WriteBlock(8, 10, content.substr(10))));
  ASSERT_TRUE(WaitUntil([&] { return !program.Calls().empty(); }));
  // Compared by length, because the content contains a bar itself and cutting at the first one
  // would lose its second half.
  EXPECT_EQ(program.Calls()[0].substr(0, content.size()), content);
}

// Each refusal the board can get from a file command.
TEST_F(HostlinkControllerTest, FileCommandsAreRefusedWithTheBoardsCodes) {
  ServeProgram(storeAddress);
  Start();
  const std::string content = "0123456789";
  // Stores the two files the cases below run into: number 1 for the duplicate and the write past
  // the end, and number 2, marked read-only, for the refused deletion.
  ASSERT_TRUE(Acknowledged(InitFileWrite(InitFile("KEEP    TXT", 1, content), content)));
  FCCMessage::_CMD_FMT_18_ readOnly = InitFile("LOCKED  TXT", 2, content);
  readOnly.fileAttributes = 1;
  ASSERT_TRUE(Acknowledged(InitFileWrite(readOnly, content)));

  // The command is held as a function so that it is sent inside Refused, after the log lines have
  // been counted.
  struct Case {
    const char *name;
    std::function<boost::shared_ptr<PayloadMessage>()> send;
    const char *codes;
  };
  // No program is registered at 0x0777, so the first case finds no store. The last one writes 3
  // bytes at offset 9, which would reach 12 in a file of 10 bytes.
  const std::vector<Case> cases = {
      {"no storage controller",
       [&] {
         FCCMessage::_CMD_FMT_18_ record = InitFile("NOBODY  TXT", 3, content);
         record.storageControllerAddress = 0x0777;
         return InitFileWrite(record, content);
       },
       "5, 0"},
      {"exists", [&] { return InitFileWrite(InitFile("KEEP    TXT", 1, "x"), "x"); }, "8, 2"},
      {"read-only delete",
       [&] {
         FCCMessage::_CMD_FMT_1A_ record;
         record.storageControllerAddress = storeAddress;
         record.fileID = 2;
         return Command(0x1A, 0x9002, Serialize(record));
       },
       "9, 2"},
      {"bad CRC",
       [&] {
         FCCMessage::_CMD_FMT_18_ record = InitFile("BADCRC  TXT", 4, content);
         // Flipping one bit spoils the CRC while the MD5 stays right, so the refusal has to come
         // from the CRC check.
         record.contentCRC ^= 1;
         return InitFileWrite(record, content);
       },
       "11, 2"},
      {"bad MD5",
       [&] {
         FCCMessage::_CMD_FMT_18_ record = InitFile("BADMD5  TXT", 5, content);
         // Here the CRC is right and the MD5 wrong, which shows that the digest is checked as well
         // and has its own code.
         record.contentMD5[0] ^= 1;
         return InitFileWrite(record, content);
       },
       "12, 2"},
      {"unknown file", [&] { return WriteBlock(99, 0, "x"); }, "5, 2"},
      {"outside the file", [&] { return WriteBlock(1, 9, "xyz"); }, "5, 2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Refused(c.send, c.codes));
  }
  // A file that failed its check stays stored.
  EXPECT_TRUE(fs::exists(tmp.File("store/0102/files/BADCRC.TXT")));
  // Without its directory the store cannot write the next file. This comes last because the
  // earlier cases and the look at BADCRC.TXT need the directory.
  fs::remove_all(tmp.File("store/0102/files"));
  EXPECT_TRUE(Refused([&] { return InitFileWrite(InitFile("LATE    TXT", 6, content), content); },
                      "14, 2"));
}

// Reads pieces of a file of 26 letters and checks the data, the count and the end-of-file mark.
TEST_F(HostlinkControllerTest, AReadTakesAtMostTheLargestBlock) {
  ServeProgram(storeAddress);
  Start();
  const std::string content = "abcdefghijklmnopqrstuvwxyz";
  ASSERT_TRUE(Acknowledged(InitFileWrite(InitFile("ALPHABETTXT", 1, content), content)));
  struct Case {
    uint32_t offset, count;
    uint16_t largest;
    std::string data;
    bool endOfFile;
  };
  // The first case gets all 10 bytes although its largest block is 0, so zero sets no limit. The
  // second asks for 10 and is held to 4. The third ends exactly at byte 26 and is marked as the
  // end. The fourth asks beyond the end and gets the two bytes left.
  for (const Case &c : {Case{0, 10, 0, "abcdefghij", false}, Case{2, 10, 4, "cdef", false},
                        Case{20, 6, 0, "uvwxyz", true}, Case{24, 10, 2, "yz", true}}) {
    SCOPED_TRACE(c.data);
    FCCMessage::_CMD_FMT_1B_ record;
    record.storageControllerAddress = storeAddress;
    std::memcpy(record.reportedName.bytes, "ALPHABETTXT", 11);
    record.fileID = 1;
    record.offset = c.offset;
    record.count = c.count;
    record.maxBlockSize = c.largest;
    const auto answer = Command(0x1B, 0x9003, Serialize(record));
    ASSERT_TRUE(Acknowledged(answer));
    // Generic acknowledgement, level-2 header, then the read acknowledgement and its data.
    PPSByteStream in(answer->GetData());
    PayloadProtocol::BWTGenericAck ack;
    FCCMessage::_COMM_HEADER_ header;
    FCCMessage::_ACK_READ_FILE_ read;
    in >> ack >> header >> read;
    EXPECT_EQ(header.packetType, FCCMessage::PT_READ_FILE_ACK);
    EXPECT_EQ(read.offset, c.offset);
    EXPECT_EQ(read.eof != 0, c.endOfFile);
    // Must hold before going on, because the count decides how many bytes are read next.
    ASSERT_EQ(read.dataCount, c.data.size());
    ByteArray data;
    TarvoFramework::ContainerIn<ByteArray>(data, read.dataCount).StreamIn(in);
    EXPECT_EQ(std::string(data.begin(), data.end()), c.data);
  }
}

TEST_F(HostlinkControllerTest, FileListsNameEveryFileAndAFailedCheckRefusesTheList) {
  // A program that answers later leaves no response files in the store.
  ServeProgram(storeAddress, ScriptedCommandable::AnswerLater);
  Start();
  FCCMessage::_CMD_FMT_1C_ request;
  request.storageControllerAddress = storeAddress;
  // Selects every file in the store rather than one by its number.
  request.fileIDSelector = 0xFFFFFFFF;
  auto answer = Command(0x31, 0x9008, Serialize(request));
  ASSERT_TRUE(Acknowledged(answer));
  // 18 bytes without any record; the list with one record at the end of this test is 20 bytes
  // longer.
  EXPECT_EQ(answer->GetData().size(), 2u + 7u + 7u + 2u); // an empty list

  ASSERT_TRUE(Acknowledged(InitFileWrite(InitFile("ONE     TXT", 1, "one"), "one")));
  ASSERT_TRUE(Acknowledged(InitFileWrite(InitFile("TWO     TXT", 2, "two"), "two")));
  request.flags = FCCMessage::_CMD_FMT_1C_::checkFilesFlag;
  // Asks for the same two files in both forms, 0x31 giving the simple records and 0x1C the
  // detailed ones with a CRC. The headers before the records are the same for both.
  for (uint8_t structID : {uint8_t(0x31), uint8_t(0x1C)}) {
    SCOPED_TRACE(int(structID));
    answer = Command(structID, structID == 0x31 ? 0x9008 : 0x9004, Serialize(request));
    ASSERT_TRUE(Acknowledged(answer));
    PPSByteStream in(answer->GetData());
    PayloadProtocol::BWTGenericAck ack;
    FCCMessage::_COMM_HEADER_ header;
    FCCMessage::_ACK_FILE_LIST_COMMON_HEADER_ list;
    in >> ack >> header >> list;
    EXPECT_EQ(list.storageControllerAddress, storeAddress);
    EXPECT_EQ(list.ff, 0xFF);
    // Stops the round if the count is wrong, as the records would then be read from bytes that are
    // something else.
    ASSERT_EQ(list.recordCount, 2);
    if (structID == 0x31) {
      FCCMessage::_ACK_FILE_LIST_RECORD_ first, second;
      in >> first >> second;
      EXPECT_EQ(FCCMessage::Stringize(first.reportedName), "ONE     TXT");
      EXPECT_EQ(second.fileID, 2u);
      EXPECT_EQ(second.fileSize, 3u);
      EXPECT_EQ(second.fileAttributes, 1); // checked
    } else {
      FCCMessage::_ACK_FILE_LIST_DETAILED_RECORD_ first;
      in >> first;
      EXPECT_EQ(first.fileID, 1u);
      EXPECT_EQ(first.contentCRC, CRC16("one", 3).GetValue());
    }
  }

  // A file whose content no longer matches: the checked list is refused, and the simple list
  // with its second flag removes it.
  std::ofstream(tmp.File("store/0102/files/TWO.TXT")) << "xyz";
  // "xyz" is as long as "two", so the size still fits and the content check has to notice the
  // change.
  EXPECT_TRUE(Refused([&] { return Command(0x1C, 0x9004, Serialize(request)); }, "11, 2"));
  request.flags |= FCCMessage::_CMD_FMT_1C_::checkArgumentFlag;
  EXPECT_TRUE(Refused([&] { return Command(0x31, 0x9008, Serialize(request)); }, "11, 2"));
  // With the flags cleared no check is asked for. The reply has room for one record of 20 bytes,
  // so the damaged file is gone and the good one remains.
  request.flags = 0;
  answer = Command(0x31, 0x9008, Serialize(request));
  ASSERT_TRUE(Acknowledged(answer));
  EXPECT_EQ(answer->GetData().size(), 2u + 7u + 7u + 20u + 2u);
}

// Start-up telemetry is due from construction on, so the first poll fetches it after the alarm
// (the alarm's first word says that more wait).
TEST_F(HostlinkControllerTest, AnAlarmReportAndStartUpTelemetryGoToAddressTwo) {
  Start();
  // Called from the test's thread while the loop is serving the link; the report waits until the
  // board polls.
  controller->ReportAlarm(0x0999, Array("ALARM"));
  const auto fetched = board.Poll();
  ASSERT_EQ(fetched.size(), 2u);
  // The second byte is 0x80 here and 0x00 in a message that is the last one waiting. The length 5,
  // low byte first, counts the letters of "ALARM".
  EXPECT_EQ(Vector(fetched[0]->GetData()),
            (Bytes{0x40, 0x80, 0x71, 5, 0, 'A', 'L', 'A', 'R', 'M'}));
  EXPECT_EQ(Vector(fetched[1]->GetData())[2], 0x71);
  for (const auto &message : fetched) {
    EXPECT_EQ(message->GetSourceAddress(), payloadAddress);
    EXPECT_EQ(message->GetDestinationAddress(), 2);
  }
}

TEST_F(HostlinkControllerTest, APowerNotificationStopsDemoSensorsPublishesAndHalts) {
  DemoSensorServant &sensor = ServeDemoSensor("DemoOne");
  // "Missing" is bound to nothing, so the sequence also has to get past a sensor that cannot be
  // found.
  settings.SetDemoServerList({"DemoOne", "Missing"});
  settings.SetPowerOffDelay(45);
  settings.SetPowerOnDelay(7);
  // Created before Start, so that it is listening by the time the shutdown event goes out.
  Brinewright::Testing::EventRecorder recorder(broker.ORB().in());
  Start();
  const auto answer = board.NotifyPower();
  ASSERT_TRUE(answer);
  // The last two bytes are the power-off and power-on delays set above.
  EXPECT_EQ(Vector(answer->GetData()),
            (Bytes{0x30, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x01, 45, 7}));
  // The loop has to end by itself here, as stopRequested is not set. Joining also makes sure that
  // the shutdown sequence is over before its traces are examined.
  loop.join();
  EXPECT_EQ(sensor.Commands(), (std::vector<std::string>{"CMD STOP|HostlinkController|"}));
  // The event travels through the event service and can arrive after the loop has ended, so the
  // recorder waits for it.
  EXPECT_TRUE(recorder.WaitFor([](const std::vector<CosNotification::StructuredEvent> &events) {
    for (const auto &event : events)
      if (std::string(event.header.fixed_header.event_name.in()) == "Shutdown")
        return true;
    return false;
  }));
  EXPECT_EQ(shutdown.Calls(), (std::vector<std::string>{"-h now"}));
  EXPECT_TRUE(Logged("Shutdown sequence ended: Received shutdown request"));
  // The request reached the recording broker and went no further; the shared ORB stays up for the
  // other tests.
  EXPECT_TRUE(broker.shutdownQueued);
}

// Both means of halting are taken away: an empty verb and default event settings.
TEST_F(HostlinkControllerTest, WithNeitherShutdownVerbNorEventTheNoticeIsOnlyAnswered) {
  settings.SetShutdownVerb("");
  settings.SetShutdownEventSettings(Tidings::EventSettings());
  Start();
  ASSERT_TRUE(board.NotifyPower());
  EXPECT_TRUE(Logged("Not actually halting since shutdown verb is empty"));
  // A further answer proves that the loop is still serving the link after the power notice.
  EXPECT_TRUE(board.RequestStatus());
  EXPECT_FALSE(broker.shutdownQueued);
}

// A sensor in another process that takes the call and never answers: a loopback listener
// that reads nothing (calls within one process would bypass the ORB's time-out).
TEST_F(HostlinkControllerTest, ASilentDemoSensorDoesNotStallTheLink) {
  const Brinewright::Testing::SilentPeer peer;
  const std::string corbaloc = peer.Corbaloc("Silent");
  // The reference is built from text, so no servant of this process stands behind it and the call
  // goes out over a real connection.
  CORBA::Object_var silent = broker.GetRawObjectFromStringizedName(corbaloc.c_str());
  Bind(broker.ORB(), "Silent", silent.in());
  settings.SetDemoServerList({"Silent"});
  Start();
  // Repeated, since one answer would not show that the link keeps up when every status request
  // meets the silent sensor again.
  for (int poll = 0; poll < 3; ++poll) {
    SCOPED_TRACE(poll);
    const auto answer = board.RequestStatus();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_ACK);
  }
  // The time-out surfaces as a CORBA exception, which is logged and does not reach the board as a
  // refusal.
  EXPECT_TRUE(Logged("Caught CORBA exception: "));
}

} // namespace
