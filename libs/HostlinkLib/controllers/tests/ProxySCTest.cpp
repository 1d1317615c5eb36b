#include "TarvoTesting/ControllerTestWorld.h"

#include "HostlinkLib/controllers/ProxySC.h"
#include "HostlinkLib/controllers/SCLookup.h"
#include "HostlinkLib/store/StorageControllerFileState.h"

#include "Tidings/events/DataSetEvent.h"
#include "Tidings/events/SendCommandCompleteEvent.h"
#include "Tidings/registry/RegistrarClient.h"
#include "Tidings/registry/RegistrarClientSettings.h"
#include "Tidings/transport/EventTransceiver.h"
#include "Tidings/transport/EventTransceiverSettings.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/RegistryFixture.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/ScriptedCommandable.h"
#include "TarvoTesting/SilentPeer.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/ThrownText.h"

#include <gtest/gtest.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Hostlink;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::RegistryProcess;
using Brinewright::Testing::ScriptedCommandable;
using Brinewright::Tidings::Testing::ActivatedServant;
using Brinewright::Tidings::Testing::ControllerTestWorld;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
namespace fs = std::filesystem;

namespace {

ByteArray Bytes(const std::string &text) {
  return ByteArray(text.data(), text.size());
}
std::string Text(const ByteArray &bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string Content(const std::string &path) {
  return Brinewright::Testing::ReadFile(path);
}

struct Completion {
  std::string data;
  long transNumber;
  unsigned destID;
  bool complete;
  unsigned resultNum;
  bool success;
};

struct NewFile {
  std::string name;
  unsigned destID;
};

// A registry, payload programs registered at chosen addresses and the board link's storage
// directory, in the process's test world.
class ProxySCTest : public Brinewright::Testing::TempDirTest {
protected:
  void SetUp() override {
    registry = std::make_unique<RegistryProcess>(ControllerTestWorld::Get().Naming(),
                                                 tmp.File("registry"));
    client = std::make_unique<Tidings::RegistrarClient>(clientSettings, broker, transceiver);
    fs::create_directories(base);
    storeSettings.SetStorageDirectoryName(base);
    storeSettings.SetStateFileName(base + "/state.xml");
  }
  void TearDown() override { servants.clear(); }

  ScriptedCommandable &Serve(ScriptedCommandable::Answer answer, uint8_t boardID = 1,
                             uint8_t taskID = 2) {
    auto *program = new ScriptedCommandable(answer);
    servants.push_back(std::make_unique<ActivatedServant>(program));
    TarvoFramework::PayloadDescription description;
    description.SetBoardID(boardID);
    description.SetTaskID(taskID);
    description.SetReadableName("Scripted" + std::to_string(boardID * 256 + taskID));
    client->Register(servants.back()->Reference(), description, true);
    return *program;
  }

  std::unique_ptr<ProxySC> MakeProxy(uint8_t boardID = 1, uint8_t taskID = 2,
                                     unsigned timeoutMs = ProxySC::defaultCallTimeoutMs) {
    auto proxy = std::make_unique<ProxySC>(boardID, taskID, storeSettings, broker, *client, logger,
                                           1000, timeoutMs);
    Watch(*proxy);
    return proxy;
  }
  void Watch(ProxySC &proxy) {
    proxy.Subscribe(ProxySC::CommandCompleteSignal::slot_type(
        [this](ProxySC &, const ByteArray &data, long transNumber, unsigned destID, bool complete,
               unsigned resultNum, bool success) {
          completions.push_back({Text(data), transNumber, destID, complete, resultNum, success});
        }));
    proxy.Subscribe(ProxySC::NewFileSignal::slot_type(
        [this](ProxySC &, const std::string &name, std::string &, unsigned destID) {
          newFiles.push_back({name, destID});
        }));
  }

  std::unique_ptr<Tidings::SendCommandCompleteEvent> CompletionEvent(const std::string &requester,
                                                                     const std::string &transID,
                                                                     bool complete,
                                                                     const std::string &result) {
    auto event = std::make_unique<Tidings::SendCommandCompleteEvent>(broker);
    event->Requester(requester);
    event->TransactionID(transID);
    event->Complete(complete);
    event->Successful(true);
    event->ResultVariantString(result);
    return event;
  }

  TarvoFramework::IObjectBroker &broker = ControllerTestWorld::Get().Broker();
  Tidings::EventTransceiverSettings transceiverSettings;
  RecordingLogger logger;
  Tidings::EventTransceiver transceiver{transceiverSettings, broker, logger};
  Tidings::RegistrarClientSettings clientSettings;
  std::unique_ptr<RegistryProcess> registry;
  std::unique_ptr<Tidings::RegistrarClient> client;
  std::vector<std::unique_ptr<ActivatedServant>> servants;
  std::string base = tmp.File("store");
  StorageController::Config storeSettings;
  std::vector<Completion> completions;
  std::vector<NewFile> newFiles;
};

TEST_F(ProxySCTest, FirstUseMakesTheDirectoryAndTheNextRunKeepsIt) {
  {
    auto proxy = MakeProxy();
    EXPECT_EQ(proxy->GetAddress(), 0x0102);
    EXPECT_EQ(proxy->GetSC().GetConfig().GetStorageDirectoryName(), base + "/0102/files");
  }
  ASSERT_TRUE(fs::is_directory(base + "/0102/files"));
  const std::string config = base + "/0102/sc-config.xml";
  ASSERT_TRUE(fs::is_regular_file(config));

  // Settings of its own stay with the address: loaded, not rewritten.
  StorageController::Config own;
  own.Load(config);
  own.SetMaxFilesToRetain(7);
  own.Save(config);
  const std::string saved = Content(config);
  auto again = MakeProxy();
  EXPECT_EQ(again->GetSC().GetConfig().GetMaxFilesToRetain(), 7u);
  EXPECT_EQ(Content(config), saved);
}

TEST_F(ProxySCTest, APlainFileInPlaceOfTheDirectoryIsRefused) {
  std::ofstream(base + "/0102") << "x";
  EXPECT_EQ(Brinewright::Testing::ThrownText([&] { MakeProxy(); }),
            base + "/0102 (the root for the storage controller associated with address 0x0102) "
                   "exists, but it is not a directory!");
}

TEST_F(ProxySCTest, TransactionIDsNameTheProxyAndCount) {
  auto proxy = MakeProxy();
  EXPECT_EQ(proxy->MakeTransactionID(), "Hostlink:ProxySC:0102:00000001");
  EXPECT_EQ(proxy->MakeTransactionID(), "Hostlink:ProxySC:0102:00000002");
}

// What each kind of payload program makes of one command that wants an answer.
TEST_F(ProxySCTest, PayloadBehavioursGiveTheirAnswers) {
  struct Case {
    const char *name;
    ScriptedCommandable::Answer answer;
    bool ascii;
    std::vector<Completion> expected; // what the proxy signals at once
  };
  const std::string wrap = "Caught std::runtime_error (";
  const std::vector<Case> cases = {
      {"text", ScriptedCommandable::AnswerAtOnce, true, {{"done: MAG --x", 5, 9, true, 1, true}}},
      {"octets", ScriptedCommandable::AnswerEcho, false, {{"MAG --x", 5, 9, true, 1, true}}},
      {"asynchronous", ScriptedCommandable::AnswerLater, true, {}},
      {"bad parameter",
       ScriptedCommandable::RaiseBadParameter,
       true,
       {{wrap + "Caught CORBA exception BadParameter", 5, 9, true, 1, false}}},
      {"not text",
       ScriptedCommandable::AnswerNumber,
       true,
       {{wrap + "Caught exception std::runtime_error 'Command Hostlink:ProxySC:0102:00000001 "
                "returned with unsupported format type ",
         5, 9, true, 1, false}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    completions.clear();
    ScriptedCommandable &program = Serve(c.answer);
    auto proxy = MakeProxy();
    proxy->ExecuteCommand(Bytes("MAG --x"), 5, 9, c.ascii, false, true);
    ASSERT_EQ(completions.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      // Failure texts are checked by their start: the decoded exception follows.
      EXPECT_EQ(completions[i].data.substr(0, c.expected[i].data.size()), c.expected[i].data);
      EXPECT_EQ(completions[i].transNumber, 5);
      EXPECT_EQ(completions[i].destID, 9u);
      EXPECT_TRUE(completions[i].complete);
      EXPECT_EQ(completions[i].resultNum, 1u);
      EXPECT_EQ(completions[i].success, c.expected[i].success);
    }
    const std::string call = program.Calls().back();
    EXPECT_EQ(call.substr(call.find('|')), "|Hostlink:ProxySC:0102|Hostlink:ProxySC:0102:00000001");
    EXPECT_EQ(proxy->OpenTransactions(), c.answer == ScriptedCommandable::AnswerLater ? 1u : 0u);
    client->Unregister(servants.back()->Reference());
  }
}

// A program that takes the call and never answers, in another process as it would be at sea
// (calls within one process bypass the ORB's time-out): a loopback listener that reads
// nothing.
TEST_F(ProxySCTest, AHangingProgramIsCutOffByTheCallTimeOut) {
  const Brinewright::Testing::SilentPeer peer;
  const std::string corbaloc = peer.Corbaloc("Silent");
  CORBA::Object_var silent = broker.GetRawObjectFromStringizedName(corbaloc.c_str());
  TarvoFramework::PayloadDescription description;
  description.SetBoardID(1);
  description.SetTaskID(2);
  description.SetReadableName("Silent");
  client->Register(silent.in(), description, true);

  auto proxy = MakeProxy(1, 2, 300);
  const auto start = std::chrono::steady_clock::now();
  proxy->ExecuteCommand(Bytes("MAG --x"), 5, 9, true, false, true);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0].data, "Caught std::runtime_error (Failed to get a command proxy for "
                                 "sc=0x0102) while attempting to start command execution on "
                                 "sc=0x0102");
  EXPECT_FALSE(completions[0].success);
  EXPECT_TRUE(completions[0].complete);
  EXPECT_EQ(proxy->OpenTransactions(), 0u);
}

TEST_F(ProxySCTest, AsynchronousPiecesAreCountedAndEndTheTransaction) {
  Serve(ScriptedCommandable::AnswerLater);
  auto proxy = MakeProxy();
  proxy->ExecuteCommand(Bytes("MAG --x"), 5, 9, true, false, true);
  EXPECT_TRUE(completions.empty());
  const std::string id = "Hostlink:ProxySC:0102:00000001";
  // Another requester's event with the same ID is not ours.
  proxy->ProcessCommandCompletion(*CompletionEvent("Hostlink:ProxySC:0203", id, true, "x"));
  proxy->ProcessCommandCompletion(*CompletionEvent(proxy->GetRequester(), "other", true, "x"));
  EXPECT_TRUE(completions.empty());
  proxy->ProcessCommandCompletion(*CompletionEvent(proxy->GetRequester(), id, false, "one"));
  proxy->ProcessCommandCompletion(*CompletionEvent(proxy->GetRequester(), id, true, "two"));
  ASSERT_EQ(completions.size(), 2u);
  EXPECT_EQ(completions[0].data, "one");
  EXPECT_FALSE(completions[0].complete);
  EXPECT_EQ(completions[0].resultNum, 1u);
  EXPECT_EQ(completions[1].data, "two");
  EXPECT_TRUE(completions[1].complete);
  EXPECT_EQ(completions[1].resultNum, 2u);
  EXPECT_EQ(proxy->OpenTransactions(), 0u);
}

TEST_F(ProxySCTest, AnUnsupportedCompletionResultIsTheAnswer) {
  Serve(ScriptedCommandable::AnswerLater);
  auto proxy = MakeProxy();
  proxy->ExecuteCommand(Bytes("MAG --x"), 5, 9, true, false, true);
  auto event = CompletionEvent(proxy->GetRequester(), "Hostlink:ProxySC:0102:00000001", false, "");
  CORBA::Any number;
  number <<= static_cast<CORBA::Long>(3);
  event->Result(number);
  proxy->ProcessCommandCompletion(*event);
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0].data.rfind("Caught ", 0), 0u);
  EXPECT_NE(completions[0].data.find("'Unsupported conversion to byte array from "),
            std::string::npos);
  EXPECT_NE(completions[0].data.find("' while getting resulting command completion data"),
            std::string::npos);
  EXPECT_TRUE(completions[0].complete);
  EXPECT_EQ(proxy->OpenTransactions(), 0u);
}

