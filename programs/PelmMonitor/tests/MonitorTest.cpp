#include "Monitor.h"
#include "MonitorOperations.h"

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Wait.h"

#include "TarvoFramework/process/ProcessTree.h"

#include <atomic>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <ios>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Brinewright {
namespace PelmMonitor {
namespace {

using TarvoFramework::Logger;
using Testing::ReadFile;
using Testing::WaitUntil;
using namespace std::chrono_literals;

// After the fake kill command has recorded a call: signals for real, except that the
// first "-9" is only recorded, so a child that ignores signal 15 lives to get a second.
const std::string KillForReal = R"SH(
if [ "$1" = "-9" ] && [ "$(grep -c '^-9' "$here/$name.calls")" -lt 2 ]; then exit 0; fi
exec kill "$@")SH";

// A monitor whose process-table snapshots fail at the given calls (counted from 1), as a
// snapshot did when a process ended while its stat file was being read.
class MonitorWithFailingSnapshots : public Monitor {
public:
  explicit MonitorWithFailingSnapshots(
      std::set<int> failing,
      std::function<void()> fail =
          [] { throw std::ios_base::failure("basic_filebuf::underflow error reading the file"); })
      : failing(std::move(failing)), fail(std::move(fail)) {}

protected:
  TarvoFramework::ProcessTree TakeProcessSnapshot() override {
    if (failing.count(++taken) != 0)
      fail();
    return Monitor::TakeProcessSnapshot();
  }

private:
  const std::set<int> failing;
  const std::function<void()> fail;
  std::atomic<int> taken{0};
};

struct LogLine {
  Logger::LogType type;
  std::string text;
  std::chrono::steady_clock::time_point at; // when the monitor logged it
};

// A monitor in this process over a settings file and process list in the temporary
// directory, with a recording kill command. Every child it started is killed at the end.
class MonitorTest : public Testing::TempDirTest {
protected:
  void TearDown() override {
    if (HasFailure())
      for (const LogLine &line : Lines())
        std::cerr << line.text << '\n';
    if (monitor)
      monitor->ServerShutdown();
    KillOurChildren();
    logConnection.reset();
    monitor.reset();
  }

  // Writes the settings; the log goes to the temporary directory at level LT_DEBUG.
  void WriteSettings(int killTimeSec, int respawnTimeSec) {
    fakeKill = std::make_unique<Testing::FakeCommand>(tmp.Path(), "fakekill");
    fakeKill->Run(KillForReal);
    MonitorConfig config;
    TarvoFramework::FileSetSettings fileSet = config.GetFileSetSettings();
    fileSet.SetWorkingDirectory(tmp.Path());
    fileSet.SetPrefix("PelmMonitor");
    fileSet.SetExtension(".log");
    config.SetFileSettings(fileSet);
    config.SetIPCID(tmp.Path()); // unique among parallel tests
    config.SetKillTimeSec(killTimeSec);
    config.SetRespawnTimeSec(respawnTimeSec);
    config.SetKillCommand(fakeKill->Path());
    config.Save(tmp.File("PelmMonitor-config.xml"));
  }

  // Writes the process list from its "Element"s; "@" in the text stands for the
  // temporary directory.
  void WriteList(const std::string &elements) {
    std::string text = "<root><processes>" + elements + "</processes></root>";
    for (std::size_t at; (at = text.find('@')) != std::string::npos;)
      text.replace(at, 1, tmp.Path());
    tmp.Write("PelmMonitor-processes-config.xml", text);
  }

  // A start directory below the temporary directory.
  std::string Dir(const std::string &name) {
    std::filesystem::create_directories(tmp.File(name));
    return tmp.File(name);
  }

  void Dirs(const std::vector<std::string> &names) {
    for (const std::string &name : names)
      Dir(name);
  }

  static std::string Entry(const std::string &name, int tier, const std::string &commands,
                           const std::string &more = "") {
    return "<Element name=\"" + name + "\" dir=\"@/" + name + "\" tier=\"" + std::to_string(tier) +
           "\" " + more + "><commands>" + commands + "</commands></Element>";
  }
  static std::string Command(const std::string &line, bool shell = false) {
    return "<Element command=\"" + line + "\"" + (shell ? " useShell=\"true\"" : "") + "/>";
  }

