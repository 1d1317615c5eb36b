#include "Vx9RemotingLib/FerruleREST.h"

#include "CaptureLogger.h"

#include "TarvoFramework/values/ByteArray.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/HttpPeer.h"

#include <gtest/gtest.h>

#include "Vx9RemotingLib/CurlUtils.h"

#include "TarvoTesting/Wait.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace Brinewright::Vx9RemotingLib {
namespace {

using Brinewright::Testing::HttpPeer;
using Brinewright::Testing::HttpReply;
using Brinewright::Testing::TempDirTest;
using Testing::CaptureLogger;
using RemoteCommand = FerruleREST::RemoteCommand;

TEST(EncodeURLTest, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc-_.~XYZ09", "abc-_.~XYZ09"}, {"a b/c", "a%20b%2Fc"},
      {"\xC2\xB0", "%C2%B0"},           {"", ""},
      {"a&b=c?", "a%26b%3Dc%3F"},       {std::string("\0\x7F+", 3), "%00%7F%2B"},
  };
  for (const auto &[text, encoded] : cases)
    EXPECT_EQ(FerruleREST::EncodeURL(text), encoded) << text;
}

struct RecordedHeaders {
  std::vector<std::string> lines;
  const std::vector<std::string> &Headers() const { return lines; }
};

