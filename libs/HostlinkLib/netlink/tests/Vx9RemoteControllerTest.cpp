// The network controller against a loopback vehicle service, with a registry (the stand-in or
// the Registrar), the event manager stand-in and scripted payload programs in the process's ORB
// world.
#include "ScriptedProgram.h"
#include "TarvoTesting/ControllerTestWorld.h"

#include "HostlinkLib/codec/Level2Records.h"
#include "HostlinkLib/codec/Level2Wrapper.h"
#include "HostlinkLib/codec/PPSByteStream.h"
#include "HostlinkLib/netlink/Vx9RemoteController.h"

#include "Tidings/events/GPSSampleEvent.h"

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/HttpPeer.h"
#include "TarvoTesting/ProgramSettings.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/RegistrarProcess.h"
#include "TarvoTesting/RegistryFixture.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/ScriptedCommandable.h"
#include "TarvoTesting/Wait.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <thread>

namespace Brinewright::Hostlink {
namespace {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using Testing::FakeCommand;
using Testing::HttpReply;
using Testing::HttpRequest;
using Testing::RecordingLogger;
using Testing::RegistrarProcess;
using Testing::RegistryProcess;
using Testing::ScriptedCommandable;
using Testing::WaitUntil;
using Tidings::Testing::ActivatedServant;
using Tidings::Testing::ControllerTestWorld;

using Servant = POA_Brinewright::Tarvo::IPingableCommandableWithEvents_tie<Vx9RemoteController>;

constexpr uint16_t ownAddress = 0x0100;
constexpr uint16_t programAddress = 0x0102;

ByteArray Bytes(std::initializer_list<uint8_t> bytes) {
  return ByteArray(bytes.begin(), bytes.end());
}

// What the vehicle received as an upload ("file" part; texts are sent with a closing NUL).
std::string Upload(const HttpRequest &request) {
  return request.Part("file").data;
}
std::string UploadText(const HttpRequest &request) {
  const std::string data = Upload(request);
  return data.substr(0, data.empty() ? 0 : data.size() - 1);
}

// The controller with a record of the events it publishes.
class TestController : public Vx9RemoteController {
public:
  using Vx9RemoteController::TransmitEvent;
  using Vx9RemoteController::Vx9RemoteController;
  void TransmitEvent(const Tidings::IEventBase &event) override {
    {
      const std::lock_guard<std::mutex> guard(mutex);
      published.push_back(event.Duplicate());
    }
    Vx9RemoteController::TransmitEvent(event);
  }
  std::vector<boost::shared_ptr<Tidings::IEventBase>> Published() {
    const std::lock_guard<std::mutex> guard(mutex);
    return published;
  }

private:
  std::mutex mutex;
  std::vector<boost::shared_ptr<Tidings::IEventBase>> published;
};

class Vx9RemoteControllerTest : public Testing::TempDirTest {
protected:
  void SetUp() override {
    ControllerTestWorld::Get().StartEventManager();
    if (announcingRegistry)
      registrar = std::make_unique<RegistrarProcess>(ControllerTestWorld::Get().Naming(),
                                                     tmp.File("registrar"));
    else
      registry = std::make_unique<RegistryProcess>(ControllerTestWorld::Get().Naming(),
                                                   tmp.File("registry"));
    std::filesystem::create_directories(tmp.File("store"));
    store.SetStorageDirectoryName(tmp.File("store"));
    store.SetStateFileName(tmp.File("store/state.xml"));
    Tidings::EventTransceiverSettings events = settings.GetEventTransceiverSettings();
    events.eventServiceName = Testing::EventManagerProcess::Name();
    events.eventServiceKind = Testing::EventManagerProcess::Kind();
    settings.SetEventTransceiverSettings(events);
    Tidings::RegistrarClientSettings client = settings.GetRegistrarClientSettings();
    TarvoFramework::PayloadDescription description = client.GetPayloadDescription();
    description.SetBoardID(ownAddress >> 8);
    description.SetTaskID(ownAddress & 0xFF);
    description.SetReadableName("Hostlink");
    client.SetPayloadDescription(description);
    settings.SetRegistrarClientSettings(client);
    settings.SetDemoServerList({});
    settings.SetShutdownVerb("");
    settings.SetShutdownDelay(0);
    settings.SetPeerCallTimeoutMs(3000);
    HttpReply quiet = HttpReply::Ok(R"({"timeout": true})");
    quiet.delay = std::chrono::milliseconds(20);
    peer.SetDefaultReply(quiet);
    network.SetHostAddress(peer.HostAddress());
    network.SetProductIdDirectory(tmp.File("product_id"));
    network.SetHostIdVerb(hostId.Path());
  }
  void TearDown() override {
    servant.reset();
    controller.reset();
    programs.clear();
  }

