/*
 * Builds the running environment the controller tests share and the helpers that make their
 * records. A fixture prepares settings, a store, a registry process and a simulated board; Start()
 * then constructs the controller from these and runs its loop on a separate thread. Tests put
 * requests in through the board or by direct calls on the controller, and read the outcome from
 * the board's answers, the log, the recorded events and the broker's shutdown flag. Settings are
 * to be changed before Start(), and TearDown() joins the loop thread before it destroys the
 * objects that thread uses.
 */
#pragma once

// The serial board-link controller against the board simulator on a pseudo-terminal, with
// the registry and event manager stand-ins, scripted payload programs and demonstration
// sensors in the process's ORB world.
#include "DemoSensorServant.h"
#include "ScriptedProgram.h"
#include "TarvoTesting/ControllerTestWorld.h"

#include "HostlinkLib/codec/CRC16.h"
#include "HostlinkLib/codec/Level2Records.h"
#include "HostlinkLib/codec/PPSByteStream.h"
#include "HostlinkLib/controllers/HostlinkController.h"
#include "HostlinkLib/store/MD5.h"

#include "Tidings/events/GPSSampleEvent.h"

#include "TarvoFramework/values/ByteStreamable.h"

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

namespace Brinewright::Hostlink::ControllerTest {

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

using Bytes = std::vector<uint8_t>;

// The high byte of an address is the board ID and the low byte the task ID, so 0x0100 is board 1,
// task 0.
constexpr uint16_t payloadAddress = 0x0100; // this program's board and task
// Task 2 on the same board 1. The file records below name it as their storage controller.
constexpr uint16_t storeAddress = 0x0102;   // a payload program with a file store

inline Bytes Vector(const ByteArray &bytes) {
  return Bytes(bytes.begin(), bytes.end());
}
// The length comes from the string, so zero bytes inside it are kept and no terminator is added.
inline ByteArray Array(const std::string &text) {
  return ByteArray(text.data(), text.size());
}
// Works for a record that has a stream operator for PPSByteStream; the bytes come out in the
// layout that operator writes.
template <class Record> ByteArray Serialize(const Record &record) {
  PPSByteStream out;
  out << record;
  return out.AsBytes();
}
// The first array is taken by value and extended, so the caller's own stays unchanged and calls
// can be nested to chain a header, a record and a body.
inline ByteArray Joined(ByteArray first, const ByteArray &second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The controller with a way to end its loop from a test and a record of what it publishes.
class TestController : public HostlinkController {
public:
  using HostlinkController::HostlinkController;
  // Atomic because the test's thread sets it while the loop thread reads it.
  std::atomic<bool> stopRequested{false};
  // Either condition ends the loop: the test's flag, or the controller's own reason to stop.
  bool Running() override { return !stopRequested && HostlinkController::Running(); }
  void RequestStop() {
    // The flag is set before the wake-up. The other way round, the loop could wake, still see
    // Running() as true and go back to waiting.
    stopRequested = true;
    WakeLoop();
  }

  using HostlinkController::TransmitEvent;
  // Keeps a duplicate, as the reference may not outlive the call, and then lets the base transmit
  // as usual. The lock covers only the list: held across the base call, it would block Published()
  // for the whole transmission and deadlock if that call led back here. The using declaration
  // above keeps base overloads visible that this override would otherwise hide.
  void TransmitEvent(const Tidings::IEventBase &event) override {
    {
      std::lock_guard<std::mutex> guard(mutex);
      published.push_back(event.Duplicate());
    }
    HostlinkController::TransmitEvent(event);
  }
  // Returns a copy of the list made under the lock, so a test can walk it while the loop thread
  // adds more. The events themselves are shared with the list, not copied.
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
  explicit ShutdownRecordingBroker(IObjectBroker &inner) : inner(inner) {}
  // Set by both shutdown calls and never cleared here, so a test can check it at any later moment.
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
  // Answers from the flag, so whoever asked for a shutdown sees the request as accepted, while
  // IsShutDown() still reports the real state of the wrapped broker.
  bool IsShutdownQueued() const override { return shutdownQueued; }
  bool IsShutDown() const override { return inner.IsShutDown(); }
  void ListenForRequests() override { inner.ListenForRequests(); }
  void QueueShutdown() override { shutdownQueued = true; }
  // The direct form is treated like the queued one and its argument is ignored. Passed on, it
  // would take the ORB away from the tests that run later in this process.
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
  // Not owned: the wrapped broker has to outlive this object.
  IObjectBroker &inner;
};

inline TarvoFramework::SerialPortSettings LinkSettings(const std::string &path) {
  return TarvoFramework::SerialPortSettings(
      path.c_str(), ISerialPort::BR_9600, ISerialPort::PAR_NONE, ISerialPort::CS_8,
      ISerialPort::SB_1, ISerialPort::FC_NONE, true, true, 1.0f);
}

// Binds a name in the world's naming service (for references no servant of ours stands for).
inline void Bind(CORBA::ORB_ptr orb, const std::string &name, CORBA::Object_ptr object) {
  CORBA::Object_var root = orb->resolve_initial_references("NameService");
  CosNaming::NamingContext_var context = CosNaming::NamingContext::_narrow(root.in());
  CosNaming::Name binding;
  // A name of one component, so the binding lies directly in the root context.
  binding.length(1);
  binding[0].id = name.c_str();
  binding[0].kind = "";
  // Replaces a binding of the same name; bind() would throw AlreadyBound if an earlier test had
  // left one.
  context->rebind(binding, object);
}

inline PayloadProtocol::_BWT_REQUEST_PIB_STATUS_ Fix(bool valid) {
  PayloadProtocol::_BWT_REQUEST_PIB_STATUS_ status;
  status.time.year = 26;
  status.time.month = 7;
  status.time.day = 4;
  status.time.hour = 1;
  status.time.minute = 2;
  status.time.second = 3;
  // Positions count ten-thousandths of an arc minute, so a degree is 60 * 10000 = 600000 units.
  // Here that gives 21600000 + 300000 = 21900000.
  status.latitude = 36 * 600000 + 30 * 10000;      // 36°30'N
  // West is negative: -(72600000 + 450000) = -73050000.
  status.longitude = -(121 * 600000 + 45 * 10000); // 121°45'W
  // The only part that depends on the argument; an invalid fix still carries the same time and
  // position.
  status.fix = valid ? 'Y' : 'N';
  return status;
}

class HostlinkControllerTest : public Brinewright::Testing::TempDirTest {
protected:
  // Leaves the controller unbuilt, so that a test can still change settings and serve programs
  // before it calls Start().
  void SetUp() override {
    ControllerTestWorld::Get().StartEventManager();
    // Held by the fixture and not by the shared world, so a test can end or freeze its registry
    // without taking it from the others.
    registry = std::make_unique<RegistryProcess>(ControllerTestWorld::Get().Naming(),
                                                 tmp.File("registry"));
    fs::create_directories(tmp.File("store"));
    store.SetStorageDirectoryName(tmp.File("store"));
    store.SetStateFileName(tmp.File("store/state.xml"));
    // A copy, as are client and description below. Each has to be set back after the change, the
    // inner one first (description into client, client into settings), or the change is lost.
    Tidings::EventTransceiverSettings events = settings.GetEventTransceiverSettings();
    events.eventServiceName = Brinewright::Testing::EventManagerProcess::Name();
    events.eventServiceKind = Brinewright::Testing::EventManagerProcess::Kind();
    events.SetEventFilterEnabled(false); // the board link takes every event
    settings.SetEventTransceiverSettings(events);
    Tidings::RegistrarClientSettings client = settings.GetRegistrarClientSettings();
    TarvoFramework::PayloadDescription description = client.GetPayloadDescription();
    description.SetBoardID(payloadAddress >> 8);
    description.SetTaskID(payloadAddress & 0xFF);
    description.SetReadableName("Hostlink");
    client.SetPayloadDescription(description);
    settings.SetRegistrarClientSettings(client);
    settings.SetDemoServerList({});
    // Points at the fake command in the temporary directory, so a shutdown made through this
    // setting does not run the machine's own command.
    settings.SetShutdownVerb(shutdown.Path() + " -h now");
    settings.SetShutdownDelay(0);
    // Short, so that tests with a peer that does not answer finish quickly.
    settings.SetPeerCallTimeoutMs(300);
  }
  void TearDown() override {
    if (controller) {
      // Reached only if Start() got as far as building the controller. The loop thread uses the
      // controller and so has to end first; joinable() is false when Start() failed before
      // creating the thread, and join() would then throw.
      controller->RequestStop();
      if (loop.joinable())
        loop.join();
      // The servant goes first, because its tie object refers to the controller and would be left
      // pointing at a destroyed one.
      servant.reset();
      controller.reset();
    }
    // Cleared last, so no program disappears while the loop could still call it.
    programs.clear();
  }

  // The controller, initialised, serving the link on its own thread.
  void Start() {
    // The order is fixed by what each step needs: the servant wraps an existing controller, and
    // Initialize() takes the reference of the activated servant.
    controller = std::make_unique<TestController>(LinkSettings(board.LinkPath()), store, settings,
                                                  broker, logger, telemetryFile);
    // Built from a reference, the tie does not own the controller; the unique_ptr alone deletes
    // it.
    servant = std::make_unique<ActivatedServant>(new Servant(*controller));
    controller->Initialize(servant->Reference());
    // The port is open before the board speaks: earlier bytes would be lost.
    auto port = controller->InitHDLC();
    // The port is captured by value, so the thread has its own copy of the handle after Start()
    // returns.
    loop = std::thread([this, port] { controller->Run(port); });
  }

  ScriptedCommandable &
  ServeProgram(uint16_t address,
               ScriptedCommandable::Answer answer = ScriptedCommandable::AnswerAtOnce) {
    return ServeScriptedProgram(broker, logger, programs, address, answer);
  }
  // The servant is handed to an ActivatedServant kept in programs. The returned reference is meant
  // for the running test only, as TearDown() clears that list.
  DemoSensorServant &ServeDemoSensor(const std::string &name) {
    auto *sensor = new DemoSensorServant;
    programs.push_back(std::make_unique<ActivatedServant>(sensor));
    Bind(broker.ORB(), name, programs.back()->Reference());
    return *sensor;
  }

  // A forwarded level-2 command and the board's answer.
  boost::shared_ptr<PayloadMessage> Command(uint8_t structID, uint16_t code,
                                            const ByteArray &record) {
    // The packet ID has four different bytes, so a mistake in byte order would show.
    return board.ForwardCommand(BoardSimulator::MakeCommand(structID, code, record, 0x0A0B0C0D));
  }
  // Size, CRC and MD5 describe the whole content. The count of bytes sent along is left to
  // InitFileWrite(), since the first block may be shorter than the file.
  FCCMessage::_CMD_FMT_18_ InitFile(const std::string &name, uint32_t fileID,
                                    const std::string &content) {
    FCCMessage::_CMD_FMT_18_ record;
    record.storageControllerAddress = storeAddress;
    // Reads exactly 11 bytes, so a name needs at least 10 characters, its terminating zero then
    // being the eleventh. Longer names are cut.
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
  boost::shared_ptr<PayloadMessage> InitFileWrite(FCCMessage::_CMD_FMT_18_ record,
                                                  const std::string &firstBlock) {
    // The record is a by-value copy, so a test can send the same one again with another block. The
    // count is a 16-bit field: a block may have at most 65535 bytes.
    record.dataCount = static_cast<uint16_t>(firstBlock.size());
    return Command(0x18, 0x9000, Joined(Serialize(record), Array(firstBlock)));
  }
  // The block's bytes follow the record directly. With offset 256 and a block of 100 characters,
  // the record says 256 and 100, and 100 bytes come after it.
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
    const std::string line = "with codes " + codes;
    // Counted before sending, so that an earlier refusal with the same codes is not taken for this
    // one.
    const std::size_t before = logger.Count(line);
    const auto answer = send();
    return answer && answer->GetMessageType() == PayloadMessage::BWT_NAK &&
           logger.Count(line) > before;
  }
  static bool Acknowledged(const boost::shared_ptr<PayloadMessage> &answer) {
    return answer && answer->GetMessageType() == PayloadMessage::BWT_ACK;
  }

  // Members are built in this order and destroyed in reverse, so the logger has to stand before
  // the board that is given it. The temporary directory belongs to the base class and exists
  // before them all.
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
  // Not running until Start(). Destroying it while joinable would end the process, hence the join
  // in TearDown().
  std::thread loop;
};

} // namespace Brinewright::Hostlink::ControllerTest
