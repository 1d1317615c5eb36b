#include "HostlinkLib/netlink/Vx9NetInterface.h"

#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/HttpPeer.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Brinewright::Hostlink {
namespace {

using Testing::FakeCommand;
using Testing::HttpPeer;
using Testing::HttpReply;
using Testing::HttpRequest;
using Testing::RecordingLogger;
using Testing::TempDirTest;
using Testing::WaitUntil;

const char *const quietAnswer = R"({"timeout": true})";

TEST(Vx9NetChannelTest, ServiceIdIsFourUpperCaseHexDigits) {
  const std::pair<unsigned short, std::string> cases[] = {
      {0x0A01, "0A01"}, {0x00FF, "00FF"}, {0xFFFF, "FFFF"}, {0, "0000"}, {0xab, "00AB"}};
  for (const auto &[address, id] : cases)
    EXPECT_EQ(id, Vx9NetChannel::IDForBoardID(address)) << address;
}

class Vx9NetChannelFixture : public TempDirTest {
protected:
  Vx9NetChannelFixture() {
    settings.SetProductIdDirectory(tmp.File("product_id"));
    settings.SetHostIdVerb(hostIdVerb.Path());
  }
  Vx9NetChannel Channel() { return {0x0A01, "ProgA", "A program", "{}", settings, logger}; }