  void Start() {
    controller =
        std::make_unique<TestController>(broker, logger, telemetryFile, network, settings, store);
    controller->GetNetworkInterface().SetLoopWaitMs(loopWaitMs);
    controller->GetForwarder().SetRetryPauseMs(100);
    servant = std::make_unique<ActivatedServant>(new Servant(*controller));
    controller->Initialize(servant->Reference());
  }
  void StartCommunicating() {
    Start();
    // Communication begins with the encrypted-partition status.
    ASSERT_TRUE(WaitUntil([&] { return Requested("/xp?op=rawpacket&id=0100"); })) << logger.Dump();
  }
  ScriptedCommandable &ServeProgram(uint16_t address) {
    return ControllerTest::ServeScriptedProgram(broker, logger, programs, address,
                                                ScriptedCommandable::AnswerAtOnce);
  }
  std::vector<HttpRequest> Requests(const std::string &start) { return peer.RequestsTo(start); }
  bool Requested(const std::string &start) { return !Requests(start).empty(); }
  // The text command's result; BadParameter's message as "BadParameter: " + message.
  std::string Command(const std::string &text) {
    std::string result;
    try {
      EXPECT_TRUE(controller->HandleAdditionalCommands(text, "shore", "t", result)) << text;
    } catch (const Tarvo::BadParameter &e) {
      return "BadParameter: " + std::string(e.message.in());
    }
    return result;
  }

  TarvoFramework::IObjectBroker &broker = ControllerTestWorld::Get().Broker();
  RecordingLogger logger;
  Testing::HttpPeer peer;
  // The real Registrar, which announces every registration through the event manager, instead
  // of the registry stand-in.
  bool announcingRegistry = false;
  // The registration loop's quiet period and retry wait.
  unsigned loopWaitMs = 200;
  std::unique_ptr<RegistryProcess> registry;
  std::unique_ptr<RegistrarProcess> registrar;
  Testing::ScopedWorkingDirectory workingDirectory{tmp.Path()}; // the registration document
  StorageController::Config store;
  HostlinkController_Config settings;
  Vx9NetInterfaceSettings network;
  FakeCommand hostId{tmp.Path(), "hostid"};
  std::string telemetryFile = tmp.Write("Hostlink-telemetry-config.xml", "");
  std::vector<std::unique_ptr<ActivatedServant>> programs;
  std::unique_ptr<TestController> controller;
  std::unique_ptr<ActivatedServant> servant;
};

class Vx9RemoteControllerStartTest : public Vx9RemoteControllerTest {
protected:
  Vx9RemoteControllerStartTest() {
    announcingRegistry = true;
    // Shorter than any gap in the start-up: passes start wherever they can, in the middle of
    // the listing too.
    loopWaitMs = 1;
    // As the demo's settings let them, the registry's announcements reach the controller.
    Tidings::EventTransceiverSettings events = settings.GetEventTransceiverSettings();
    Testing::UseEventManager(events);
    settings.SetEventTransceiverSettings(events);
  }
};

// The vehicle hears the completion of the first pass only once it knows every payload listed at
// the start, while announcements of a listed payload (one that registers again and again, as a
// program does when its description changes) reach the controller all through its start.
TEST_F(Vx9RemoteControllerStartTest, TheFirstCompletionFollowsEveryListedPayload) {
  ServeProgram(0x0105);
  ServeProgram(programAddress);
  Tarvo::IRegistrar_var registry =
      broker.GetNamedInstance<Tarvo::IRegistrar_var, Tarvo::IRegistrar>("Registrar", "");
  Tarvo::PayloadDescriptionList_var listed = registry->payloadDescriptions();
  ASSERT_EQ(2u, listed->length());
  const Tarvo::PayloadDescription changing = listed[1];
  const auto completion = [](const HttpRequest &request) {
    return request.target.rfind("/xp?op=metadone", 0) == 0;
  };
  for (int start = 1; start <= 10; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    const std::size_t before = peer.RequestCount();
    std::vector<HttpRequest> sent;
    const auto completed = [&] {
      const auto all = peer.Requests();
      sent.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
      return std::any_of(sent.begin(), sent.end(), completion);
    };
    std::atomic<bool> churning{true};
    std::thread churn([&] {
      while (churning)
        registry->Register(changing, true);
    });
    Start();
    churning = false;
    churn.join();
    ASSERT_TRUE(WaitUntil(completed)) << logger.Dump();
    std::set<std::string> registered;
    for (auto request = sent.begin(); !completion(*request); ++request)
      if (request->target.rfind("/xp?op=meta&id=", 0) == 0)
        registered.insert(request->target.substr(15, 4));
    EXPECT_EQ((std::set<std::string>{"0100", "0102", "0105"}), registered) << logger.Dump();
    servant.reset();
    controller.reset();
  }
}

TEST_F(Vx9RemoteControllerTest, PayloadsBecomeChannelsAndRemoteCommandsAreAnswered) {
  ScriptedCommandable &program = ServeProgram(programAddress);
  StartCommunicating();
  // Every payload program, this one too, is registered; this one's interface carries the
  // firmware version.
  const auto own = Requests("/xp?op=meta&id=0100");
  ASSERT_FALSE(own.empty());
  EXPECT_NE(UploadText(own[0]).find(R"("swver" : "1.0.3")"), std::string::npos)
      << UploadText(own[0]);
  EXPECT_TRUE(Requested("/xp?op=meta&id=0102"));

  peer.Script(HttpReply::Ok(
      R"({"commands": [{"id": "Program258", "command": "'t1'say 'hello world' N'a b'"}]})"));
  ASSERT_TRUE(WaitUntil([&] { return Requested("/xp?op=reply&id=0102&tag=t1"); })) << logger.Dump();
  EXPECT_EQ("done: say \"hello world\" a b",
            UploadText(Requests("/xp?op=reply&id=0102&tag=t1")[0]));
  ASSERT_EQ(1u, program.Calls().size());
  EXPECT_EQ(0u, program.Calls()[0].rfind("say \"hello world\" a b|", 0)) << program.Calls()[0];
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "cmd=say \"hello world\" a b (\"say 'hello "
                                               "world' N'a b'\")"))
      << logger.Dump();
  // The reference is gone once answered.
  EXPECT_TRUE(WaitUntil([&] {
    try {
      controller->GetNetworkInterface().TransactionReferenceToConformingReference("t1", false);
      return false;
    } catch (const std::invalid_argument &) {
      return true;
    }
  }));
}

