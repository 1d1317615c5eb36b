// The demo system through an event manager that stalls and dies, then stopped as the
// vehicle stops it: no program ends or stops serving while the event manager is away, every
// data file keeps every record its simulated instrument sent meanwhile, and on SIGTERM every
// program runs its orderly stop, ends with status 0 and leaves its settings, state and queue
// files whole.
#include "DemoSystem.h"

#include <chrono>
#include <fstream>
#include <map>
#include <pugixml.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Brinewright;
using namespace Brinewright::Testing;
using namespace Brinewright::Testing::Demo;
using namespace std::chrono_literals;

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

// The size of every program's log below the directory, by path.
std::map<std::string, std::uintmax_t> LogSizes(const std::string &directory) {
  std::map<std::string, std::uintmax_t> sizes;
  std::error_code error;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(directory, error))
    if (entry.is_regular_file() && entry.path().extension() == ".log")
      sizes[entry.path().string()] = entry.file_size(error);
  return sizes;
}

// Programs whose logger has a level of its own, not a setting: their logs hold more than
// warnings.
const char *const fixedLevels[] = {"/400_EcoSensor/", "/400_Dialhost/"};

// Lines of the stop that this test causes itself, and why.
struct ExpectedAtTheStop {
  const char *directory; // the program's start directory
  const char *text;      // a part of the line
  const char *reason;
};
const ExpectedAtTheStop expectedAtTheStop[] = {
    {"/400_Magnetometer/", "MagnetometerProtocol::SendMessage: ",
     "the simulators stand still through the stop, so the instrument answers no cycle-off"},
};

// The lines the programs' logs below the directory gained since the sizes were taken, as
// "<file>: <line>", but those of the table above. The simulators (start directories
// "050_...") print what they do, at no level, and are left out.
std::vector<std::string> LinesSince(const std::string &directory,
                                    const std::map<std::string, std::uintmax_t> &sizes) {
  std::vector<std::string> lines;
  for (const auto &[path, size] : LogSizes(directory)) {
    bool leftOut = path.find("/050_") != std::string::npos;
    for (const char *fixed : fixedLevels)
      leftOut = leftOut || path.find(fixed) != std::string::npos;
    if (leftOut)
      continue;
    std::ifstream in(path);
    const auto before = sizes.find(path);
    in.seekg(before == sizes.end() ? 0 : static_cast<std::streamoff>(before->second));
    for (std::string line; std::getline(in, line);) {
      bool expected = false;
      for (const ExpectedAtTheStop &known : expectedAtTheStop)
        expected = expected || (path.find(known.directory) != std::string::npos &&
                                line.find(known.text) != std::string::npos);
      if (!expected)
        lines.push_back(path + ": " + line);
    }
  }
  return lines;
}

// A data file of an instrument driver of the demo and the simulator that feeds it, which logs
// "<simulator>: sent record <n>" for each record it sends. (The optical sensor's simulator
// is a deliverable whose output is its start line alone: EcoSensor is not counted.)
struct DataFile {
  std::string program;   // the driver's entry
  std::string files;     // the names of its files in its start directory
  std::string record;    // the lines of a record in them
  std::string simulator; // its simulator's entry
  std::string log;       // the name of the simulator's log, in its start directory
  std::size_t batch;     // the most records one send of the simulator carries
};

const std::vector<DataFile> dataFiles = {
    // A file set: the work file and the volumes rolled from it beside it.
    {"Magnetometer", "FILE.*\\.DAT", "RAW,\\d.*", "magsim", "magsim\\.log", 1},
    {"Ctdprobe", "FILE.*\\.DAT", "CTDO,\\d.*", "ctdsim", "ctdsim\\.log", 1},
    {"Chlorosense", "Chlorosense-raw\\.csv", "[-0-9.]+,[-0-9.]+,\\d.*", "chlorosim",
     "chlorosim\\.log", 1},
    {"Inertial", "inertial\\.txt", "PACKET,\\d.*", "inertialsim", "inertialsim\\.log", 1},
    {"Swellfix", "swellfix-raw\\.txt", "PACKET,\\d.*", "swellfixsim", "swellfixsim\\.log", 1},
    {"NereonSensor", "nereon-raw\\.txt", "\\$PDTWL,MOT,.*", "nereonsim", "nereonsim\\.log", 2},
    {"Tricolor", "Tricolor-raw\\.csv", "[-0-9.]+,[-0-9.]+,\\d.*", "tricolorsim",
     "tricolorsim\\.log", 1},
    {"Laserdiff", "Laserdiff-raw\\.log", "\\d{4}-\\d\\d-\\d\\d-.*", "laserdiffsim",
     "laserdiffsim\\.log", 1},
    {"Laserdiff", "Laserdiff-sample\\.txt", "\\d+\\.\\d+ \\d.*", "laserdiffsim",
     "laserdiffsim\\.log", 1},
};