  RecordingLogger logger;
  Vx9NetInterfaceSettings settings;
  FakeCommand hostIdVerb{tmp.Path(), "macaddress"};
};

TEST_F(Vx9NetChannelFixture, HostAddressVerbIsAskedOncePerMinute) {
  const FakeCommand verb(tmp.Path(), "hostaddress");
  verb.Answer("  10.1.2.3:8080 \n");
  settings.SetHostAddress("unused");
  settings.SetHostAddressVerb(" " + verb.Path() + " ");
  Vx9NetChannel channel = Channel();
  double now = 1000.0;
  channel.SetUpTimeSource([&now] { return now; });

  EXPECT_EQ("10.1.2.3:8080", channel.GetHostAddress());
  now += 59.9;
  EXPECT_EQ("10.1.2.3:8080", channel.GetHostAddress());
  EXPECT_EQ(1u, verb.Calls().size());
  now += 0.1;
  EXPECT_EQ("10.1.2.3:8080", channel.GetHostAddress());
  EXPECT_EQ(2u, verb.Calls().size());

  // An empty answer is never reused.
  verb.Answer("");
  now += 60.0;
  EXPECT_EQ("", channel.GetHostAddress());
  EXPECT_EQ("", channel.GetHostAddress());
  EXPECT_EQ(4u, verb.Calls().size());
}

TEST_F(Vx9NetChannelFixture, BlankVerbUsesTheTrimmedAddress) {
  settings.SetHostAddress(" vehicle:80\t");
  settings.SetHostAddressVerb("  ");
  EXPECT_EQ("vehicle:80", Channel().GetHostAddress());
}

TEST_F(Vx9NetChannelFixture, HostIdFromTheProductIdFiles) {
  tmp.Write("product_id/part_number", "PN-7\n");
  tmp.Write("product_id/model_name", "Model\r\n");
  tmp.Write("product_id/serial_number", "");
  hostIdVerb.Answer("00:11:22:33:44:55\n");
  EXPECT_EQ("PN-7 Model", Channel().GetHostID());
  EXPECT_TRUE(hostIdVerb.Calls().empty());
}

TEST_F(Vx9NetChannelFixture, HostIdFallsBackToTheCommand) {
  tmp.Write("product_id/part_number", " \n");
  hostIdVerb.Answer("00:11:22:33:44:55\r\n");
  EXPECT_EQ("00:11:22:33:44:55", Channel().GetHostID());
  hostIdVerb.Answer("");
  EXPECT_EQ("", Channel().GetHostID());
}

// A verb the channel runs (the host address's, the host ID's in a registration) does not
// hold the channel's lock: the other threads' look at its state does not wait for the verb.
TEST_F(Vx9NetChannelFixture, AVerbUnderWayHoldsNoLockTheOtherThreadsNeed) {
  const std::string release = tmp.File("release");
  const std::string held =
      "while [ ! -e '" + release + "' ]; do sleep 0.05; done\necho 10.1.2.3:8080";
  const FakeCommand addressVerb(tmp.Path(), "hostaddress");
  const std::pair<const char *, std::function<void(Vx9NetChannel &)>> cases[] = {
      {"the host address's verb",
       [&](Vx9NetChannel &channel) {
         addressVerb.Run(held);
         settings.SetHostAddressVerb(addressVerb.Path());
         channel.GetHostAddress();
       }},
      {"the host ID's verb in a registration",
       [&](Vx9NetChannel &channel) {
         hostIdVerb.Run(held);
         settings.SetHostAddressVerb("");
         settings.SetHostAddress("127.0.0.1:1"); // refused at once once the verb has answered
         channel.RegisterPayload(true, true);
       }},
  };
  for (const auto &[name, run] : cases) {
    SCOPED_TRACE(name);
    ::unlink(release.c_str());
    const std::size_t before = addressVerb.Calls().size() + hostIdVerb.Calls().size();
    Vx9NetChannel channel = Channel();
    auto running = std::async(std::launch::async, [&, run = run] {
      try {
        run(channel);
      } catch (const std::exception &) {
        // The registration's request to a refused address: not what is looked at here.
      }
    });
    const bool asked =
        WaitUntil([&] { return addressVerb.Calls().size() + hostIdVerb.Calls().size() > before; });
    const auto start = std::chrono::steady_clock::now();
    auto looked = std::async(std::launch::async, [&] {
      channel.SetRegistered(false);
      return channel.GetRegistered();
    });
    const bool answered = looked.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    tmp.Write("release", "");
    ASSERT_TRUE(asked);
    EXPECT_TRUE(answered) << "the look waited for the verb";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(looked.get());
    ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
}

TEST(Vx9NetReferenceTest, NumbersStartAfterA0000000AndAreReused) {
  RecordingLogger logger;
  Vx9NetInterfaceSettings settings;
  Vx9NetInterface net(settings, logger);
  EXPECT_EQ(0xA0000001u, net.TransactionReferenceToConformingReference("t1", true));
  EXPECT_EQ(0xA0000002u, net.TransactionReferenceToConformingReference("t2", true));
  EXPECT_EQ(0xA0000001u, net.TransactionReferenceToConformingReference("t1", false));
  EXPECT_EQ("t2", net.ConformingReferenceToTransactionReference(0xA0000002u));
  EXPECT_TRUE(net.RemoveTransactionReference("t1", true));
  EXPECT_FALSE(net.RemoveTransactionReference("t1", false));
  EXPECT_EQ(0xA0000003u, net.TransactionReferenceToConformingReference("t1", true));
}

TEST(Vx9NetReferenceTest, ZeroIsSkippedOnWrap) {
  RecordingLogger logger;
  Vx9NetInterfaceSettings settings;
  Vx9NetInterface net(settings, logger);
  net.SetReferenceCounter(0xFFFFFFFEu);
  EXPECT_EQ(0xFFFFFFFFu, net.TransactionReferenceToConformingReference("a", true));
  EXPECT_EQ(1u, net.TransactionReferenceToConformingReference("b", true));
}

TEST(Vx9NetReferenceTest, MissingReferencesThrow) {
  RecordingLogger logger;
  Vx9NetInterfaceSettings settings;
  Vx9NetInterface net(settings, logger);
  EXPECT_EQ("(ConformingReferenceToTransactionReference) Conforming reference (0x0000001A) not "
            "found",
            Testing::ThrownText([&] { net.ConformingReferenceToTransactionReference(0x1A); }));
  EXPECT_EQ(
      "(TransactionReferenceToConformingReference) Transaction reference (x) not found",
      Testing::ThrownText([&] { net.TransactionReferenceToConformingReference("x", false); }));
  EXPECT_EQ("(RemoveTransactionReference) Transaction reference (x) not found",
            Testing::ThrownText([&] { net.RemoveTransactionReference("x", true); }));
  EXPECT_EQ("No registered channel for board address 2561",
            Testing::ThrownText([&] { net.FindChannel(0x0A01); }));
}

// The interface against a scripted vehicle service, with short loop waits.
class Vx9NetInterfaceTest : public TempDirTest {
protected:
  struct Command {
    unsigned short address;
    std::string tag;
    unsigned reference;
    bool isFile;
    std::string text;
  };

  Vx9NetInterfaceTest() {
    HttpReply quiet = HttpReply::Ok(quietAnswer);
    quiet.delay = std::chrono::milliseconds(20);
    peer.SetDefaultReply(quiet);
    settings.SetHostAddress(peer.HostAddress());
    settings.SetProductIdDirectory(tmp.File("product_id"));
    tmp.Write("product_id/part_number", "PN");
    tmp.Write("product_id/model_name", "M");
    tmp.Write("product_id/serial_number", "S1");
    net.SetLoopWaitMs(200);
    connections.push_back(net.CommStatusSignal.Subscribe([this](Vx9NetInterface &, bool good) {
      const std::lock_guard<std::mutex> lock(mutex);
      statuses.push_back(good);
    }));
    connections.push_back(net.RemoteCommandSignal.Subscribe(
        [this](Vx9NetInterface &, unsigned short address, const std::string &tag, unsigned ref,
               bool isFile, const std::string &text) {
          const std::lock_guard<std::mutex> lock(mutex);
          commands.push_back({address, tag, ref, isFile, text});
        }));
  }
  ~Vx9NetInterfaceTest() override { net.Shutdown(); }

  std::vector<bool> Statuses() {
    const std::lock_guard<std::mutex> lock(mutex);
    return statuses;
  }
  std::vector<Command> Commands() {
    const std::lock_guard<std::mutex> lock(mutex);
    return commands;
  }
  std::vector<HttpRequest> Requests(const std::string &start) { return peer.RequestsTo(start); }
  void StartTwoChannels() {
    net.NoteClient(0x0A01, "ProgA", "First", R"({"kind": "ctd", "tag": "old"})");
    net.NoteClient(0x0B01, "ProgB", "Second", "");
    net.Initialize();
    ASSERT_TRUE(WaitUntil([&] { return Statuses() == std::vector<bool>{true}; })) << logger.Dump();
  }

  HttpPeer peer;
  RecordingLogger logger;
  Vx9NetInterfaceSettings settings;
  Vx9NetInterface net{settings, logger};
  std::mutex mutex;
  std::vector<bool> statuses;
  std::vector<Command> commands;
  std::vector<TarvoFramework::SignalConnection> connections;
};

TEST_F(Vx9NetInterfaceTest, APassSendsTheHostIdFirstAndMetadoneLast) {
  StartTwoChannels();
  const std::vector<HttpRequest> all = peer.Requests();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ("/xp?op=meta&id=0A01&hostid=PN%20M%20S1", all[0].target);
  EXPECT_EQ("/xp?op=meta&id=0B01", all[1].target);
  EXPECT_EQ("/xp?op=metadone&id=0B01", all[2].target);
  EXPECT_EQ(1u, Requests("/xp?op=metadone").size());

  // The description's JSON with the six keys set over it.
  std::string sent = all[0].Part("file").data;
  ASSERT_FALSE(sent.empty());
  sent.pop_back(); // the zero byte after an uploaded text
  Json::Value json;
  ASSERT_TRUE(Json::Reader().parse("{" + sent + "}", json)) << sent;
  EXPECT_EQ("ctd", json["kind"].asString());
  EXPECT_EQ("ProgA", json["tag"].asString());
  EXPECT_EQ("First", json["description"].asString());
  EXPECT_EQ(0, json["boardAddress"].asInt());
  EXPECT_EQ(0x0A01, json["reportingAddress"].asInt());
  EXPECT_EQ("ProgA", json["corbaName"].asString());
  EXPECT_EQ("PN M S1", json["hostID"].asString());
  EXPECT_EQ(7u, json.size());
}

TEST_F(Vx9NetInterfaceTest, PollsAskForTheRegisteredIdsAgainAfterTimeout) {
  StartTwoChannels();
  ASSERT_TRUE(WaitUntil([&] { return Requests("/xp?op=poll").size() >= 3; }));
  for (const HttpRequest &poll : Requests("/xp?op=poll"))
    EXPECT_EQ("/xp?op=poll&id=0A01&id=0B01&format=2&shutdown=true&timeout=15000", poll.target);
  EXPECT_EQ(std::vector<bool>{true}, Statuses());

  net.NoteGPSRequired(true);
  ASSERT_TRUE(WaitUntil([&] {
    return !Requests("/xp?op=poll&id=0A01&id=0B01&format=2&gps=true&shutdown=true").empty();
  }));
}

TEST_F(Vx9NetInterfaceTest, CommandsGoToTheChannelOfTheirServerName) {
  StartTwoChannels();
  peer.Script(HttpReply::Ok(R"({"commands": [{"id": "ProgB", "command": "'t1'status"},
    {"id": "Nobody", "command": "'t2'x"}, {"id": "ProgA", "command": "file:\"t3\"get a"}]})"));
  peer.Script(HttpReply::Ok(R"({"commands": [{"id": "ProgB", "command": "'t1'again"}]})"));
  ASSERT_TRUE(WaitUntil([&] { return Commands().size() >= 3; })) << logger.Dump();
  const std::vector<Command> got = Commands();
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ(0x0B01, got[0].address);
  EXPECT_EQ("t1", got[0].tag);
  EXPECT_EQ(0xA0000001u, got[0].reference);
  EXPECT_EQ("status", got[0].text);
  EXPECT_EQ(0x0A01, got[1].address);
  EXPECT_EQ("t3", got[1].tag);
  EXPECT_EQ(0xA0000002u, got[1].reference);
  EXPECT_TRUE(got[1].isFile);
  EXPECT_EQ("get a", got[1].text);
  EXPECT_EQ(0xA0000001u, got[2].reference) << "a tag still mapped keeps its number";
  EXPECT_EQ(std::vector<bool>{true}, Statuses());
}

TEST_F(Vx9NetInterfaceTest, GPSAndShutdownReachTheController) {
  std::vector<std::string> seen;
  connections.push_back(net.HostGPSSignal.Subscribe(
      [&](Vx9NetInterface &, unsigned short address, long fixTime, double lat, double lon) {
        const std::lock_guard<std::mutex> lock(mutex);
        seen.push_back("gps " + std::to_string(address) + " " + std::to_string(fixTime) + " " +
                       std::to_string(lat) + " " + std::to_string(lon));
      }));
  connections.push_back(
      net.ShutdownSignal.Subscribe([&](Vx9NetInterface &, Vx9NetChannel &channel) {
        const std::lock_guard<std::mutex> lock(mutex);
        seen.push_back("shutdown " + channel.GetServerName());
      }));
  net.NoteGPSRequired(true);
  StartTwoChannels();
  peer.Script(HttpReply::Ok(R"({"gps": {"error": "no fix"}})"));
  peer.Script(HttpReply::Ok(R"({"gps": {"latitude": 1.5, "longitude": -2.25, "timeFix": 99.9}})"));
  peer.Script(HttpReply::Ok(R"({"shutdown": true})"));
  ASSERT_TRUE(WaitUntil([&] {
    const std::lock_guard<std::mutex> lock(mutex);
    return seen.size() >= 2;
  })) << logger.Dump();
  const std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ((std::vector<std::string>{"gps 2561 99 1.500000 -2.250000", "shutdown ProgA"}), seen);
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_WARNING,
                              "[PollStatusFireEvents] GPS error: no fix"));
}