TEST_F(Vx9RemoteControllerTest, AReturnedFileIsUploadedAndNamedInTheReply) {
  ServeProgram(programAddress);
  StartCommunicating();
  peer.Script(HttpReply::Ok(R"({"commands": [{"id": "Program258", "command": "file:'t2'list"}]})"));
  ASSERT_TRUE(WaitUntil([&] { return Requested("/xp?op=reply&id=0102&tag=t2"); })) << logger.Dump();
  const auto uploads = Requests("/xp?op=uploadlegacy&id=0102&remote=");
  ASSERT_EQ(1u, uploads.size()) << logger.Dump();
  const std::string remote = uploads[0].target.substr(uploads[0].target.find("remote=") + 7);
  EXPECT_TRUE(std::regex_match(remote, std::regex("[0-9A-F]{8}(\\.[A-Za-z]+)?"))) << remote;
  EXPECT_EQ("done: list", Upload(uploads[0]));
  const std::string reply = UploadText(Requests("/xp?op=reply&id=0102&tag=t2")[0]);
  EXPECT_NE(reply.find(" bytes in " + remote), std::string::npos) << reply;
}

TEST_F(Vx9RemoteControllerTest, AnEmptyRemoteCommandIsAnsweredAsAnErrorWithoutACommLoss) {
  StartCommunicating();
  peer.Script(HttpReply::Ok(R"({"commands": [{"id": "Hostlink", "command": "'t3'"}]})"));
  ASSERT_TRUE(WaitUntil([&] { return Requested("/xp?op=reply&id=0100&tag=t3"); })) << logger.Dump();
  const HttpRequest reply = Requests("/xp?op=reply&id=0100&tag=t3")[0];
  EXPECT_EQ("/xp?op=reply&id=0100&tag=t3&succeeded=false", reply.target);
  EXPECT_EQ("Empty remote command", UploadText(reply));
  // Later polls stay good: nothing is registered again.
  const std::size_t metas = Requests("/xp?op=meta").size();
  ASSERT_TRUE(WaitUntil([&] { return Requests("/xp?op=poll").size() >= 3; })) << logger.Dump();
  EXPECT_EQ(metas, Requests("/xp?op=meta").size());
  EXPECT_EQ(0u, logger.Count("New comm status = false"));
}

