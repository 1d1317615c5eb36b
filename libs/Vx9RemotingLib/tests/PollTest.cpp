#include "Vx9RemotingLib/FerruleREST.h"

#include "CaptureLogger.h"
#include "TextUtil.h"

#include "TarvoTesting/HttpPeer.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include "Vx9RemotingLib/CurlUtils.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <typeinfo>

namespace Brinewright::Vx9RemotingLib {
namespace {

using Brinewright::Testing::HttpPeer;
using Brinewright::Testing::HttpReply;
using Testing::CaptureLogger;
using RemoteCommand = FerruleREST::RemoteCommand;
using GPSInfo = FerruleREST::GPSInfo;
using ShutdownInfo = FerruleREST::ShutdownInfo;

template <class T> bool IsA(const std::exception &e) {
  return dynamic_cast<const T *>(&e) != nullptr;
}

TEST(PollTimeoutTest, WaitRoundedUpToSecondsPlusAMinute) {
  const std::pair<long, long> cases[] = {{15000, 75}, {-1, 3660}, {-100, 3660}, {0, 60},
                                         {1, 61},     {1000, 61}, {1001, 62}};
  for (const auto &[timeoutMs, seconds] : cases)
    EXPECT_EQ(detail::PollHttpTimeoutSeconds(timeoutMs), seconds) << timeoutMs;
}

class PollTest : public ::testing::Test {
protected:
  HttpPeer peer;
  CaptureLogger logger;
  FerruleREST client{peer.HostAddress(), logger, false};
  std::vector<RemoteCommand> commands;
  GPSInfo gps;
  ShutdownInfo shutdown;
};

TEST_F(PollTest, RequestsTheQueryOfWhatIsAskedFor) {
  peer.SetDefaultReply(HttpReply::Ok(R"({"gps": {"latitude": 1, "longitude": 2, "timeFix": 3},
    "shutdown": true, "commands": [{"id": "0A01", "command": "'1'x"}]})"));
  struct Case {
    std::string name;
    std::function<void()> poll;
    std::string target;
  };
  const Case cases[] = {
      {"gps only, no ids, no time-out", [&] { client.Poll({}, nullptr, &gps, nullptr, -1, 5); },
       "/xp?op=poll&format=2&gps=true&maxcommands=0&timeout=3600000"},
      {"one command at a time",
       [&] {
         client.Poll({"0A01", "0A02"}, &commands, nullptr, nullptr, 15000, 1);
       },
       "/xp?op=poll&id=0A01&id=0A02&format=2&timeout=15000"},
      {"everything", [&] { client.Poll({"0A 1"}, &commands, &gps, &shutdown, 500, 10); },
       "/xp?op=poll&id=0A%201&format=2&gps=true&shutdown=true&maxcommands=10&timeout=500"},
      {"shutdown with a command list not wanted",
       [&] { client.Poll({"0A01"}, &commands, nullptr, &shutdown, 0, 0); },
       "/xp?op=poll&id=0A01&format=2&shutdown=true&maxcommands=0&timeout=0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.poll();
    EXPECT_EQ(peer.LastRequest().method, "GET");
    EXPECT_EQ(peer.LastRequest().target, c.target);
  }
}

TEST_F(PollTest, NothingAskedForSendsNothing) {
  try {
    client.Poll({"0A01"}, &commands, nullptr, nullptr, 1000, 0);
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_EQ(std::string(e.what()), "Poll command will not do anything");
  }
  EXPECT_THROW(client.Poll({}, nullptr, nullptr, nullptr, 1000, 5), std::invalid_argument);
  EXPECT_EQ(peer.RequestCount(), 0u);
}

// What each failing answer raises, for a poll of commands, GPS and shutdown.
TEST_F(PollTest, FailingAnswers) {
  const std::string none = "None of the expected conditions were satisfied in response to Poll";
  struct Case {
    std::string body;
    std::string message;
    bool (*isExpectedType)(const std::exception &);
  };
  const Case cases[] = {
      {R"({"timeout": true})", "Server returned timeout on Poll operation",
       IsA<FerruleREST::ServerTimeoutOnRequest>},
      {R"({"timeout": {}})", none, IsA<std::runtime_error>},
      {R"({"timeout": false})", none, IsA<std::runtime_error>},
      {R"({"commands": []})", none, IsA<std::runtime_error>},
      {R"({"shutdown": false, "gps": 5})", none, IsA<std::runtime_error>},
      {R"({"error": 5})", "Poll operation returned error from server: 5\n",
       IsA<std::runtime_error>},
      {R"({"error": "busy", "shutdown": true})", "Poll operation returned error from server: busy",
       IsA<std::runtime_error>},
      {R"({"commands": [5, {"id": "0A01", "command": "'1'x"}]})",
       "Non-object found in command item list at index 0 in response to Poll",
       IsA<std::runtime_error>},
      {R"({"commands": [{"command": "'1'x"}]})", "Missing string element 'id'",
       IsA<FerruleREST::RemoteCommandFormatError>},
      {R"({"commands": [{"id": "0A01", "command": "9 x"}]})",
       "Response tag not found at start of message", IsA<FerruleREST::RemoteCommandFormatError>},
      {"", "The command returned was empty", IsA<FerruleREST::EmptyCommandException>},
      // Members of the wrong type give run-time errors, which the poll loop handles.
      {R"({"shutdown": "soon"})", "Poll answer member 'shutdown' is not a boolean or a number",
       IsA<std::runtime_error>},
      {R"({"timeout": [1]})", "Poll answer member 'timeout' is not a boolean or a number",
       IsA<std::runtime_error>},
      {R"({"timeout": "later", "shutdown": true})",
       "Poll answer member 'timeout' is not a boolean or a number", IsA<std::runtime_error>},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    peer.Script(HttpReply::Ok(c.body));
    try {
      client.Poll({"0A01"}, &commands, &gps, &shutdown, 1000, 5);
      ADD_FAILURE() << "no exception";
    } catch (const std::exception &e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_TRUE(c.isExpectedType(e)) << typeid(e).name();
    }
    EXPECT_FALSE(gps.present);
    EXPECT_FALSE(shutdown.shutdown);
  }
}

TEST_F(PollTest, NonJsonAnswer) {
  peer.Script(HttpReply::Ok("<html>busy</html>"));
  try {
    client.Poll({}, &commands, nullptr, nullptr, 1000, 1);
    FAIL() << "no exception";
  } catch (const FerruleREST::JSONParsingError &e) {
    EXPECT_EQ(std::string(e.what()).rfind("Failed to parse poll result to JSON (", 0), 0u)
        << e.what();
  }
}

TEST_F(PollTest, StatusIsTested) {
  peer.Script(HttpReply::Status("HTTP/1.1 503 Service Unavailable", R"({"shutdown": true})"));
  try {
    client.Poll({}, nullptr, nullptr, &shutdown, 1000, 1);
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()),
              "For Poll, the HTTP header did not return OK: HTTP/1.1 503 Service Unavailable");
  }
}

TEST_F(PollTest, UnsetStopFlagLeavesThePollAlone) {
  peer.Script(HttpReply::Ok(R"({"shutdown": true})"));
  const std::atomic<bool> stop{false};
  FerruleREST stoppable{peer.HostAddress(), logger, false, &stop};
  stoppable.Poll({"0A01"}, nullptr, nullptr, &shutdown, 1000, 1);
  EXPECT_TRUE(shutdown.shutdown);
}

TEST_F(PollTest, CommandsReadBeforeABadOneStay) {
  peer.Script(HttpReply::Ok(R"({"commands": [{"id": "0A01", "command": "'1'a"}, {"id": "x"}]})"));
  EXPECT_THROW(client.Poll({}, &commands, nullptr, nullptr, 1000, 5),
               FerruleREST::RemoteCommandFormatError);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].command, "a");
}