  // Loads the settings and starts the supervision and the first start pass.
  void Start(std::unique_ptr<Monitor> made = std::make_unique<Monitor>()) {
    monitor = std::move(made);
    std::vector<std::string> words = {"PelmMonitor", "--config",
                                      tmp.File("PelmMonitor-config.xml")};
    std::vector<char *> argv;
    for (std::string &word : words)
      argv.push_back(word.data());
    monitor->SetSwitches(static_cast<int>(argv.size()), argv.data());
    monitor->Config();
    logConnection = monitor->GetLogger()->SubscribeReportSignal(
        [this](Logger &, Logger::LogType type, const std::string &line) {
          std::lock_guard<std::mutex> guard(linesMutex);
          lines.push_back({type, line, std::chrono::steady_clock::now()});
        });
    monitor->StartSupervision();
    monitor->StartProcesses();
  }

  std::vector<LogLine> Lines() {
    std::lock_guard<std::mutex> guard(linesMutex);
    return lines;
  }
  // Lines that end with the text (the logger puts its header in front), optionally of one
  // level only.
  std::size_t Count(const std::string &text, int type = -1) {
    std::size_t count = 0;
    for (const LogLine &line : Lines())
      if (boost::algorithm::ends_with(line.text, " " + text) && (type == -1 || line.type == type))
        ++count;
    return count;
  }
  bool WaitForLine(const std::string &text, int type = -1,
                   std::chrono::milliseconds deadline = 10s) {
    return WaitUntil([&] { return Count(text, type) > 0; }, deadline);
  }
  // The errors logged for a failed snapshot, which name its cause.
  std::size_t SnapshotErrors() {
    std::size_t count = 0;
    for (const LogLine &line : Lines())
      if (line.type == Logger::LT_ERROR &&
          line.text.find("Could not read the process table (std::ios_base::failure") !=
              std::string::npos &&
          line.text.find("'basic_filebuf::underflow error reading the file") != std::string::npos &&
          boost::algorithm::ends_with(line.text, "; signalling the supervised processes only"))
        ++count;
    return count;
  }
  // The position of the first line ending with the text; -1 when there is none.
  int IndexOf(const std::string &text) {
    const std::vector<LogLine> all = Lines();
    for (std::size_t i = 0; i < all.size(); ++i)
      if (boost::algorithm::ends_with(all[i].text, " " + text))
        return static_cast<int>(i);
    return -1;
  }

  // The entry's line of ShowAll.
  std::string Show(const std::string &name) {
    std::ostringstream out;
    monitor->ShowAll(out);
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);)
      if (line.find(" Config:" + name + " ") != std::string::npos)
        return line;
    return "";
  }
  std::string State(const std::string &name) {
    const std::string line = Show(name);
    const std::size_t at = line.find("State:");
    return at == std::string::npos ? "" : line.substr(at + 6, line.find(' ', at) - at - 6);
  }
  int Pid(const std::string &name) {
    const std::string line = Show(name);
    const std::size_t at = line.find(" Pid:");
    return at == std::string::npos ? -1 : std::stoi(line.substr(at + 5));
  }
  // The pid once the entry's command runs.
  int WaitForPid(const std::string &name) {
    int pid = -1;
    WaitUntil([&] { return (pid = Pid(name)) > 0; });
    return pid;
  }

  // Whether the shell of the entry runs its sleep, as a child or in its own place: its
  // trap is set by then.
  static bool WaitUntilSleeping(int shellPid) {
    return WaitUntil([&] {
      const TarvoFramework::ProcessTree tree(true, false);
      std::set<int> children;
      tree.GetChildrenOfPID(children, shellPid, false);
      const TarvoFramework::ProcessTree::NodePtr node = tree.GetNode(shellPid);
      return !children.empty() || (node && node->procName == "sleep");
    });
  }

  // A base and above it a child that ignores TERM, under the monitor given; once the stubborn
  // child has set its trap, the base is ended with TERM. Its shell outlives its sleep: one
  // that ended on its own once the kill of its sleep woke it, before its own kill came, would
  // end by its exit status (137) instead of the signal.
  void EndTheBaseBelowAStubbornChild(int &stubbornPid,
                                     std::unique_ptr<Monitor> made = std::make_unique<Monitor>(),
                                     const std::string &killCommand = KillForReal,
                                     int killTimeSec = 1) {
    WriteSettings(killTimeSec, 30);
    fakeKill->Run(killCommand);
    Dirs({"base", "stubborn"});
    WriteList(Entry("base", 100, Command("sleep 100")) +
              Entry("stubborn", 200, Command("trap '' TERM; while :; do sleep 200; done", true)));
    Start(std::move(made));
    const int basePid = WaitForPid("base");
    stubbornPid = WaitForPid("stubborn");
    ASSERT_TRUE(WaitUntilSleeping(stubbornPid));
    ::kill(basePid, SIGTERM);
  }

  // The kill commands, without those for what an ended command left in its group (which
  // a process still on its way out may cause).
  std::vector<std::string> KillCalls() {
    std::vector<std::string> calls;
    for (const std::string &call : fakeKill->Calls())
      if (call.find(" -- -") == std::string::npos)
        calls.push_back(call);
    return calls;
  }

  // Everything the monitor started, with what those started; reaped as far as they are
  // ours.
  static void KillOurChildren() {
    const TarvoFramework::ProcessTree tree(true, false);
    std::list<int> below;
    tree.GetPidListBelow(::getpid(), below, true);
    for (int pid : below)
      ::kill(pid, SIGKILL);
    for (int pid : below)
      ::waitpid(pid, nullptr, 0);
  }

  std::unique_ptr<Monitor> monitor;
  std::unique_ptr<Testing::FakeCommand> fakeKill;
  TarvoFramework::SignalConnection logConnection;
  std::mutex linesMutex;
  std::vector<LogLine> lines;
};

