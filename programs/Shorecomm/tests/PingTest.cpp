// The reachability probe with a recording stand-in for sudo first on the
// search path: the argument vector, and the judging of the outcome.
#include "Ping.h"

#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Shorecomm;
using Brinewright::Testing::FakeCommand;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::ScopedEnv;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

namespace {

class PingTest : public Brinewright::Testing::TempDirTest {
protected:
  // The result byte of one ping.
  int Ping(const std::string &host, const std::string &wait) {
    Pinger pinger(logger);
    // No byte has the value -1, so it shows that no result arrived.
    int result = -1;
    auto connection =
        pinger.SubscribeToPingResult([&](Pinger &, ByteArray &bytes) { result = bytes.at(0); });
    pinger.Ping(host, wait);
    return result;
  }

  FakeCommand sudo{tmp.Path(), "sudo"};
  ScopedEnv path{"PATH", sudo.SearchPath()};
  RecordingLogger logger;
};

TEST_F(PingTest, HostReachesPingAsOneArgumentAndRunsNothing) {
  // Each argument on a line of its own, in brackets.
  sudo.Run("for a in \"$@\"; do echo \"[$a]\"; done > '" + tmp.File("arguments") + "'; exit 0");
  // The host holds a semicolon and a second command. Had a shell read it, the file y would exist
  // afterwards.
  EXPECT_EQ(Ping("x; touch " + tmp.File("y"), "1.5"), 0);
  EXPECT_EQ(Brinewright::Testing::ReadFile(tmp.File("arguments")),
            "[-n]\n[ping]\n[-c]\n[1]\n[-W]\n[1.5]\n[x; touch " + tmp.File("y") + "]\n");
  EXPECT_FALSE(std::filesystem::exists(tmp.File("y")));
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "sudo -n ping -c 1 -W 1.5 x; touch "));
}

// Exit code 0 gives 0 and any other outcome here gives 255. One logger serves all the cases, so
// each expects a line of its own exactly once.
TEST_F(PingTest, OutcomeTable) {
  const struct {
    int exitCode;
    int result;
    const char *line;
  } cases[] = {{0, 0, "Ping shore successful"},
               {1, 255, "Ping shore failed with status 1"},
               {2, 255, "Ping shore failed with status 2"}};
  for (const auto &c : cases) {
    sudo.Answer("", c.exitCode);
    EXPECT_EQ(Ping("shore", "10"), c.result) << c.exitCode;
    EXPECT_EQ(logger.Count(c.line), 1u) << c.exitCode;
  }
  sudo.Run("kill -9 $$");
  EXPECT_EQ(Ping("shore", "10"), 255);
  EXPECT_EQ(logger.Count("Ping shore exited abnormally"), 1u);
}

} // namespace