TEST_F(ProxySCTest, AReturnedFileIsAnsweredWithItsSizeAndName) {
  Serve(ScriptedCommandable::AnswerAtOnce);
  auto proxy = MakeProxy();
  proxy->ExecuteCommand(Bytes("MAG --x"), 42, 9, true, true, true);
  ASSERT_EQ(newFiles.size(), 1u);
  EXPECT_EQ(newFiles[0].name, "0000002A.TXT");
  EXPECT_EQ(newFiles[0].destID, 9u);
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0].data, "13 bytes in 0000002A.TXT");
  EXPECT_TRUE(completions[0].success);
  EXPECT_EQ(Content(base + "/0102/files/0000002A.TXT"), "done: MAG --x");
  EXPECT_EQ(proxy->GetSC().GetFileState("0000002A.TXT")->GetFileSize(), 13u);
}

TEST_F(ProxySCTest, AResponseFileThatCannotBeWrittenIsAnsweredAsAFailure) {
  Serve(ScriptedCommandable::AnswerAtOnce);
  auto proxy = MakeProxy();
  fs::create_directory(base + "/0102/files/0000002A.TXT"); // in the way of the file
  proxy->ExecuteCommand(Bytes("MAG --x"), 42, 9, true, true, true);
  EXPECT_TRUE(newFiles.empty());
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0].data.rfind("Could not create command response file at " + base +
                                          "/0102/files/0000002A.TXT: error #21 (",
                                      0),
            0u)
      << completions[0].data;
  EXPECT_FALSE(completions[0].success);
  EXPECT_TRUE(completions[0].complete);
}