TEST_F(MonitorTest, TiersStartInOrderInOnePass) {
  WriteSettings(10, 15);
  Dirs({"t100", "t200", "t300"});
  WriteList(Entry("t300", 300, Command("sleep 300")) + Entry("t100", 100, Command("sleep 100")) +
            Entry("t200", 200, Command("sleep 200")));
  Start();
  for (const std::string tier : {"100", "200", "300"})
    EXPECT_EQ(Count("Tier:" + tier + " Config:t" + tier + " State:READY_TO_START -- tier ready",
                    Logger::LT_DEBUG),
              1u);
  const int first = IndexOf("Launching configuration t100 command 'sleep 100'");
  const int second = IndexOf("Launching configuration t200 command 'sleep 200'");
  const int third = IndexOf("Launching configuration t300 command 'sleep 300'");
  EXPECT_TRUE(first >= 0 && first < second && second < third) << first << second << third;
  EXPECT_EQ(State("t300"), "EXECUTING");
  EXPECT_TRUE(WaitForLine("LAUNCHED 300 t300[EXECUTING] 1 'sleep 300'", Logger::LT_INFO));
  // Each start logs one launch line per command.
  EXPECT_EQ(Count("Launching configuration t300 command 'sleep 300'"), 1u);
}

TEST_F(MonitorTest, StartupTimeHoldsTheTiersAbove) {
  WriteSettings(10, 15);
  Dirs({"slow", "same", "above"});
  WriteList(Entry("slow", 100, Command("sleep 100"), "startupTime=\"4\"") +
            Entry("same", 100, Command("sleep 101")) + Entry("above", 200, Command("sleep 200")));
  Start();
  // The whole tier starts at once; the tier above waits for the start-up time (long enough
  // that a loaded machine still sees the wait).
  EXPECT_EQ(State("slow"), "EXEC_BEGIN");
  EXPECT_EQ(State("same"), "EXECUTING");
  EXPECT_EQ(State("above"), "READY_TO_START");
  EXPECT_EQ(Count("slow: READY_TO_START -> EXEC_BEGIN 4s"), 1u);
  // Every report from the process manager runs another pass, each of which stops here too.
  EXPECT_GE(Count("Tier:200 Config:above State:READY_TO_START -- exiting loop"), 1u);

  ASSERT_TRUE(WaitForLine("Launching configuration above command 'sleep 200'", -1, 30s));
  const int executing = IndexOf("slow: EXEC_BEGIN -> EXECUTING");
  EXPECT_GE(executing, 0);
  EXPECT_LT(executing, IndexOf("Launching configuration above command 'sleep 200'"));
  EXPECT_EQ(State("slow"), "EXECUTING");
}