TEST_F(Vx9NetInterfaceTest, AFailedPollReRegistersAndCommunicatesAgain) {
  StartTwoChannels();
  ASSERT_TRUE(WaitUntil([&] { return !Requests("/xp?op=poll").empty(); }));
  peer.Script(HttpReply::Status("HTTP/1.1 503 Service Unavailable"));
  ASSERT_TRUE(WaitUntil([&] { return Statuses().size() >= 3; })) << logger.Dump();
  EXPECT_EQ((std::vector<bool>{true, false, true}), Statuses());
  EXPECT_EQ(1u, logger.Matching(TarvoFramework::Logger::LT_WARNING, "during Poll()").size());
  EXPECT_EQ(1u, logger.Count("RegLoop: Communication LOST to Host"));
  // The second pass starts again with the host ID and ends with the completion.
  const std::vector<HttpRequest> metas = Requests("/xp?op=meta");
  ASSERT_EQ(6u, metas.size());
  EXPECT_EQ("/xp?op=meta&id=0A01&hostid=PN%20M%20S1", metas[3].target);
  EXPECT_EQ("/xp?op=meta&id=0B01", metas[4].target);
  EXPECT_EQ("/xp?op=metadone&id=0B01", metas[5].target);
}

TEST_F(Vx9NetInterfaceTest, WithoutChannelsNothingIsSent) {
  net.Initialize();
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("(RegLoop) Waiting for an event or") >= 3; }));
  EXPECT_EQ(0u, peer.RequestCount());
  EXPECT_TRUE(Statuses().empty());
}