TEST_F(PollTest, SuccessfulAnswers) {
  peer.Script(HttpReply::Ok(R"({"error": null, "shutdown": true})"));
  client.Poll({}, &commands, &gps, &shutdown, 1000, 5);
  EXPECT_TRUE(shutdown.shutdown);
  EXPECT_FALSE(gps.present);
  EXPECT_TRUE(commands.empty());

  // A partial fix counts, flagged as an error.
  peer.Script(HttpReply::Ok(R"({"gps": {"latitude": 1, "longitude": 2}})"));
  client.Poll({}, nullptr, &gps, &shutdown, 1000, 5);
  EXPECT_TRUE(gps.present);
  EXPECT_TRUE(gps.hasError);
  EXPECT_EQ(gps.error, "One or more fields are not valid");
  EXPECT_EQ(gps.latitude, 1.0);
  EXPECT_EQ(gps.longitude, 2.0);
  EXPECT_TRUE(std::isnan(gps.timeFix));
  EXPECT_FALSE(shutdown.shutdown);

  peer.Script(HttpReply::Ok(R"({"commands": [{"id": "0A01", "command": "FILE:\"a b\" /tmp/f"},
                                             {"id": "0A02", "command": "'17'MAG --start"}]})"));
  client.Poll({"0A01", "0A02"}, &commands, &gps, nullptr, 1000, 5);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].id, "0A01");
  EXPECT_TRUE(commands[0].isFile);
  EXPECT_EQ(commands[0].tag, "a b");
  EXPECT_EQ(commands[0].command, " /tmp/f");
  EXPECT_FALSE(commands[1].isFile);
  EXPECT_EQ(commands[1].tag, "17");
  EXPECT_EQ(commands[1].command, "MAG --start");
  EXPECT_FALSE(gps.present);
}