TEST_F(MonitorTest, EntriesThatCannotStartHoldTheTiersAboveUnlessOptional) {
  struct Case {
    std::string name;
    std::string commands;
    std::string more;
    std::string state;
    std::string line;
  };
  const Case cases[] = {
      {"nodir", Command("true"), "", "DISABLED",
       "nodir: the start directory (@/nodir) does not exist; the configuration will be disabled"},
      {"marked", Command("true"), "", "DISABLED",
       "marked: @/marked/.disabled exists; the configuration will be disabled"},
      {"empty", "", "", "DISABLED",
       "empty: the command list is empty; the configuration will be disabled"},
      {"nilcmd", "<Element nil=\"true\"/>" + Command("true"), "", "DISABLED",
       "nilcmd: the command list holds an empty entry; the configuration will be disabled"},
      {"manual", Command("true"), "autoStart=\"false\"", "NO_START",
       "manual: not configured to start up automatically"},
  };
  for (const Case &c : cases) {
    for (const bool optional : {false, true}) {
      SCOPED_TRACE(c.name + (optional ? " optional" : ""));
      TearDown();
      lines.clear();
      WriteSettings(10, 15);
      if (c.name != "nodir")
        Dir(c.name);
      if (c.name == "marked")
        tmp.Write("marked/.disabled", "");
      Dir("above");
      WriteList(Entry(c.name, 100, c.commands, c.more + (optional ? " optional=\"1\"" : "")) +
                Entry("above", 200, Command("sleep 200")));
      Start();
      std::string line = c.line;
      if (line.find('@') != std::string::npos)
        line.replace(line.find('@'), 1, tmp.Path());
      EXPECT_EQ(Count(line, c.state == "NO_START" ? Logger::LT_WARNING : Logger::LT_ERROR), 1u);
      EXPECT_EQ(Count(c.name + ": INITIAL -> " + c.state, Logger::LT_INFO), 1u);
      EXPECT_EQ(State(c.name), c.state);
      // The first pass is done when Start returns; a NO_START entry holds even when optional.
      const bool held = !optional || c.state == "NO_START";
      EXPECT_EQ(State("above"), held ? "READY_TO_START" : "EXECUTING");
      EXPECT_EQ(Count("Launching configuration " + c.name + " command 'true'"), 0u);
    }
  }
}

TEST_F(MonitorTest, NilEntryIsSkipped) {
  WriteSettings(10, 15);
  Dir("real");
  WriteList("<Element nil=\"true\" name=\"ghost\"/>" + Entry("real", 100, Command("sleep 100")));
  Start();
  EXPECT_EQ(Count("Entry 1 of the process list is empty (nil); it is skipped", Logger::LT_ERROR),
            1u);
  EXPECT_EQ(State("real"), "EXECUTING");
}