TEST_F(Vx9NetInterfaceTest, ASecondNoticeKeepsTheChannelAndRegistersItAgain) {
  StartTwoChannels();
  net.NoteClient(0x0A01, "Renamed", "Other", "{}");
  ASSERT_TRUE(WaitUntil([&] { return Requests("/xp?op=meta").size() >= 5; })) << logger.Dump();
  std::vector<std::shared_ptr<Vx9NetChannel>> channels;
  net.GetChannels(channels);
  ASSERT_EQ(2u, channels.size());
  EXPECT_EQ("ProgA", net.FindChannel(0x0A01)->GetServerName());
  // The first notice came before the loops started.
  EXPECT_EQ(1u, logger.Count("RegLoop: New payload change (0x0A01)"));
  // Registered again without the host ID, and completed.
  const std::vector<HttpRequest> metas = Requests("/xp?op=meta");
  EXPECT_EQ("/xp?op=meta&id=0A01", metas[3].target);
  EXPECT_EQ("/xp?op=metadone&id=0A01", metas[4].target);
}

// The controller notes the registry's programs at its start while the registry's own notices
// of them may arrive: notices of one program at once still make one channel.
TEST_F(Vx9NetInterfaceTest, NoticesOfOneProgramAtOnceMakeOneChannel) {
  constexpr int notices = 8;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < notices; ++i)
    threads.emplace_back([&] {
      ++ready;
      while (ready < notices)
        std::this_thread::yield();
      net.NoteClient(0x0A01, "ProgA", "First", "{}");
    });
  for (std::thread &thread : threads)
    thread.join();
  std::vector<std::shared_ptr<Vx9NetChannel>> channels;
  net.GetChannels(channels);
  EXPECT_EQ(1u, channels.size());
}

