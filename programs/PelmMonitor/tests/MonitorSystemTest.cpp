/*
 * Runs the real monitor program as a child process and checks from outside that it keeps its own
 * children alive. Each scenario writes a settings file and a process list, launches the monitor on
 * them, polls until the expected children run, kills one with SIGKILL and polls again for
 * processes with new pids. What the monitor did is read from the process table, the naming service
 * and its log and output. Both files must be on disk before the launch.
 */
#include "MonitorConfig.h"

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Wait.h"

#include "TarvoFramework/process/ProcessTree.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <set>

namespace Brinewright {
namespace PelmMonitor {
namespace {

using Testing::ReadFile;
using Testing::WaitUntil;
using namespace std::chrono_literals;

// Serves both as the monitor's setting and as the base of the time limit checked after a kill, so
// the two cannot drift apart.
const int RespawnTimeSec = 2;

// The monitor keeping a CORBA server of the system alive: the event-manager stand-in.
class MonitorSystem : public Testing::NamingServiceTest {
protected:
  void SetUp() override {
    NamingServiceTest::SetUp();
    Testing::ArgV args(naming->OrbArgs());
    orb = CORBA::ORB_init(args.argc(), args.argv());
  }
  void TearDown() override {
    monitor.reset();
    // TearDown also runs when SetUp failed before the ORB was made, hence the nil test.
    if (!CORBA::is_nil(orb))
      orb->destroy();
    NamingServiceTest::TearDown();
  }

  // The IOR of the event manager bound in the naming service when it answers; else empty.
  std::string LiveEventManager() {
    try {
      CORBA::Object_var object = Testing::ResolveName(orb.in(), "EventManager", "");
      Tarvo::IEventManager_var manager = Tarvo::IEventManager::_narrow(object.in());
      // A killed server can leave its binding behind in the naming service, so a resolved name
      // proves nothing; _non_existent() asks the object itself. A dead server then shows as true
      // or as a CORBA exception, and both give the empty string.
      if (CORBA::is_nil(manager) || manager->_non_existent())
        return "";
      CORBA::String_var ior = orb->object_to_string(manager.in());
      return ior.in();
    } catch (const CORBA::Exception &) {
      return "";
    }
  }

  // The monitor's child running the named program; -1 when there is none.
  int ChildNamed(const std::string &name) {
    const TarvoFramework::ProcessTree tree(true, false);
    std::set<int> children;
    tree.GetChildrenOfPID(children, monitor->Pid(), false);
    // The set is ordered by pid, so of several children with the same name the lowest pid is
    // returned.
    for (int pid : children)
      if (tree.GetNode(pid)->procName == name)
        return pid;
    return -1;
  }