TEST_F(MonitorTest, DuplicateNameOrNegativeTierRefusesTheList) {
  struct Case {
    std::string entries;
    std::string message;
  };
  const Case cases[] = {
      {Entry("twin", 100, Command("true")) + Entry("twin", 200, Command("true")),
       "Duplicate configuration name: twin"},
      {Entry("low", -1, Command("true")),
       "Cannot assign a tier number less than zero (for config name low)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    TearDown();
    WriteSettings(10, 15);
    WriteList(c.entries);
    try {
      Start();
      ADD_FAILURE() << "started";
    } catch (const std::runtime_error &e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST_F(MonitorTest, EndedProgramStopsTheTiersAboveAndEverythingRespawnsFromItsFirstCommand) {
  WriteSettings(10, 1);
  Dirs({"base", "top"});
  WriteList(Entry("base", 100, Command("true") + Command("sleep 100")) +
            Entry("top", 200, Command("sleep 200")));
  Start();
  ASSERT_TRUE(WaitForLine("base: PRE_EXEC -> EXECUTING"));
  const int basePid = WaitForPid("base");
  const int topPid = WaitForPid("top");
  ASSERT_TRUE(WaitForLine("LAUNCHED 100 base[EXECUTING] 2 'sleep 100'"));

  ::kill(basePid, SIGKILL);
  ASSERT_TRUE(WaitForLine("top: KILLING -> POST_EXEC_SIGNALED"));
  bool completeLogged = false;
  for (const LogLine &line : Lines())
    completeLogged =
        completeLogged ||
        (line.type == Logger::LT_ERROR &&
         line.text.find("COMPLETE SIGNALED[9] ") != std::string::npos &&
         boost::algorithm::ends_with(line.text, "s 100 base[EXECUTING] 2 'sleep 100'"));
  EXPECT_TRUE(completeLogged);
  EXPECT_EQ(Count("base: EXECUTING -> POST_EXEC_SIGNALED"), 1u);
  EXPECT_EQ(Count("Killing dependents of tier 100", Logger::LT_INFO), 1u);
  EXPECT_EQ(Count("top: EXECUTING -> KILLING 10s"), 1u);
  ASSERT_EQ(KillCalls().size(), 1u);
  const std::string topIds = std::to_string(topPid) + " -" + std::to_string(topPid);
  EXPECT_EQ(KillCalls()[0], "-15 -- " + topIds);
  EXPECT_EQ(Count("DoKill: " + tmp.File("fakekill") + " -15 -- " + topIds, Logger::LT_DEBUG), 1u);

  // After the respawn time both start again, the base from its first command.
  const std::string topLaunch = "Launching configuration top command 'sleep 200'";
  ASSERT_TRUE(WaitUntil([&] { return Count(topLaunch) == 2; }, 15s));
  EXPECT_EQ(Count("base: POST_EXEC_SIGNALED -> WAIT_TO_START 1s"), 1u);
  EXPECT_EQ(Count("Launching configuration base command 'true'"), 2u);
  EXPECT_TRUE(
      WaitUntil([&] { return Count("Launching configuration base command 'sleep 100'") == 2; }));
  EXPECT_NE(WaitForPid("top"), topPid);
}

TEST_F(MonitorTest, ChildThatIgnoresTermGetsKillEveryKillTime) {
  int stubbornPid = 0;
  ASSERT_NO_FATAL_FAILURE(EndTheBaseBelowAStubbornChild(stubbornPid));

  ASSERT_TRUE(WaitForLine("stubborn: KILLING -> POST_EXEC_SIGNALED", -1, 15s));
  const std::vector<std::string> calls = KillCalls();
  // Signal 15, then 9, one kill time apart, to the shell's sleep and the shell; the first 9
  // is only recorded, so the child lives to get a second one. A loaded machine may see the
  // child end later than the next kill time: a further 9 goes to what is left of it.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_TRUE(boost::algorithm::starts_with(calls[0], "-15 -- "));
  EXPECT_TRUE(boost::algorithm::ends_with(calls[0], " " + std::to_string(stubbornPid) + " -" +
                                                        std::to_string(stubbornPid)));
  EXPECT_EQ(calls[1], "-9" + calls[0].substr(3));
  EXPECT_EQ(calls[2], calls[1]);
  for (std::size_t i = 3; i < calls.size(); ++i) {
    EXPECT_TRUE(boost::algorithm::starts_with(calls[i], "-9 -- ")) << calls[i];
    EXPECT_TRUE(boost::algorithm::ends_with(calls[i], " " + std::to_string(stubbornPid) + " -" +
                                                          std::to_string(stubbornPid)))
        << calls[i];
  }
  EXPECT_EQ(Count("stubborn: EXECUTING -> KILLING 1s", Logger::LT_INFO), 1u);
  EXPECT_EQ(Count("stubborn: KILLING -> KILLING 1s", Logger::LT_INFO), calls.size() - 1);
  // Each kill waits for the kill time after the one before. The monitor's clock counts in
  // hundredths of a second, and a line is taken a moment after the time it was set at.
  std::vector<std::chrono::steady_clock::time_point> killed;
  for (const LogLine &line : Lines())
    if (boost::algorithm::ends_with(line.text, " stubborn: EXECUTING -> KILLING 1s") ||
        boost::algorithm::ends_with(line.text, " stubborn: KILLING -> KILLING 1s"))
      killed.push_back(line.at);
  ASSERT_EQ(killed.size(), calls.size());
  for (std::size_t i = 1; i < killed.size(); ++i)
    EXPECT_GE(killed[i] - killed[i - 1], 900ms) << "kill " << i;
  // The base ended by its signal while nothing was being killed; both now wait to start.
  EXPECT_TRUE(WaitUntil([&] { return State("stubborn") == "WAIT_TO_START"; }));
  EXPECT_EQ(State("base"), "WAIT_TO_START");
}

// A kill command slower than the kill time (a sudo that looks up the host's name, say): the
// next kill waits for the one before to end, and the child's end is still seen.
TEST_F(MonitorTest, AKillCommandSlowerThanTheKillTimeStillSeesTheChildEnd) {
  int stubbornPid = 0;
  ASSERT_NO_FATAL_FAILURE(EndTheBaseBelowAStubbornChild(stubbornPid, std::make_unique<Monitor>(),
                                                        "sleep 2\nexec kill \"$@\""));
  ASSERT_TRUE(WaitForLine("stubborn: KILLING -> POST_EXEC_SIGNALED", -1, 60s));
  EXPECT_TRUE(WaitUntil([&] { return State("stubborn") == "WAIT_TO_START"; }));
  const std::vector<std::string> calls = KillCalls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_TRUE(boost::algorithm::starts_with(calls[0], "-15 -- ")) << calls[0];
  EXPECT_TRUE(boost::algorithm::starts_with(calls[1], "-9 -- ")) << calls[1];
}

// A kill command that hangs at the signal 9 until its bound: the process table is not held
// meanwhile (a request, the monitor's own stop), and the child stays in its kill.
TEST_F(MonitorTest, AHangingKillCommandHoldsNobodyOut) {
  int stubbornPid = 0;
  ASSERT_NO_FATAL_FAILURE(EndTheBaseBelowAStubbornChild(
      stubbornPid, std::make_unique<Monitor>(),
      "if [ \"$1\" = -9 ]; then echo $$ > \"$here/hung.pid\"; exec sleep 1000; fi\n"
      "exec kill \"$@\"",
      3));
  const std::string hungFile = tmp.File("hung.pid");
  int hung = 0;
  ASSERT_TRUE(WaitUntil([&] { return (std::ifstream(hungFile) >> hung) && hung > 0; }, 30s));
  EXPECT_EQ(State("stubborn"), "KILLING");
  EXPECT_FALSE(Testing::ProcessGone(hung)) << "the table was held until the kill command ended";
  // Ended by its bound, the monitor signals the group itself.
  ASSERT_TRUE(WaitForLine("stubborn: KILLING -> POST_EXEC_SIGNALED", -1, 30s));
}

TEST_F(MonitorTest, FailedSnapshotStillStopsTheTiersAboveAndEverythingRespawns) {
  WriteSettings(10, 1);
  Dirs({"base", "top"});
  WriteList(Entry("base", 100, Command("sleep 100")) + Entry("top", 200, Command("sleep 200")));
  Start(std::make_unique<MonitorWithFailingSnapshots>(std::set<int>{1}));
  const int basePid = WaitForPid("base");
  const int topPid = WaitForPid("top");

  ::kill(basePid, SIGKILL);
  ASSERT_TRUE(WaitForLine("top: KILLING -> POST_EXEC_SIGNALED"));
  EXPECT_EQ(SnapshotErrors(), 1u);
  // Without the table the kill command still names the supervised child.
  ASSERT_EQ(KillCalls().size(), 1u);
  const std::string top = std::to_string(topPid);
  EXPECT_EQ(KillCalls()[0], "-15 -- " + top + " -" + top);

  const std::string topLaunch = "Launching configuration top command 'sleep 200'";
  ASSERT_TRUE(WaitUntil([&] { return Count(topLaunch) == 2; }, 15s));
  EXPECT_EQ(Count("Launching configuration base command 'sleep 100'"), 2u);
  EXPECT_NE(WaitForPid("top"), topPid);
}

TEST_F(MonitorTest, FailedSnapshotAtTheKillTimeKeepsTheKillSequenceGoing) {
  int stubbornPid = 0;
  // The first snapshot is that of the signal 15, the second that of the first signal 9.
  ASSERT_NO_FATAL_FAILURE(EndTheBaseBelowAStubbornChild(
      stubbornPid, std::make_unique<MonitorWithFailingSnapshots>(std::set<int>{2})));

  ASSERT_TRUE(WaitForLine("stubborn: KILLING -> POST_EXEC_SIGNALED", -1, 15s));
  const std::vector<std::string> calls = KillCalls();
  ASSERT_EQ(calls.size(), 3u);
  const std::string stubborn = std::to_string(stubbornPid);
  EXPECT_EQ(calls[1], "-9 -- " + stubborn + " -" + stubborn);
  EXPECT_EQ(calls[2], "-9" + calls[0].substr(3));
  EXPECT_EQ(SnapshotErrors(), 1u);
}

TEST_F(MonitorTest, ExceptionInAReportIsLoggedAndSupervisionGoesOn) {
  WriteSettings(10, 1);
  Dirs({"base", "top"});
  WriteList(Entry("base", 100, Command("sleep 100")) + Entry("top", 200, Command("sleep 200")));
  // Not even a std::exception: the report's own handling gives up, the states are worked on.
  Start(std::make_unique<MonitorWithFailingSnapshots>(std::set<int>{1}, [] { throw 7; }));
  const int basePid = WaitForPid("base");

  ::kill(basePid, SIGKILL);
  ASSERT_TRUE(WaitForLine("OnPManReport caught an exception of unknown type; supervision goes on",
                          Logger::LT_ERROR));
  EXPECT_TRUE(WaitForLine("base: POST_EXEC_SIGNALED -> WAIT_TO_START 1s"));
  EXPECT_TRUE(WaitUntil(
      [&] { return Count("Launching configuration base command 'sleep 100'") == 2; }, 15s));
}

// Whether the process has ended: gone from /proc, or a zombie nobody reaped yet.
bool Ended(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(file, stat);
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

TEST_F(MonitorTest, NothingAKilledProgramStartedSurvivesIt) {
  WriteSettings(10, 0);
  Dir("parent");
  WriteList(Entry("parent", 100, Command("sleep 100111 & exec sleep 100100", true)));
  Start();
  std::vector<int> started; // the program and its background child, every round
  int pid = -1;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(WaitUntil([&] {
      const int now = Pid("parent");
      if (now <= 0 || now == pid)
        return false;
      pid = now;
      return true;
    }));
    std::set<int> children;
    ASSERT_TRUE(WaitUntil([&] {
      const TarvoFramework::ProcessTree tree(true, false);
      tree.GetChildrenOfPID(children, pid, false);
      return !children.empty();
    }));
    started.push_back(pid);
    started.insert(started.end(), children.begin(), children.end());
    ::kill(pid, SIGKILL);
  }
  ASSERT_TRUE(WaitUntil([&] { return Pid("parent") > 0 && Pid("parent") != pid; }));
  for (int ended : started)
    EXPECT_TRUE(WaitUntil([&] { return Ended(ended); })) << ended;

  // Stopping the monitor stops the running one with what it started.
  const int last = Pid("parent");
  monitor->StopAllProcesses();
  EXPECT_FALSE(GroupHasLiveProcess(last));
  EXPECT_EQ(Pid("parent"), -1); // ended, and not started again
}

// A program already being killed has had its polite signal: stopping the monitor sends it no
// second one, which would cut its own orderly stop short.
TEST_F(MonitorTest, StoppingTheMonitorSignalsNoProgramTwice) {
  WriteSettings(3, 30);
  Dirs({"base", "stubborn"});
  WriteList(Entry("base", 100, Command("sleep 100")) +
            Entry("stubborn", 200, Command("trap '' TERM; sleep 200", true)));
  Start();
  const int basePid = WaitForPid("base");
  const int stubbornPid = WaitForPid("stubborn");
  ASSERT_TRUE(WaitUntilSleeping(stubbornPid));
  ::kill(basePid, SIGTERM);
  ASSERT_TRUE(WaitForLine("stubborn: EXECUTING -> KILLING 3s"));

  monitor->StopAllProcesses();
  std::size_t polite = 0;
  for (const std::string &call : KillCalls())
    if (boost::algorithm::starts_with(call, "-15 ") &&
        call.find(" " + std::to_string(stubbornPid)) != std::string::npos)
      ++polite;
  EXPECT_EQ(polite, 1u);
  EXPECT_TRUE(WaitUntil([&] { return Ended(stubbornPid); }));
}

// The monitor's stop goes from the highest tier down, each tier once every higher one has
// ended: one that ignores the polite signal is killed after the kill time, and the tiers
// below still get their polite signal. Every end is the stop's: none is told as a failure.
TEST_F(MonitorTest, StoppingTheMonitorStopsTheTiersFromTheHighestDown) {
  WriteSettings(1, 30);
  fakeKill->Run("exec kill \"$@\"");
  Dirs({"base", "middle", "top"});
  // Each lower one writes, at its signal, whether the one above it is still there.
  const std::string above =
      "trap 'if kill -0 $(cat ../%s/pid) 2&gt;/dev/null; then echo alive; else echo ended; fi "
      "&gt;seen; exit 0' TERM; echo $$ &gt;pid; sleep 300 &amp; wait";
  auto watching = [&](const std::string &name) {
    return Command(boost::algorithm::replace_all_copy(above, "%s", name), true);
  };
  WriteList(Entry("base", 100, watching("middle")) + Entry("middle", 200, watching("top")) +
            Entry("top", 300, Command("echo $$ &gt;pid; trap '' TERM; exec sleep 300", true)));
  Start();
  const int base = WaitForPid("base");
  const int middle = WaitForPid("middle");
  const int top = WaitForPid("top");
  for (const char *name : {"base", "middle", "top"})
    ASSERT_TRUE(
        WaitUntil([&] { return std::filesystem::exists(tmp.File(std::string(name) + "/pid")); }));
  ASSERT_TRUE(WaitUntilSleeping(top));

  monitor->StopAllProcesses();
  std::vector<std::string> signals; // "<signal> <entry>", in order
  for (const std::string &call : KillCalls())
    for (const auto &[name, pid] :
         {std::pair<std::string, int>{"base", base}, {"middle", middle}, {"top", top}})
      if (call.find(" " + std::to_string(pid) + " ") != std::string::npos)
        signals.push_back(call.substr(0, call.find(' ')) + " " + name);
  EXPECT_EQ(signals, (std::vector<std::string>{"-15 top", "-9 top", "-15 middle", "-15 base"}));
  EXPECT_EQ(ReadFile(tmp.File("middle/seen")), "ended\n");
  EXPECT_EQ(ReadFile(tmp.File("base/seen")), "ended\n");
  std::vector<int> ends; // the levels of the "COMPLETE" lines
  for (const LogLine &line : Lines())
    if (line.text.find("COMPLETE ") != std::string::npos)
      ends.push_back(line.type);
  EXPECT_EQ(ends, std::vector<int>(3, Logger::LT_INFO));
}

TEST_F(MonitorTest, FailingPreparatoryCommandDisablesItsEntry) {
  WriteSettings(10, 0);
  Dirs({"prep", "top"});
  WriteList(Entry("prep", 100, Command("exit 3", true) + Command("sleep 100")) +
            Entry("top", 200, Command("sleep 200")));
  Start();
  ASSERT_TRUE(WaitForLine("prep: PRE_EXEC -> DISABLED"));
  bool failed = false;
  for (const LogLine &line : Lines())
    failed = failed || (line.type == Logger::LT_ERROR &&
                        line.text.find("COMPLETE FAILED(3) ") != std::string::npos &&
                        boost::algorithm::ends_with(line.text, "100 prep[PRE_EXEC] 1 'exit 3'"));
  EXPECT_TRUE(failed);
  // The tier above was started in the first pass; it is stopped and, with the entry below
  // it disabled for good, never started again.
  ASSERT_TRUE(WaitForLine("top: POST_EXEC_SIGNALED -> READY_TO_START"));
  ASSERT_TRUE(WaitForLine("Tier:100 Config:prep State:DISABLED -- tier ready"));
  EXPECT_EQ(Count("Launching configuration top command 'sleep 200'"), 1u);
  EXPECT_EQ(Count("Launching configuration prep command 'sleep 100'"), 0u);
  EXPECT_EQ(State("prep"), "DISABLED");
}

TEST_F(MonitorTest, FailedLaunchDisablesItsEntry) {
  struct Case {
    std::string name;
    std::string command;
    std::string output; // the start of the failure text
  };
  const Case cases[] = {
      {"missing", "no-such-program-anywhere", "exec failed for "},
      // Refused before any fork: the report's record was never launched.
      {"unbalanced", "sleep 'forever", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    lines.clear();
    WriteSettings(10, 15);
    Dir(c.name);
    WriteList(Entry(c.name, 100, Command(c.command)));
    Start();
    ASSERT_TRUE(WaitForLine(c.name + ": EXECUTING -> DISABLED"));
    bool logged = false;
    for (const LogLine &line : Lines())
      logged = logged || (line.type == Logger::LT_ERROR &&
                          line.text.find("LAUNCH_FAILED 100 " + c.name + "[EXECUTING] 1 '" +
                                         c.command + "': " + c.output) != std::string::npos);
    EXPECT_TRUE(logged);
    EXPECT_EQ(Pid(c.name), -1);
  }
}

TEST_F(MonitorTest, ControlSocketAnswersNone) {
  WriteSettings(10, 15);
  WriteList("");
  Start();
  IPCConnect client(tmp.Path());
  EXPECT_EQ(client.CallServer("dumpstate"), "none");
  EXPECT_TRUE(WaitForLine("OnIPCRequest dumpstate: none ===== DONE", Logger::LT_INFO));
  EXPECT_EQ(Count("OnIPCRequest dumpstate ===== START", Logger::LT_INFO), 1u);
}

TEST_F(MonitorTest, LogGoesToTheConfiguredFileSet) {
  WriteSettings(10, 15);
  WriteList("");
  Start();
  monitor->ServerShutdown();
  monitor.reset(); // closes the file set
  // The work file is archived when the file set closes.
  std::string text;
  for (const auto &file : std::filesystem::directory_iterator(tmp.Path())) {
    const std::string name = file.path().filename().string();
    if (boost::algorithm::starts_with(name, "PelmMonitor") &&
        boost::algorithm::ends_with(name, ".log"))
      text += ReadFile(file.path().string());
  }
  EXPECT_NE(text.find("PelmMonitor serving"), std::string::npos);
}

} // namespace
} // namespace PelmMonitor
} // namespace Brinewright