TEST_F(Vx9RemoteControllerTest, TheEncryptedStatusGoesOutFirstThenTheHeldReports) {
  StartCommunicating();
  Vx9NetInterface &net = controller->GetNetworkInterface();
  controller->OnCommStatus(net, false);
  for (uint8_t report = 1; report <= 5; ++report)
    controller->ReportAlarm(ownAddress, Bytes({report}));
  controller->QueueTelemetryReport(TelemetryReportKey(ownAddress, 1),
                                   Bytes({0x42, 0x03, 0x00, 0x01, 0x02})); // one byte short
  const std::size_t before = Requests("/xp?op=rawpacket").size();
  controller->OnCommStatus(net, true);
  ASSERT_TRUE(WaitUntil([&] { return Requests("/xp?op=rawpacket").size() == before + 6; }))
      << logger.Dump();
  const auto sent = Requests("/xp?op=rawpacket");
  // First the status (the telemetry header, the position, the time, the encrypted flag),
  // then the reports in queue order; each packet ends with its body's last byte, the CRC and
  // the closing NUL of the upload.
  const std::string status = Upload(sent[before]);
  ASSERT_GE(status.size(), 8u + 12u + 1u + 3u);
  EXPECT_EQ(1, status[status.size() - 4]) << "encrypted";
  for (uint8_t report = 1; report <= 5; ++report) {
    const std::string packet = Upload(sent[before + report]);
    ASSERT_GE(packet.size(), 4u);
    EXPECT_EQ(report, packet[packet.size() - 4]);
  }
  EXPECT_TRUE(
      logger.Contains(Logger::LT_WARNING, "Failed to pull out telemetry information (4203000102)"))
      << logger.Dump();
}

TEST_F(Vx9RemoteControllerTest, TextCommandsActOnTheVehicle) {
  StartCommunicating();
  peer.SetDefaultReply(HttpReply::Ok("OK"));
  struct Case {
    std::string command;
    std::string result;
    std::string target; // the request made; empty for none
  };
  const Case cases[] = {
      {"HOSTGPS on", "OK", ""},
      {"hostgps 0", "OK", ""},
      {"HOSTGPS", "BadParameter: Unexpected number of arguments for HOSTGPS command", ""},
      {"HOSTGPS maybe", "BadParameter: ", ""},
      {"KILLPOWER", "OK", "/xp?op=off&id=0100"},
      {"KILLPOWER now", "BadParameter: Unexpected number of arguments for KILLPOWER command", ""},
      {"HOSTINVOKE", "OK", "/xp?op=script&id=0100&cmd="},
      {"HOSTINVOKE  ls -l  /tmp ", "OK", "/xp?op=script&id=0100&cmd=ls%20-l%20%20%2Ftmp"},
      {"HOSTINVOKE --boardAddress=0x0100 uptime", "OK", "/xp?op=script&id=0100&cmd=uptime"},
      {"HOSTINVOKE --boardaddress=2561 x", "BadParameter: No channel found for board address 2561",
       ""},
      {"HOSTINVOKE --boardAddress=70000 x", "BadParameter: ", ""},
      {"SETKOVASW on", "OK", "/xp?op=pwr&id=0100&cmd=on"},
      {"SETKOVASW pump off", "OK", "/xp?op=pwr&id=0100&sw=pump&cmd=off"},
      {"SETKOVASW --boardAddress=256 pump on", "OK", "/xp?op=pwr&id=0100&sw=pump&cmd=on"},
      {"SETKOVASW a b on", "BadParameter: Unexpected number of arguments for SETKOVASW command",
       ""},
      {"SETKOVASW", "BadParameter: Unexpected number of arguments for SETKOVASW command", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    const std::size_t before = peer.RequestCount();
    const std::string result = Command(c.command);
    if (c.result == "BadParameter: ")
      EXPECT_EQ(0u, result.rfind(c.result, 0)) << result;
    else
      EXPECT_EQ(c.result, result);
    const auto all = peer.Requests();
    bool found = c.target.empty();
    for (std::size_t i = before; i < all.size(); ++i)
      found = found || all[i].target == c.target;
    EXPECT_TRUE(found);
  }
  std::string ignored;
  EXPECT_FALSE(controller->HandleAdditionalCommands("NOSUCH", "shore", "t", ignored));
  // A refused request is the answer, not an error.
  peer.SetDefaultReply(HttpReply::Status("HTTP/1.1 500 Internal Server Error"));
  EXPECT_EQ(0u, Command("KILLPOWER").rfind("Caught ", 0));
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, " while invoking TurnPayloadOff from 0x0100: "));
}

TEST_F(Vx9RemoteControllerTest, ShutdownWithoutVerbOrEventOnlyAsksForTheDelay) {
  settings.SetShutdownEventSettings(Tidings::EventSettings());
  StartCommunicating();
  peer.Script(HttpReply::Ok(R"({"shutdown": true})"));
  ASSERT_TRUE(WaitUntil([&] {
    return logger.Count("Not actually halting since shutdown verb is empty") > 0;
  })) << logger.Dump();
  EXPECT_TRUE(Requested("/xp?op=offdelay&id=0100&delay=60"));
  // Polling goes on.
  const std::size_t polls = Requests("/xp?op=poll").size();
  EXPECT_TRUE(WaitUntil([&] { return Requests("/xp?op=poll").size() > polls; }));
}