  CORBA::ORB_var orb;
  std::unique_ptr<Testing::ChildProcess> monitor;
};

TEST_F(MonitorSystem, KilledServerComesBackAndRegistersAgain) {
  // The start directories must exist, because the monitor disables an entry whose directory is
  // missing, and that holds back the tiers above it.
  std::filesystem::create_directories(tmp.File("em"));
  std::filesystem::create_directories(tmp.File("keeper"));
  std::ofstream(tmp.File("em/EventManager-config.xml")).close(); // the defaults

  MonitorConfig config;
  TarvoFramework::FileSetSettings fileSet = config.GetFileSetSettings();
  fileSet.SetWorkingDirectory(tmp.Path());
  config.SetFileSettings(fileSet);
  config.SetIPCID(tmp.Path());
  config.SetKillTimeSec(2);
  config.SetRespawnTimeSec(RespawnTimeSec);
  config.SetKillCommand("kill");
  config.Save(tmp.File("PelmMonitor-config.xml"));
  std::string orbArgs;
  // The server gets the same ORB arguments as the test's own ORB, so both use the same naming
  // service. Each argument brings its own leading space, as the text directly follows the
  // program's path.
  for (const std::string &arg : naming->OrbArgs())
    orbArgs += " " + arg;
  // The event manager sits in the higher tier on purpose: an ended program stops only the tiers
  // above its own, so killing tier 200 must leave the keeper in tier 100 with its old pid.
  tmp.Write("PelmMonitor-processes-config.xml",
            "<root><processes>"
            "<Element name=\"keeper\" dir=\"" +
                tmp.File("keeper") +
                "\" tier=\"100\">"
                "<commands><Element command=\"sleep 1000\"/></commands></Element>"
                "<Element name=\"EventManager\" dir=\"" +
                tmp.File("em") +
                "\" tier=\"200\">"
                "<commands><Element command=\"" EVENT_MANAGER_PROGRAM +
                orbArgs +
                " -ORBendPoint giop:tcp:127.0.0.1:\"/></commands></Element>"
                "</processes></root>");

  monitor = std::make_unique<Testing::ChildProcess>(
      std::vector<std::string>{PELM_MONITOR_PROGRAM, "--config",
                               tmp.File("PelmMonitor-config.xml")},
      tmp.File("monitor-output.txt"), tmp.Path());
  std::string firstIor;
  // Waiting for an answering server, not just a running one, gives a first IOR to compare with the
  // one after the restart.
  ASSERT_TRUE(WaitUntil([&] { return !(firstIor = LiveEventManager()).empty(); }, 20s))
      << ReadFile(tmp.File("monitor-output.txt"));
  const int keeper = ChildNamed("sleep");
  const int first = ChildNamed("EventManager");
  ASSERT_GT(keeper, 0);
  // Must be fatal: with -1 the kill below would signal every process this user may signal.
  ASSERT_GT(first, 0);

  ASSERT_EQ(::kill(first, SIGKILL), 0);
  const auto killedAt = std::chrono::steady_clock::now();
  int second = -1;
  ASSERT_TRUE(
      WaitUntil([&] { return (second = ChildNamed("EventManager")) > 0 && second != first; }, 20s));
  // With a respawn time of 2 s the new process must be seen within 3 s of the kill, polling
  // included.
  EXPECT_LE(std::chrono::steady_clock::now() - killedAt, std::chrono::seconds(RespawnTimeSec + 1));

  std::string secondIor;
  // A new pid does not yet mean a registered server, so this waits for an answering reference that
  // differs from the first.
  EXPECT_TRUE(WaitUntil(
      [&] { return !(secondIor = LiveEventManager()).empty() && secondIor != firstIor; }, 20s));
  // Nothing else was touched.
  EXPECT_EQ(ChildNamed("sleep"), keeper);
  EXPECT_TRUE(monitor->Running());
}

// The monitor's log and output, all of it.
std::string MonitorTexts(const std::string &dir) {
  // Takes in every regular file directly in the directory, the settings and process list included,
  // in no fixed order. The result suits searching for a text, not checking the order of lines.
  std::string texts;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file())
      texts += ReadFile(entry.path().string());
  return texts;
}

// A kill command that fails, or one that never returns (a sudo stuck on its directory
// service): the monitor signals its children's groups itself, so that the higher tier is still
// stopped and both start again, and SIGTERM still ends the monitor with everything it started.
TEST_F(MonitorSystem, ABrokenKillCommandStillStopsTheHigherTierAndTheMonitor) {
  // The "2 s" in the expected line of the hanging case is this value; change both together.
  const int killTimeSec = 2;
  // The 256 is the raw wait status, which holds the exit status in its second byte: 1 * 256. The
  // hanging script records its shell's pid and ignores TERM, so only a signal 9 ends it; the
  // trailing ":" keeps the shell in place as the parent of its sleep.
  struct Case {
    const char *name;
    const char *kill;   // the fake kill command's shell text
    const char *logged; // the monitor's line about it
  } const cases[] = {
      {"fails", "exit 1", "kill command returned 256 (exit status 1)"},
      {"hangs", "echo $$ >> \"$here/hung.pids\"; trap '' TERM; sleep 1000; :",
       "kill command did not end within 2 s and was ended"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = tmp.File(c.name);
    std::filesystem::create_directories(dir);
    // This local name hides the kill function, so real signals below are sent with ::kill.
    Testing::FakeCommand kill(dir, "kill");
    kill.Run(c.kill);
    MonitorConfig config;
    TarvoFramework::FileSetSettings fileSet = config.GetFileSetSettings();
    fileSet.SetWorkingDirectory(dir);
    config.SetFileSettings(fileSet);
    config.SetIPCID(dir);
    config.SetKillTimeSec(killTimeSec);
    config.SetRespawnTimeSec(RespawnTimeSec);
    config.SetKillCommand(kill.Path());
    config.Save(dir + "/PelmMonitor-config.xml");
    Testing::WriteFile(dir + "/PelmMonitor-processes-config.xml",
                       "<root><processes>"
                       "<Element name=\"lower\" dir=\"" +
                           dir +
                           "\" tier=\"100\">"
                           "<commands><Element command=\"sleep 1000\"/></commands></Element>"
                           "<Element name=\"higher\" dir=\"" +
                           dir +
                           "\" tier=\"200\">"
                           "<commands><Element command=\"tail -f /dev/null\"/></commands></Element>"
                           "</processes></root>");
    monitor = std::make_unique<Testing::ChildProcess>(
        std::vector<std::string>{PELM_MONITOR_PROGRAM, "--config", dir + "/PelmMonitor-config.xml"},
        dir + "/monitor-output.txt", dir);
    int lower = -1, higher = -1;
    ASSERT_TRUE(WaitUntil(
        [&] { return (lower = ChildNamed("sleep")) > 0 && (higher = ChildNamed("tail")) > 0; },
        20s))
        << MonitorTexts(dir);

    // The lower tier ends: the higher one must be stopped before both start again.
    ASSERT_EQ(::kill(lower, SIGKILL), 0);
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitUntil([&] { return Testing::ProcessGone(higher); }, 30s)) << MonitorTexts(dir);
    std::cout << c.name << ": the higher tier ended "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count()
              << " s after the lower one" << std::endl;
    int lowerAgain = -1, higherAgain = -1;
    EXPECT_TRUE(WaitUntil(
        [&] {
          // Both pids are looked up again at each poll, so the values left at the end are those of
          // the restarted pair, which the check after the monitor's stop relies on.
          lowerAgain = ChildNamed("sleep");
          higherAgain = ChildNamed("tail");
          return lowerAgain > 0 && lowerAgain != lower && higherAgain > 0 && higherAgain != higher;
        },
        30s))
        << MonitorTexts(dir);
    const std::string texts = MonitorTexts(dir);
    EXPECT_NE(texts.find(c.logged), std::string::npos) << texts;
    // A negative number names a process group, here the one led by the higher tier's first
    // process.
    EXPECT_NE(texts.find("sent to the process groups -" + std::to_string(higher)),
              std::string::npos)
        << texts;
    ASSERT_TRUE(monitor->Running());

    // Its own stop: a signal 15 and a signal 9 round, each within the kill time and the kill
    // command's grace.
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(monitor->Signal(SIGTERM));
    EXPECT_NE(monitor->Wait(30000), -1) << MonitorTexts(dir);
    std::cout << c.name << ": the monitor ended "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count()
              << " s after its SIGTERM" << std::endl;
    EXPECT_TRUE(WaitUntil(
        [&] { return Testing::ProcessGone(lowerAgain) && Testing::ProcessGone(higherAgain); }));
    // The failing case writes no such file, so the loop does not run. In the hanging case each
    // call of the kill command added a pid, and none of those shells may outlive the monitor.
    std::ifstream hung(dir + "/hung.pids");
    for (int pid; hung >> pid;)
      EXPECT_TRUE(WaitUntil([&] { return Testing::ProcessGone(pid); })) << pid;
    monitor.reset();
  }
}

} // namespace
} // namespace PelmMonitor
} // namespace Brinewright