TEST_F(Vx9NetInterfaceTest, StopEndsAPollTheServiceHolds) {
  HttpReply held = HttpReply::Ok(quietAnswer);
  held.delay = std::chrono::minutes(5);
  net.NoteClient(0x0A01, "ProgA", "First", "{}");
  peer.Script(HttpReply::Ok());
  peer.Script(HttpReply::Ok());
  peer.SetDefaultReply(held);
  net.Initialize();
  ASSERT_TRUE(WaitUntil([&] { return !Requests("/xp?op=poll").empty(); })) << logger.Dump();
  const auto start = std::chrono::steady_clock::now();
  net.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(1u, logger.Count("(PollingLoop) Thread exiting"));
  EXPECT_EQ(1u, logger.Count("(RegLoop) Exiting thread"));
  EXPECT_EQ(0u, logger.Count("RegLoop: Thread already stopped"));
  EXPECT_EQ(0u, logger.Count("(PollingLoop) Not started"));
  EXPECT_EQ(0u, logger.Count("during Poll()")) << "a poll cut short is no loss";
  std::vector<std::shared_ptr<Vx9NetChannel>> left;
  net.GetChannels(left);
  EXPECT_TRUE(left.empty());
}

// The service holds the registration ("meta") for ten minutes: the stop cuts it short, and a
// registration cut by the stop is no failure to recover from.
TEST_F(Vx9NetInterfaceTest, StopEndsARegistrationTheServiceHolds) {
  HttpReply held = HttpReply::Ok();
  held.delay = std::chrono::minutes(10);
  peer.SetDefaultReply(held);
  net.NoteClient(0x0A01, "ProgA", "First", "{}");
  net.Initialize();
  ASSERT_TRUE(WaitUntil([&] { return !Requests("/xp?op=meta").empty(); })) << logger.Dump();
  const auto start = std::chrono::steady_clock::now();
  net.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(1u, logger.Count("(RegLoop) Exiting thread"));
  EXPECT_EQ(0u, logger.Count("(RegLoop) Caught")) << logger.Dump();
  EXPECT_EQ(1u, peer.RequestCount());
}