// The lines of the files whose names match that match the pattern whole (a line's end
// "\r\n" or "\n" aside); none when there is no such file.
std::size_t CountLines(const std::string &directory, const std::string &files,
                       const std::string &pattern) {
  const std::regex name(files);
  const std::regex line(pattern);
  std::size_t count = 0;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(directory, error)) {
    if (!entry.is_regular_file() || !std::regex_match(entry.path().filename().string(), name))
      continue;
    std::ifstream in(entry.path());
    for (std::string text; std::getline(in, text);) {
      if (!text.empty() && text.back() == '\r')
        text.pop_back();
      count += std::regex_match(text, line) ? 1 : 0;
    }
  }
  return count;
}

// Per data file: the records it holds and the records its simulator has sent.
struct Tally {
  std::vector<std::size_t> kept, sent;
};

class DemoStop : public DemoSystemTest {
protected:
  using DemoSystemTest::Root;
  std::string Root(const std::string &entry) const {
    for (const Program &program : DemoPrograms())
      if (program.name == entry)
        return DemoSystemTest::Root(program);
    ADD_FAILURE() << "no entry " << entry << " in the process list";
    return Home() + "/none";
  }

  // The lines of the monitor's log from its stop signal on.
  std::vector<std::string> MonitorStopLines() const {
    std::vector<std::string> lines;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(Home() + "/log", error)) {
      if (entry.path().filename().string().rfind("PelmMonitor", 0) != 0)
        continue;
      std::ifstream in(entry.path());
      bool stopping = false;
      for (std::string line; std::getline(in, line);) {
        stopping = stopping || line.find("Caught signal ") != std::string::npos;
        if (stopping)
          lines.push_back(line);
      }
    }
    return lines;
  }

  Tally Take() const {
    Tally tally;
    for (const DataFile &data : dataFiles) {
      tally.kept.push_back(CountLines(Root(data.program), data.files, data.record));
      tally.sent.push_back(CountLines(Root(data.simulator), data.log, ".*: sent record \\d+"));
    }
    return tally;
  }

  // Stops or continues every simulator of the table. Stopped, a simulator sends nothing, so
  // that what it has sent and what the files hold can be counted at one moment.
  void Signal(int signal) const {
    for (const DataFile &data : dataFiles)
      for (int pid : ProcessesUnder(Root(data.simulator)))
        ::kill(pid, signal);
  }

  // The tally with the simulators stopped, once every record on its way has reached its file:
  // when no file has grown for a second.
  Tally TakeStill() const {
    Signal(SIGSTOP);
    Tally still = Take();
    auto quietSince = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitUntil(
        [&] {
          Tally now = Take();
          if (now.kept != still.kept) {
            still = std::move(now);
            quietSince = std::chrono::steady_clock::now();
          }
          return std::chrono::steady_clock::now() - quietSince >= std::chrono::seconds(1);
        },
        std::chrono::seconds(30), std::chrono::milliseconds(100)))
        << "the data files kept growing with their simulators stopped";
    still = Take();
    Signal(SIGCONT);
    return still;
  }

  // Every record sent between the tallies is in its file. A record is counted as sent when
  // the simulator puts it on its way, so one send may be on its way at each end of the window:
  // sent before the first tally and written after it, or sent before the last tally and
  // never written because the simulator stood still from then on.
  static void ExpectEveryRecordKept(const Tally &first, const Tally &last) {
    for (std::size_t i = 0; i < dataFiles.size(); ++i) {
      const DataFile &data = dataFiles[i];
      SCOPED_TRACE(data.program + " " + data.files);
      const long sent = static_cast<long>(last.sent[i]) - static_cast<long>(first.sent[i]);
      const long kept = static_cast<long>(last.kept[i]) - static_cast<long>(first.kept[i]);
      const long batch = static_cast<long>(data.batch);
      EXPECT_LE(sent, kept + batch) << "records lost: sent " << sent << ", kept " << kept;
      EXPECT_LE(kept, sent + batch) << "records kept but never sent: sent " << sent;
    }
  }
};