TEST_F(Vx9RemoteControllerTest, ShutdownRunsTheSequenceAndHoldsThePolls) {
  const FakeCommand halt(tmp.Path(), "halt");
  settings.SetShutdownVerb(halt.Path() + " -h now");
  settings.SetPowerOffDelay(0);
  StartCommunicating();
  peer.Script(HttpReply::Ok(R"({"shutdown": true})"));
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("Waiting while system shuts down") > 0; }))
      << logger.Dump();
  EXPECT_EQ(std::vector<std::string>{"-h now"}, halt.Calls());
  EXPECT_FALSE(Requested("/xp?op=offdelay"));
  const std::size_t polls = Requests("/xp?op=poll").size();
  // The controller still goes away: the held polling thread is released.
  servant.reset();
  controller.reset();
  EXPECT_EQ(polls, Requests("/xp?op=poll").size());
}

// Polls ask for the vehicle's fix while the system GPS is offline or HOSTGPS wants it.
TEST_F(Vx9RemoteControllerTest, GPSIsRequiredWhileTheSystemGPSIsOfflineOrTheHostsIsWanted) {
  StartCommunicating();
  Tidings::EventBase event(settings.GetSystemGPSOfflineSettings(), broker);
  const auto nextPollAsksForGPS = [&] {
    const std::size_t seen = Requests("/xp?op=poll").size();
    EXPECT_TRUE(WaitUntil([&] { return Requests("/xp?op=poll").size() >= seen + 2; }));
    return Requests("/xp?op=poll").back().target.find("&gps=true") != std::string::npos;
  };
  EXPECT_FALSE(nextPollAsksForGPS());
  EXPECT_EQ("OK", Command("HOSTGPS on"));
  EXPECT_TRUE(nextPollAsksForGPS());
  controller->OnSystemGPSOffline(*controller, event);
  EXPECT_EQ("OK", Command("HOSTGPS off"));
  EXPECT_TRUE(nextPollAsksForGPS());
  controller->OnSystemGPSOnline(*controller, event);
  EXPECT_FALSE(nextPollAsksForGPS());
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "System GPS is now offline"));
}

// The vehicle's fix becomes a GPS sample event of this program, from the source "host".
TEST_F(Vx9RemoteControllerTest, TheHostsFixIsPublished) {
  StartCommunicating();
  EXPECT_EQ("OK", Command("HOSTGPS yes"));
  // The answer must go to a poll that asked for the fix.
  ASSERT_TRUE(WaitUntil([&] {
    const auto polls = Requests("/xp?op=poll");
    return !polls.empty() && polls.back().target.find("&gps=true") != std::string::npos;
  }));
  peer.Script(
      HttpReply::Ok(R"({"gps": {"latitude": 36.5, "longitude": -121.75, "timeFix": 1700000000}})"));
  ASSERT_TRUE(WaitUntil([&] { return !controller->Published().empty(); })) << logger.Dump();
  const auto *sample =
      dynamic_cast<const Tidings::GPSSampleEvent *>(controller->Published().front().get());
  ASSERT_NE(nullptr, sample);
  EXPECT_EQ(settings.GetHostGPSEventSettings().GetName(), sample->GetEventName());
  EXPECT_EQ("host", sample->GetSourceName());
  EXPECT_EQ(ownAddress, sample->GetGeneratorAddress());
  EXPECT_EQ(1700000000, sample->GetTime().tv_sec);
  EXPECT_DOUBLE_EQ(36.5, sample->GetLatitude());
  EXPECT_DOUBLE_EQ(-121.75, sample->GetLongitude());
}

TEST_F(Vx9RemoteControllerTest, RemoteFileNamesNeverRepeat) {
  Start();
  const std::string first = controller->NextRemoteFileName(tmp.File("store/data.csv"));
  const std::string second = controller->NextRemoteFileName(tmp.File("store/data.csv"));
  const std::string bare = controller->NextRemoteFileName(tmp.File("store/noext"));
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{8}\\.csv"))) << first;
  EXPECT_TRUE(std::regex_match(bare, std::regex("[0-9A-F]{8}"))) << bare;
  EXPECT_LT(first, second);
  EXPECT_LT(second.substr(0, 8), bare);
}

} // namespace
} // namespace Brinewright::Hostlink