TEST_F(ProxySCTest, AResponseFileCutShortIsDeletedAndAnsweredAsAFailure) {
  Serve(ScriptedCommandable::AnswerAtOnce);
  auto proxy = MakeProxy();
  {
    Testing::ScopedFileSizeLimit limit(5); // as on a full disk
    proxy->ExecuteCommand(Bytes("MAG --x"), 42, 9, true, true, true);
  }
  const std::string path = base + "/0102/files/0000002A.TXT";
  EXPECT_TRUE(newFiles.empty());
  ASSERT_EQ(completions.size(), 1u);
  const std::string &answer = completions[0].data;
  EXPECT_EQ(answer.rfind("Wrote only 5 bytes of ", 0), 0u) << answer;
  EXPECT_NE(answer.find(" to response file " + path + ": disk full?"), std::string::npos) << answer;
  EXPECT_FALSE(completions[0].success);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(ProxySCTest, EmptyAndUnregisteredCommandsAreAnsweredWithTheirFailure) {
  auto proxy = MakeProxy();
  proxy->ExecuteCommand(ByteArray(), 5, 9, true, false, true);
  proxy->ExecuteCommand(Bytes("MAG --x"), 5, 9, true, false, true);
  proxy->ExecuteCommand(ByteArray(), 5, 9, true, false, false);
  ASSERT_EQ(completions.size(), 2u);
  EXPECT_EQ(completions[0].data, "Caught std::runtime_error (Command content is nil) while "
                                 "attempting to start command execution on sc=0x0102");
  EXPECT_EQ(completions[1].data, "Caught std::runtime_error (No registration for sc=0x0102) while "
                                 "attempting to start command execution on sc=0x0102");
  EXPECT_FALSE(completions[1].success);
  EXPECT_EQ(logger.Matching(Logger::LT_ERROR, "Command content is nil").size(), 2u);
}

TEST_F(ProxySCTest, AnUnknownFileIDIsAnsweredInItsResponseFile) {
  Serve(ScriptedCommandable::AnswerAtOnce);
  auto proxy = MakeProxy();
  proxy->ExecuteFileCompletion(0x2A);
  ASSERT_EQ(newFiles.size(), 1u);
  EXPECT_EQ(newFiles[0].name, "0000002A.TXT");
  EXPECT_EQ(newFiles[0].destID, 0u);
  const std::string content = Content(base + "/0102/files/0000002A.TXT");
  EXPECT_EQ(content.rfind("Caught ", 0), 0u);
  EXPECT_NE(content.find("Could not find fileID=0x"), std::string::npos) << content;
  EXPECT_TRUE(completions.empty());
}

TEST_F(ProxySCTest, AStoredFileIsSentAndItsAnswerStored) {
  Serve(ScriptedCommandable::AnswerAtOnce);
  auto proxy = MakeProxy();
  std::ofstream(base + "/0102/files/CMD.TXT") << "MAG --y";
  proxy->GetSC().AddFile("CMD.TXT", 0x10);
  proxy->ExecuteFileCompletion(0x10);
  ASSERT_EQ(newFiles.size(), 1u);
  EXPECT_EQ(newFiles[0].name, "00000010.TXT");
  EXPECT_EQ(Content(base + "/0102/files/00000010.TXT"), "done: MAG --y");
  EXPECT_EQ(proxy->OpenTransactions(), 0u);
}

TEST_F(ProxySCTest, DataSetsAreStoredAndNamesWithPathsRefused) {
  auto proxy = MakeProxy();
  Tidings::DataSetEvent event(broker);
  event.SetGeneratorAddress(0x0102);
  event.SetDataSetName("SAMPLE");
  event.SetContent(Bytes("1,2,3\n"));
  proxy->ProcessNewFileDataSet(event, 0x0500);
  ASSERT_EQ(newFiles.size(), 1u);
  EXPECT_EQ(newFiles[0].destID, 0x0500u);
  EXPECT_EQ(Content(base + "/0102/files/" + newFiles[0].name), "1,2,3\n");

  for (const char *name : {"../../escape", "a/b", ".."}) {
    SCOPED_TRACE(name);
    event.SetDataSetName(name);
    EXPECT_THROW(proxy->ProcessNewFileDataSet(event, 0x0500), std::runtime_error);
  }
  EXPECT_EQ(newFiles.size(), 1u);
  std::size_t outside = 0;
  for (const auto &entry : fs::recursive_directory_iterator(tmp.Path()))
    if (entry.is_regular_file() && entry.path().string().find("/0102/") == std::string::npos &&
        entry.path().string().find("/registry/") == std::string::npos)
      ++outside;
  EXPECT_EQ(outside, 0u);

  // Another address's data set is not this proxy's.
  event.SetDataSetName("OTHER");
  event.SetGeneratorAddress(0x0103);
  proxy->ProcessNewFileDataSet(event, 0x0500);
  EXPECT_EQ(newFiles.size(), 1u);
}

// A lookup whose results are collected.
class CollectingLookup : public SCLookup {
public:
  using SCLookup::SCLookup;
  ~CollectingLookup() = default;
  std::vector<Completion> completions;
  std::vector<std::pair<uint16_t, std::string>> newFiles;

protected:
  void SCCommandComplete(ProxySC &, const ByteArray &data, long transNumber, unsigned destID,
                         bool complete, unsigned resultNum, bool success) override {
    completions.push_back({Text(data), transNumber, destID, complete, resultNum, success});
  }
  void SCNewFileAvailable(ProxySC &proxy, const std::string &name, std::string &) override {
    newFiles.emplace_back(proxy.GetAddress(), name);
  }
};

class SCLookupTest : public ProxySCTest {
protected:
  HostlinkController_Config controllerSettings;
};

TEST_F(SCLookupTest, ConcurrentFirstUsesMakeOneProxy) {
  Serve(ScriptedCommandable::AnswerAtOnce);
  CollectingLookup lookup(broker, *client, logger, storeSettings, controllerSettings, transceiver);
  std::vector<ProxySCPtr> found(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < found.size(); ++i)
    threads.emplace_back([&, i] { found[i] = lookup.GetSCPtr(0x0102); });
  for (auto &thread : threads)
    thread.join();
  for (const auto &proxy : found)
    EXPECT_EQ(proxy, found[0]);
  EXPECT_EQ(
      logger.Matching(Logger::LT_INFO, "Adding new storage controller proxy instance for 0x0102")
          .size(),
      1u);
  EXPECT_EQ(lookup.GetSCList()->size(), 1u);

  EXPECT_FALSE(lookup.HaveSC(0x0203));
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR,
                              "Caught std::runtime_error during GetSC(515): No commandable target "
                              "found for board address 0x0203!"));
  EXPECT_EQ(lookup.GetSCList()->size(), 1u);
}