TEST_F(DemoStop, EveryProgramOutlivesTheEventManagerAndStopsInOrderOnSigterm) {
  // Room for every orderly stop before the monitor would escalate to SIGKILL. At the warning
  // level a program's log holds only its warnings and errors.
  ASSERT_NO_FATAL_FAILURE(StartDemo(30, 2, "LT_WARNING"));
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
  const Tally beforeTheStall = TakeStill();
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
  // them all again. The simulators stand still from just before, so that what they sent up
  // to then can be counted in the files their drivers leave.
  Signal(SIGSTOP);
  ASSERT_EQ(::kill(stalled, SIGKILL), 0);
  for (const Program &program : stopped) {
    SCOPED_TRACE(program.name);
    EXPECT_TRUE(WaitUntil(
        [&] {
          return Exits(MonitorLog(), program.name).size() > Exits(beforeStall, program.name).size();
        },
        60s));
  }
  const Tally afterTheStall = Take();
  Signal(SIGCONT); // each then ends on the monitor's SIGTERM
  {
    SCOPED_TRACE("through the stall of the event manager");
    ExpectEveryRecordKept(beforeTheStall, afterTheStall);
  }
  ASSERT_NO_FATAL_FAILURE(WaitForEveryProgram());
  // A driver that the operator sets to work (Tricolor's power-on) records again only once the
  // restarted operator has given its command: the window starts when every file that grew
  // before grows again.
  const Tally restarted = Take();
  EXPECT_TRUE(WaitUntil(
      [&] {
        const Tally now = Take();
        for (std::size_t i = 0; i < dataFiles.size(); ++i)
          if (afterTheStall.kept[i] > beforeTheStall.kept[i] && now.kept[i] <= restarted.kept[i])
            return false;
        return true;
      },
      120s))
      << "a driver did not record again after the restart";

  // The system runs again until every simulator that sent records before has sent some more.
  const Tally running = TakeStill();
  EXPECT_TRUE(WaitUntil(
      [&] {
        const Tally now = Take();
        for (std::size_t i = 0; i < dataFiles.size(); ++i)
          if (afterTheStall.sent[i] > beforeTheStall.sent[i] && now.sent[i] < running.sent[i] + 3)
            return false;
        return true;
      },
      90s))
      << "a simulator fell silent after the restart";

  // The vehicle's stop: the monitor sends SIGTERM to everything it started. The simulators
  // stand still once more until their drivers have ended.
  Signal(SIGSTOP);
  const std::map<std::string, std::uintmax_t> logsBeforeTheStop = LogSizes(Home() + "/roots");
  const auto signalled = std::chrono::steady_clock::now();
  ASSERT_TRUE(monitor->Signal(SIGTERM));
  for (const DataFile &data : dataFiles) {
    SCOPED_TRACE(data.program);
    EXPECT_TRUE(WaitUntil([&] { return ProcessesUnder(Root(data.program)).empty(); }, 60s));
  }
  const Tally atTheStop = Take();
  Signal(SIGCONT);
  {
    SCOPED_TRACE("to the stop");
    ExpectEveryRecordKept(running, atTheStop);
  }
  EXPECT_EQ(monitor->WaitExitCode(120000), 0);
  // The whole stop keeps the monitor's bound of two kill times.
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 60s);
  // An orderly stop is no failure: it logs no warning and no error in any program's log,
  // and the monitor tells each program's end as the stop's.
  for (const std::string &line : LinesSince(Home() + "/roots", logsBeforeTheStop))
    ADD_FAILURE() << "a line of the stop at the warning level or above: " << line;
  const std::string log = MonitorLog();
  const std::regex failure("COMPLETE .*\\[(EXECUTING|EXEC_BEGIN)\\]|DoKill: |remain");
  for (const std::string &line : MonitorStopLines())
    EXPECT_FALSE(std::regex_search(line, failure)) << "the monitor's log at the stop: " << line;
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
