#include "TarvoFramework/process/PowerSwitch.h"

#include "TarvoTesting/Fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

using namespace Brinewright::TarvoFramework;

namespace {

using Outcome = PowerResult::Outcome;

class PowerSwitchTest : public Brinewright::Testing::TempDirTest {
protected:
  // Empty while no verb has written it.
  std::string Marker() const {
    const std::string path = tmp.File("marker");
    return std::filesystem::exists(path) ? Brinewright::Testing::ReadFile(path) : "";
  }
  std::string OffVerb() const { return "echo off >> '" + tmp.File("marker") + "'"; }
};

// What each verb's end is told as: the outcome that decides a driver's failure rule, and the
// numbers and texts its lines give.
TEST_F(PowerSwitchTest, EachVerbsEndIsToldByItsOutcome) {
  struct Case {
    const char *verb;
    Outcome outcome;
    bool succeeded;
    int exitStatus;
    int shellStatus;
    int waitStatus;
    bool noted;
  };
  for (const Case &c : {
           Case{"", Outcome::NoVerb, true, 0, 0, 0, false},
           Case{"true", Outcome::Switched, true, 0, 0, 0, false},
           Case{"exit 3", Outcome::Failed, false, 3, 3, 3 << 8, false},
           Case{"kill -9 $$", Outcome::Abnormal, false, -1, 128 + 9, 9, false},
           Case{"exec sleep 30", Outcome::Abnormal, false, -1, -1, -1, true},
       }) {
    SCOPED_TRACE(c.verb);
    StopWait stop;
    // Started once the stop has begun, a verb gets only the short bound of the way out.
    if (std::string(c.verb) == "exec sleep 30")
      stop.Begin(StopWait::Clock::now() + std::chrono::seconds(30));
    const PowerResult result = RunPowerVerb(stop, c.verb);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.Succeeded(), c.succeeded);
    EXPECT_EQ(result.ExitStatus(), c.exitStatus);
    if (c.noted) {
      EXPECT_NE(result.Note(), "");
    } else {
      EXPECT_EQ(result.ShellStatus(), c.shellStatus);
      EXPECT_EQ(result.WaitStatus(), c.waitStatus);
      EXPECT_EQ(result.Note(), "");
    }
  }
}

// Switched on, the device's power-off verb is kept; only a power-off that switched it off
// withdraws it: a failed one, or one with no verb, leaves it for the last resort.
TEST_F(PowerSwitchTest, OnlyASwitchedOffDeviceIsNoLongerKept) {
  struct Case {
    const char *name;
    const char *offVerbRun; // OFF: the kept verb itself
    const char *marker;
  };
  for (const Case &c : {Case{"switched off", "OFF", "off\n"}, Case{"failed", "exit 1", "off\n"},
                        Case{"no verb", "", "off\n"}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(tmp.File("marker"));
    StopWait stop;
    PowerSwitch power(stop, "the test device's power");
    EXPECT_EQ(power.On("true", OffVerb()).outcome, Outcome::Switched);
    const std::string run = std::string(c.offVerbRun) == "OFF" ? OffVerb() : c.offVerbRun;
    power.Off(run);
    const std::string afterOff = Marker();
    stop.RunKeepers([](const std::string &, const std::string &) {});
    // The verb ran once: by the power-off, or else by the last resort.
    EXPECT_EQ(Marker(), c.marker);
    EXPECT_EQ(afterOff.empty(), std::string(c.offVerbRun) != "OFF");
  }
}

} // namespace
