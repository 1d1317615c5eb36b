// The demo system through an event manager that stalls and dies, then stopped as the
// vehicle stops it: no program ends or stops serving while the event manager is away, and
// on SIGTERM every program runs its orderly stop, ends with status 0 and leaves its
// settings, state and queue files whole.
#include "DemoSystem.h"

#include <chrono>
#include <pugixml.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Brinewright;
using namespace Brinewright::Testing;
using namespace Brinewright::Testing::Demo;
using namespace std::chrono_literals;

using DemoStop = DemoSystemTest;

// The exit texts of the program's "COMPLETE" lines in the monitor's log, in order.
std::vector<std::string> Exits(const std::string &log, const std::string &name) {
  const std::regex complete("COMPLETE (\\S+) \\S+s \\d+ " + name + "\\[");
  std::vector<std::string> exits;
  for (std::sregex_iterator it(log.begin(), log.end(), complete), end; it != end; ++it)
    exits.push_back((*it)[1]);
  return exits;
}

// The one process whose working directory is the program's start directory.
int ProcessOf(const std::string &root) {
  const std::set<int> found = ProcessesUnder(root);
  return found.size() == 1 ? *found.begin() : -1;
}

// Files below the directory that fail to load as XML, with the parser's reason.
std::string TornXmlFiles(const std::string &directory) {
  std::string torn;
  std::error_code error;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(directory, error)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".xml")
      continue;
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_file(entry.path().c_str());
    if (!result || !document.first_child())
      torn += entry.path().string() + ": " + result.description() + "\n";
  }
  return torn;
}

TEST_F(DemoStop, EveryProgramOutlivesTheEventManagerAndStopsInOrderOnSigterm) {
  // Room for every orderly stop before the monitor would escalate to SIGKILL.
  ASSERT_NO_FATAL_FAILURE(StartDemo(30, 2));
  ASSERT_NO_FATAL_FAILURE(WaitForEveryProgram());
  const std::vector<Program> programs = DemoPrograms();
  std::vector<Program> stopped; // every program of ours that serves: all but the event manager
  for (const Program &program : programs)
    if (program.servesOrb && program.name != "EventManager")
      stopped.push_back(program);
  ASSERT_EQ(programs.front().name, "EventManager");
  const std::string eventManagerRoot = Root(programs.front());

  // The event manager stalls for 15 seconds: every publish and subscription waits on it.
  // (A program of a higher tier may have been restarted once already at start-up, when a
  // program below it ended: what counts is that none ends during the stall.)
  const std::string beforeStall = MonitorLog();
  const int stalled = ProcessOf(eventManagerRoot);
  ASSERT_GT(stalled, 0);
  ASSERT_EQ(::kill(stalled, SIGSTOP), 0);
  std::this_thread::sleep_for(15s); // the stall itself, not a wait for a condition
  ASSERT_EQ(::kill(stalled, SIGCONT), 0);
  // No program ended or stopped serving meanwhile.
  for (const Program &program : stopped) {
    SCOPED_TRACE(program.name);
    EXPECT_EQ(Exits(MonitorLog(), program.name), Exits(beforeStall, program.name));
    EXPECT_TRUE(
        WaitUntil([&] { return !CORBA::is_nil(CORBA::Object_var(Serving(program.name))); }, 30s));
  }

  // Then it dies: the monitor stops every program of a higher tier with SIGTERM and starts
  // them all again.
  ASSERT_EQ(::kill(stalled, SIGKILL), 0);
  for (const Program &program : stopped) {
    SCOPED_TRACE(program.name);
    EXPECT_TRUE(WaitUntil(
        [&] {
          return Exits(MonitorLog(), program.name).size() > Exits(beforeStall, program.name).size();
        },
        60s));
  }
  ASSERT_NO_FATAL_FAILURE(WaitForEveryProgram());

  // The vehicle's stop: the monitor sends SIGTERM to everything it started.
  ASSERT_TRUE(monitor->Signal(SIGTERM));
  EXPECT_EQ(monitor->WaitExitCode(120000), 0);
  const std::string log = MonitorLog();
  for (const Program &program : stopped) {
    SCOPED_TRACE(program.name);
    // Status 0 after its orderly stop, every time (the default action of SIGTERM would show
    // as SIGNALED[15], a second stop signal as FAILED(143)).
    const std::vector<std::string> exits = Exits(log, program.name);
    EXPECT_GE(exits.size(), 2u);
    EXPECT_EQ(exits, std::vector<std::string>(exits.size(), "EXITED"));
    EXPECT_EQ(TornXmlFiles(Root(program)), "");
  }
}

} // namespace