// A request made on a thread of the owner's, not a loop's, is cut short by the stop too.
TEST_F(Vx9NetInterfaceTest, StopRequestsEndsARequestOnAnyThread) {
  HttpReply held = HttpReply::Ok("OK");
  held.delay = std::chrono::minutes(10);
  peer.SetDefaultReply(held);
  net.NoteClient(0x0A01, "ProgA", "First", "{}");
  const std::shared_ptr<Vx9NetChannel> channel = net.FindChannel(0x0A01);
  std::thread stopper([&] {
    WaitUntil([&] { return peer.RequestCount() > 0; });
    net.StopRequests();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_ANY_THROW(channel->SetPayloadKOVASwitch(true));
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Every later request fails at once, before the service hears of it.
  EXPECT_ANY_THROW(channel->TurnPayloadOff());
  EXPECT_EQ(1u, peer.RequestCount());
}

TEST_F(Vx9NetInterfaceTest, ARegistrationFailureIsRetriedWithTheHostId) {
  peer.Script(HttpReply::Ok());
  peer.Script(HttpReply::Status("HTTP/1.1 500 Internal Server Error"));
  StartTwoChannels();
  const std::vector<HttpRequest> metas = Requests("/xp?op=meta");
  ASSERT_EQ(5u, metas.size());
  EXPECT_EQ("/xp?op=meta&id=0B01", metas[1].target);
  EXPECT_EQ("/xp?op=meta&id=0A01&hostid=PN%20M%20S1", metas[2].target);
  EXPECT_EQ("/xp?op=meta&id=0B01", metas[3].target);
  EXPECT_EQ("/xp?op=metadone&id=0B01", metas[4].target);
  EXPECT_TRUE(logger.Contains(TarvoFramework::Logger::LT_WARNING, "(RegLoop) Caught "));
}

// A payload notice that lands inside a registration pass for a channel the same pass
// registers afterwards (the program's own notice at start-up, with a slow vehicle) leaves
// nothing unregistered: the pass must still end the loss and let polling start.
TEST_F(Vx9NetInterfaceTest, ANoticeDuringThePassForAChannelItRegistersLaterStillStartsPolling) {
  HttpReply slow = HttpReply::Ok();
  slow.delay = std::chrono::milliseconds(500);
  peer.Script(slow);
  net.NoteClient(0x0A01, "ProgA", "First", "{}");
  net.NoteClient(0x0B01, "ProgB", "Second", "");
  net.Initialize();
  ASSERT_TRUE(WaitUntil([&] { return Requests("/xp?op=meta").size() == 1; })) << logger.Dump();
  net.NoteClient(0x0B01, "ProgB", "Second", "");
  ASSERT_TRUE(WaitUntil([&] { return !Requests("/xp?op=poll").empty(); })) << logger.Dump();
  EXPECT_EQ(std::vector<bool>{true}, Statuses());
  const std::vector<HttpRequest> metas = Requests("/xp?op=meta");
  ASSERT_EQ(3u, metas.size()) << "nothing was left to register again";
  EXPECT_EQ("/xp?op=meta&id=0B01", metas[1].target);
  EXPECT_EQ("/xp?op=metadone&id=0B01", metas[2].target);
}

} // namespace
} // namespace Brinewright::Hostlink