TEST_F(SCLookupTest, EventsReachTheirProxies) {
  Serve(ScriptedCommandable::AnswerLater, 1, 2);
  Serve(ScriptedCommandable::AnswerLater, 2, 3);
  HostlinkController_Config::NewFileEventList pairs = {
      {Tidings::EventSettings("FirstSet", Tidings::EventType("FirstSetType")), 0x0400},
      {Tidings::EventSettings("SecondSet", Tidings::EventType("SecondSetType")), 0x0500}};
  controllerSettings.SetNewFileAvailableEventSettings(pairs);
  CollectingLookup lookup(broker, *client, logger, storeSettings, controllerSettings, transceiver);
  lookup.Initialize();
  lookup.GetSCPtr(0x0102);
  auto proxy = lookup.GetSCPtr(0x0203);
  proxy->ExecuteCommand(Bytes("MAG --x"), 5, 9, true, false, true);

  auto event =
      CompletionEvent("Hostlink:ProxySC:0203", "Hostlink:ProxySC:0203:00000001", true, "late");
  event->SetEventName("CommandComplete");
  event->SetEventType(controllerSettings.GetCommandCompleteEventSettings().GetType());
  lookup.AsynchCmdCmpltHandler(transceiver, *event);
  ASSERT_EQ(lookup.completions.size(), 1u);
  EXPECT_EQ(lookup.completions[0].data, "late");

  Tidings::DataSetEvent dataSet(controllerSettings.GetNewFileAvailableEventSettings()[1].first,
                                broker);
  dataSet.SetGeneratorAddress(0x0203);
  dataSet.SetDataSetName("SECOND");
  dataSet.SetContent(Bytes("data\n"));
  lookup.DataSetHandler(transceiver, dataSet);
  ASSERT_EQ(lookup.newFiles.size(), 1u);
  EXPECT_EQ(lookup.newFiles[0].first, 0x0203);

  // A name with a path is refused and logged; nothing is stored.
  dataSet.SetDataSetName("../SECOND");
  lookup.DataSetHandler(transceiver, dataSet);
  EXPECT_EQ(lookup.newFiles.size(), 1u);
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "' while handling new file available data set"));
}

} // namespace