TEST(ExpectOKTest, Table) {
  struct Case {
    std::vector<std::string> headers;
    std::string error; // empty: passes
  };
  const std::string notOK = "For Run Script, the HTTP header did not return OK: ";
  const Case cases[] = {
      {{"HTTP/1.1 200 OK\r\n", "Server: x\r\n", "\r\n"}, ""},
      {{"HTTP/1.0 200 OK\r\n"}, ""},
      {{"HTTP/1.1 200 Okay\r\n", "\r\n"}, notOK + "HTTP/1.1 200 Okay"},
      {{"HTTP/1.1 404 Not Found\r\n"}, notOK + "HTTP/1.1 404 Not Found"},
      {{"HTTP/1.1 200 ok\r\n"}, notOK + "HTTP/1.1 200 ok"},
      // Only the first status line counts.
      {{"HTTP/1.1 500 Internal Server Error\r\n", "HTTP/1.1 200 OK\r\n"},
       notOK + "HTTP/1.1 500 Internal Server Error"},
      {{"Server: x\r\n", "HTTP/1.1 200 OK\r\n"}, ""},
      {{"Server: x\r\n", "http/1.1 200 OK\r\n", "\r\n"},
       "For Run Script, no HTTP header was returned"},
      {{}, "For Run Script, no HTTP header was returned"},
  };
  for (const Case &c : cases) {
    const RecordedHeaders op{c.headers};
    if (c.error.empty()) {
      EXPECT_NO_THROW(ExpectOK(op, "Run Script")) << c.headers.front();
      continue;
    }
    try {
      ExpectOK(op, "Run Script");
      ADD_FAILURE() << "no exception for " << c.error;
    } catch (const std::runtime_error &e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

class FerruleRESTTest : public TempDirTest {
protected:
  HttpPeer peer;
  CaptureLogger logger;
  FerruleREST client{peer.HostAddress(), logger, false};

  std::string BaseUrl() const { return "http://" + peer.HostAddress(); }
};

TEST_F(FerruleRESTTest, EachOperationSendsItsPathAndQuery) {
  const std::string file = tmp.Write("data.bin", std::string("F\0ILE", 5));
  const std::string zero(1, '\0');
  struct Case {
    std::string name;
    std::function<void(FerruleREST &)> call;
    std::string target;
    std::optional<std::string> upload; // the "file" part; none for a GET
  };
  const Case cases[] = {
      {"TurnPayloadOff", [](FerruleREST &c) { c.TurnPayloadOff("0A01"); }, "/xp?op=off&id=0A01",
       std::nullopt},
      {"SetPayloadKOVASwitch named",
       [](FerruleREST &c) { c.SetPayloadKOVASwitch("0A01", "aux 2", true); },
       "/xp?op=pwr&id=0A01&sw=aux%202&cmd=on", std::nullopt},
      {"SetPayloadKOVASwitch", [](FerruleREST &c) { c.SetPayloadKOVASwitch("0A01", false); },
       "/xp?op=pwr&id=0A01&cmd=off", std::nullopt},
      {"RunScript", [](FerruleREST &c) { c.RunScript("0A01", "ls -l /tmp"); },
       "/xp?op=script&id=0A01&cmd=ls%20-l%20%2Ftmp", std::nullopt},
      {"RegistrationComplete", [](FerruleREST &c) { c.RegistrationComplete("0A01"); },
       "/xp?op=metadone&id=0A01", std::nullopt},
      {"DelayShutdown", [](FerruleREST &c) { c.DelayShutdown("0A01", -5); },
       "/xp?op=offdelay&id=0A01&delay=-5&setdefault=0", std::nullopt},
      {"SendRawPacketToShore bytes",
       [](FerruleREST &c) {
         const unsigned char bytes[] = {0x01, 0x00, 0xFF};
         c.SendRawPacketToShore("0A01", TarvoFramework::ByteArray(bytes, 3));
       },
       "/xp?op=rawpacket&id=0A01", std::string("\x01\0\xFF\0", 4)},
      {"SendRawPacketToShore text", [](FerruleREST &c) { c.SendRawPacketToShore("0A01", "hi"); },
       "/xp?op=rawpacket&id=0A01", "hi" + zero},
      {"SendFileToShoreLegacy",
       [&file](FerruleREST &c) { c.SendFileToShoreLegacy("0A01", file, ""); },
       "/xp?op=uploadlegacy&id=0A01", std::string("F\0ILE", 5)},
      {"SendFileToShoreLegacy remote",
       [&file](FerruleREST &c) { c.SendFileToShoreLegacy("0A01", file, "a b.bin"); },
       "/xp?op=uploadlegacy&id=0A01&remote=a%20b.bin", std::string("F\0ILE", 5)},
      {"SendFileToShore", [&file](FerruleREST &c) { c.SendFileToShore("0A01", file, "r"); },
       "/xp?op=upload&id=0A01&remote=r", std::string("F\0ILE", 5)},
      {"SendFileToShore no remote",
       [&file](FerruleREST &c) { c.SendFileToShore("0A01", file, ""); }, "/xp?op=upload&id=0A01",
       std::string("F\0ILE", 5)},
      {"RegisterPayloadWithContent",
       [](FerruleREST &c) { c.RegisterPayloadWithContent("0A01", " {\"tag\":\"x\"}\n", "h 1"); },
       "/xp?op=meta&id=0A01&hostid=h%201", "\"tag\":\"x\"" + zero},
      {"RegisterPayloadWithContent empty object",
       [](FerruleREST &c) { c.RegisterPayloadWithContent("", "{}", ""); }, "/xp?op=meta", zero},
      {"RegisterPayloadWithContent array",
       [](FerruleREST &c) { c.RegisterPayloadWithContent("", "[1]", "host"); },
       "/xp?op=meta&hostid=host", "[1]" + zero},
      {"InstallJar", [&file](FerruleREST &c) { c.InstallJar("0A01", file); }, "/xp?op=jar&id=0A01",
       std::string("F\0ILE", 5)},
      {"RespondToCommand",
       [](FerruleREST &c) { c.RespondToCommand("0A01", "a&b", "done", true, true); },
       "/xp?op=reply&id=0A01&tag=a%26b", "done" + zero},
      {"RespondToCommand failed",
       [](FerruleREST &c) { c.RespondToCommand("0A01", "17", "", false, false); },
       "/xp?op=reply&id=0A01&tag=17&complete=false&succeeded=false", zero},
  };
  peer.SetDefaultReply(HttpReply::Ok("OK"));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.call(client);
    const auto request = peer.LastRequest();
    EXPECT_EQ(request.target, c.target);
    if (!c.upload) {
      EXPECT_EQ(request.method, "GET");
      continue;
    }
    EXPECT_EQ(request.method, "POST");
    EXPECT_FALSE(request.HasHeader("Expect"));
    ASSERT_EQ(request.parts.size(), 3u);
    EXPECT_EQ(request.Part("file").data, *c.upload);
    EXPECT_FALSE(request.Part("filename").data.empty());
    EXPECT_EQ(request.Part("submit").data, "send");
  }
  EXPECT_EQ(peer.RequestCount(), std::size(cases));
}

// The service holds the request; the client's stop flag cuts it short, whatever the request.
TEST_F(FerruleRESTTest, TheStopFlagCutsEveryKindOfRequestTheServiceHolds) {
  const std::string file = tmp.Write("data.bin", "F");
  std::vector<RemoteCommand> commands;
  const std::pair<std::string, std::function<void(FerruleREST &)>> cases[] = {
      {"a GET", [](FerruleREST &c) { c.RegistrationComplete("0A01"); }},
      {"a POST of content", [](FerruleREST &c) { c.RegisterPayloadWithContent("0A01", "{}", ""); }},
      {"a POST of a file", [&file](FerruleREST &c) { c.SendFileToShore("0A01", file, ""); }},
      {"the poll",
       [&commands](FerruleREST &c) { c.Poll({"0A01"}, &commands, nullptr, nullptr, 15000, 1); }},
  };
  HttpReply held = HttpReply::Ok("OK");
  held.delay = std::chrono::minutes(10);
  for (const auto &[name, call] : cases) {
    SCOPED_TRACE(name);
    HttpPeer holding;
    holding.SetDefaultReply(held);
    std::atomic<bool> stop{false};
    FerruleREST stoppable{holding.HostAddress(), logger, false, &stop};
    std::thread stopper([&] {
      Brinewright::Testing::WaitUntil([&] { return holding.RequestCount() > 0; });
      stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    try {
      call(stoppable);
      ADD_FAILURE() << "no exception";
    } catch (const CurlUtils::CurlEasyException &e) {
      EXPECT_EQ(e.GetCode(), CURLE_ABORTED_BY_CALLBACK) << e.what();
    }
    stopper.join();
    EXPECT_EQ(holding.RequestCount(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

TEST_F(FerruleRESTTest, RunScriptReturnsTheBody) {
  peer.Script(HttpReply::Ok("line 1\nline 2\n"));
  EXPECT_EQ(client.RunScript("0A01", "ls"), "line 1\nline 2\n");
}

TEST_F(FerruleRESTTest, StatusOtherThanOKNamesTheOperation) {
  peer.Script(HttpReply::Status("HTTP/1.1 200 Okay", "OK"));
  try {
    client.RunScript("0A01", "ls");
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()),
              "For Run Script, the HTTP header did not return OK: HTTP/1.1 200 Okay");
  }
  peer.Script(HttpReply::Status("HTTP/1.1 500 Internal Server Error"));
  try {
    client.RespondToCommand("0A01", "1", "x", true, true);
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()), "For Respond to Command, the HTTP header did not return OK: "
                                     "HTTP/1.1 500 Internal Server Error");
  }
}

TEST_F(FerruleRESTTest, PowerSwitchWantsTheBodyOK) {
  peer.Script(HttpReply::Ok(" OK\n"));
  EXPECT_NO_THROW(client.SetPayloadKOVASwitch("0A01", true));

  for (const std::string body : {"ok", "", "OK!"}) {
    peer.Script(HttpReply::Ok(body));
    try {
      client.SetPayloadKOVASwitch("0A01", true);
      ADD_FAILURE() << "no exception for '" << body << "'";
    } catch (const std::runtime_error &e) {
      EXPECT_EQ(std::string(e.what()), "Server operation returned '" + body + "' for " + BaseUrl() +
                                           "/xp?op=pwr&id=0A01&cmd=on");
    }
  }
  peer.Script(HttpReply::Ok("off"));
  try {
    client.SetPayloadKOVASwitch("0A01", "main", false);
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()), "Server operation returned 'off' for " + BaseUrl() +
                                         "/xp?op=pwr&id=0A01&sw=main&cmd=off");
  }
}

TEST_F(FerruleRESTTest, LegacyUploadOfAMissingFileSendsNothing) {
  const std::string missing = tmp.File("missing.bin");
  try {
    client.SendFileToShoreLegacy("0A01", missing, "");
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_EQ(std::string(e.what()),
              "SendFileToShoreLegacy: filename (" + missing + ") does not exist");
  }
  EXPECT_EQ(peer.RequestCount(), 0u);
}

TEST_F(FerruleRESTTest, UploadOfAMissingFileFailsInTheTransfer) {
  EXPECT_THROW(client.SendFileToShore("0A01", tmp.File("missing.bin"), ""), std::runtime_error);
}

TEST_F(FerruleRESTTest, RegisterPayloadSendsTheMembersWithoutBraces) {
  FerruleREST::PayloadRegistration registration;
  registration.tag = "Magnetometer";
  registration.description = "three-axis magnetometer";
  registration.reportingAddress = 0x0A01;
  registration.corbaName = "Magnetometer";
  registration.hostID = "payload-1";
  const std::string file = tmp.Write("desc.json", R"({"hardware": [{"model": "M1"}]})");

  client.RegisterPayload("0A01", file, registration, "payload-1");

  const auto request = peer.LastRequest();
  EXPECT_EQ(request.target, "/xp?op=meta&id=0A01&hostid=payload-1");
  std::string sent = request.Part("file").data;
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), '\0');
  sent.pop_back();
  EXPECT_EQ(StringToJson(sent), StringToJson(registration.ToJSON(file)));
  EXPECT_EQ(client.GetPayloadRegistrationContent(file, registration), registration.ToJSON(file));
}

} // namespace
} // namespace Brinewright::Vx9RemotingLib