TEST(RemoteCommandTest, Table) {
  struct Case {
    std::string json;
    std::string tag, command;
    bool isFile;
  };
  const Case cases[] = {
      {R"({"id": "0A01", "command": "''"})", "", "", false},
      {R"({"id": "0A01", "command": "'17'MAG --start"})", "17", "MAG --start", false},
      {R"({"id": "0A01", "command": "file:'t'/x"})", "t", "/x", true},
      {R"({"id": "0A01", "command": "FiLe:\"t\""})", "t", "", true},
      {R"({"id": "0A01", "command": "'it's'"})", "it", "s'", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.json);
    const RemoteCommand command(c.json);
    EXPECT_EQ(command.id, "0A01");
    EXPECT_EQ(command.tag, c.tag);
    EXPECT_EQ(command.command, c.command);
    EXPECT_EQ(command.isFile, c.isFile);
  }
}

TEST(RemoteCommandTest, FormatErrors) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"id": "0A01", "command": "5'x'"})", "Response tag not found at start of message"},
      {R"({"id": "0A01", "command": "'"})", "Response tag not found at start of message"},
      {R"({"id": "0A01", "command": "'abc"})", "Response tag not found at start of message"},
      {R"({"id": "0A01", "command": "file:"})", "Response tag not found at start of message"},
      {R"({"id": "0A01", "command": "'a\""})", "Response tag not found at start of message"},
      {R"({"command": "'1'x"})", "Missing string element 'id'"},
      {R"({"id": 5, "command": "'1'x"})", "Missing string element 'id'"},
      {R"({"id": "0A01"})", "Missing string element 'cmd'"},
      {R"({"id": "0A01", "command": ["'1'x"]})", "Missing string element 'cmd'"},
  };
  for (const auto &[json, error] : cases) {
    try {
      RemoteCommand command(json);
      ADD_FAILURE() << "no exception for " << json;
    } catch (const FerruleREST::RemoteCommandFormatError &e) {
      EXPECT_EQ(std::string(e.what()), error) << json;
    }
  }
  try {
    RemoteCommand command("[");
    FAIL() << "no exception";
  } catch (const FerruleREST::JSONParsingError &e) {
    const std::string what = e.what();
    EXPECT_EQ(what.rfind("Failed to parse command to JSON (", 0), 0u) << what;
    EXPECT_EQ(what.substr(what.size() - 2), ")\n");
  }
}

TEST(GPSInfoTest, FieldsAndErrors) {
  const GPSInfo full(R"({"latitude": 47.5, "longitude": -122, "timeFix": 1700000000.25})");
  EXPECT_TRUE(full.present);
  EXPECT_FALSE(full.hasError);
  EXPECT_EQ(full.error, "");
  EXPECT_EQ(full.latitude, 47.5);
  EXPECT_EQ(full.longitude, -122.0);
  EXPECT_EQ(full.timeFix, 1700000000.25);

  const GPSInfo reported(R"({"error": "no fix", "latitude": "1"})");
  EXPECT_TRUE(reported.hasError);
  EXPECT_EQ(reported.error, "no fix");
  EXPECT_TRUE(std::isnan(reported.latitude));

  const GPSInfo wrongTypes(R"({"latitude": true, "longitude": null, "timeFix": 1})");
  EXPECT_TRUE(wrongTypes.hasError);
  EXPECT_EQ(wrongTypes.error, "One or more fields are not valid");
  EXPECT_TRUE(std::isnan(wrongTypes.latitude));

  const GPSInfo none;
  EXPECT_FALSE(none.present);
  EXPECT_TRUE(std::isnan(none.latitude) && std::isnan(none.longitude) && std::isnan(none.timeFix));
  EXPECT_THROW(GPSInfo("]"), FerruleREST::JSONParsingError);
}

TEST(ShutdownInfoTest, ReadsTheFlagAsThePollDoes) {
  EXPECT_TRUE(ShutdownInfo(R"({"shutdown": true})").shutdown);
  EXPECT_TRUE(ShutdownInfo(R"({"shutdown": 1})").shutdown);
  EXPECT_FALSE(ShutdownInfo(R"({"shutdown": {"at": 5}})").shutdown);
  EXPECT_FALSE(ShutdownInfo("{}").shutdown);
  EXPECT_FALSE(ShutdownInfo().shutdown);
  EXPECT_THROW(ShutdownInfo(R"({"shutdown": "soon"})"), std::runtime_error);
}

} // namespace
} // namespace Brinewright::Vx9RemotingLib
