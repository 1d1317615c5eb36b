#include "TarvoFramework/process/PowerOffKeeper.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace Brinewright::TarvoFramework;

namespace {

// What the stop's last resort does with the keeper after the steps: the marker file the
// fake power-off verb writes, and the failures told.
struct KeeperCase {
  const char *name;
  // The verbs armed one after the other (an empty one keeps nothing), then withdrawn or not.
  std::vector<const char *> armed;
  bool withdrawn;
  const char *marker;  // the file's content after the last resort
  const char *failure; // a text the failure line holds; empty: none
};

class PowerOffKeeperTest : public Brinewright::Testing::TempDirTest,
                           public ::testing::WithParamInterface<KeeperCase> {
protected:
  // The fake verb's $1 is the marker file, in the test's own directory.
  std::string Verb(const std::string &text) const {
    std::string verb = text;
    for (std::string::size_type at; (at = verb.find("MARKER")) != std::string::npos;)
      verb.replace(at, 6, "'" + tmp.File("marker") + "'");
    return verb;
  }
  // Empty while no verb has written it.
  std::string Marker() const {
    const std::string path = tmp.File("marker");
    return std::filesystem::exists(path) ? Brinewright::Testing::ReadFile(path) : "";
  }
};

TEST_P(PowerOffKeeperTest, TheLastResortRunsTheVerbArmedLast) {
  const KeeperCase &c = GetParam();
  StopWait stop;
  PowerOffKeeper keeper(stop, "the test device's power");
  for (const char *verb : c.armed)
    keeper.Arm(Verb(verb));
  if (c.withdrawn)
    keeper.Withdraw();
  std::vector<std::pair<std::string, std::string>> failures;
  stop.RunKeepers([&](const std::string &what, const std::string &cause) {
    failures.emplace_back(what, cause);
  });
  EXPECT_EQ(Marker(), c.marker);
  if (*c.failure == '\0') {
    EXPECT_TRUE(failures.empty()) << failures.front().second;
  } else {
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, "the test device's power");
    EXPECT_NE(failures[0].second.find("the power-off verb '" + Verb(c.armed.back()) + "'"),
              std::string::npos)
        << failures[0].second;
    EXPECT_NE(failures[0].second.find(c.failure), std::string::npos) << failures[0].second;
  }
}

class PowerOffKeeperHangTest : public Brinewright::Testing::TempDirTest {};

// A driver that goes with its device still on: during a stop (its deadline passed or not) the
// keeper runs its verb then, since the program may end before any last resort; outside a stop,
// or once withdrawn, nothing runs.
TEST_F(PowerOffKeeperHangTest, AKeeperArmedWhenItGoesDuringAStopSwitchesOff) {
  struct Case {
    const char *name;
    bool stopping;
    bool withdrawn;
    const char *marker;
  };
  for (const Case &c : {Case{"during a stop", true, false, "off\n"},
                        Case{"withdrawn", true, true, ""}, Case{"no stop", false, false, ""}}) {
    SCOPED_TRACE(c.name);
    const std::string marker = tmp.File(std::string("marker ") + c.name);
    StopWait stop;
    {
      PowerOffKeeper keeper(stop, "the test device's power");
      keeper.Arm("echo off >> '" + marker + "'");
      if (c.withdrawn)
        keeper.Withdraw();
      if (c.stopping)
        stop.Begin(StopWait::Clock::now()); // its deadline passed already
    }
    EXPECT_EQ(std::filesystem::exists(marker) ? Brinewright::Testing::ReadFile(marker) : "",
              c.marker);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PowerOffKeeperTest,
    ::testing::Values(
        KeeperCase{"Armed", {"echo off >> MARKER"}, false, "off\n", ""},
        KeeperCase{"Withdrawn", {"echo off >> MARKER"}, true, "", ""},
        KeeperCase{"AnEmptyVerbKeepsNothing", {""}, false, "", ""},
        KeeperCase{"AnEmptyVerbReplacesTheOneBefore", {"echo off >> MARKER", ""}, false, "", ""},
        KeeperCase{"ArmedTwiceRunsOnce",
                   {"echo first >> MARKER", "echo second >> MARKER"},
                   false,
                   "second\n",
                   ""},
        KeeperCase{"AFailingVerbIsToldByItsName",
                   {"echo off >> MARKER; exit 3"},
                   false,
                   "off\n",
                   "' exited with status 3"},
        KeeperCase{"AVerbKilledBySignalIsToldByItsName",
                   {"echo off >> MARKER; kill -KILL $$"},
                   false,
                   "off\n",
                   "did not run to its end"}),
    [](const ::testing::TestParamInfo<KeeperCase> &info) { return std::string(info.param.name); });

// A verb that hangs is ended within the keeper's bound, its whole group with it, so that the
// last resort goes on to the names and the program still ends.
TEST_F(PowerOffKeeperHangTest, AHangingVerbIsEndedWithinItsBound) {
  StopWait stop;
  PowerOffKeeper keeper(stop, "the test device's power");
  keeper.Arm("trap '' TERM; sleep 600 & echo $! > '" + tmp.File("pid") + "'; wait");
  std::vector<std::string> failures;
  const auto began = StopWait::Clock::now();
  stop.RunKeepers(
      [&](const std::string &, const std::string &cause) { failures.push_back(cause); });
  // Generous for a loaded machine; a verb waited for would take ten minutes.
  EXPECT_LT(StopWait::Clock::now() - began, std::chrono::seconds(60));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("did not end within 2 s"), std::string::npos) << failures[0];
  if (!std::filesystem::exists(tmp.File("pid")))
    return; // ended before it started its child: nothing is left
  const int pid = std::stoi(Brinewright::Testing::ReadFile(tmp.File("pid")));
  EXPECT_TRUE(Brinewright::Testing::WaitUntil([&] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    return !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
  }));
}

// Kept on the process's stop when no stop is given: what a driver without a broker uses.
TEST(PowerOffKeeperProcessTest, KeepsOnTheProcesssStop) {
  Brinewright::Testing::TempDir tmp;
  StopWait stop;
  const StopWait::Keeper process = StopWait::MakeProcessStop(stop);
  PowerOffKeeper keeper("the test device's power");
  keeper.Arm("echo off > '" + tmp.File("marker") + "'");
  stop.RunKeepers([](const std::string &, const std::string &cause) { ADD_FAILURE() << cause; });
  EXPECT_EQ(Brinewright::Testing::ReadFile(tmp.File("marker")), "off\n");
}

} // namespace
