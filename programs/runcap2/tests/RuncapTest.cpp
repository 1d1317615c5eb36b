#include "RuncapProgram.h"

#include "TarvoFramework/values/ShellQuote.h"
#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <unistd.h>

using namespace Brinewright::Testing;
using Brinewright::TarvoFramework::ShellQuote;

namespace {

// Takes the arguments by value because argv needs writable characters. The program copies the
// strings when it is built, so it may outlive them.
std::unique_ptr<runcap2::RuncapProgram> Parsed(std::vector<std::string> args) {
  // SetOptions drops the first element as the tool's own name; without this one the first option
  // would be lost.
  args.insert(args.begin(), "runcap2");
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  auto program =
      std::make_unique<runcap2::RuncapProgram>(static_cast<int>(argv.size()), argv.data());
  program->SetOptions(program->GetArguments());
  return program;
}

std::string ParseError(const std::vector<std::string> &args) {
  return ThrownText([&] { Parsed(args); });
}

TEST(RuncapOptions, AcceptsOptionsInAnyCaseUpToTheCommand) {
  // "-x" does not begin with two dashes, so parsing stops there. The second --timeout then belongs
  // to the command and is not refused as a repeat.
  const auto program = Parsed({"--TIMEOUT=2.5", "--Debug", "--signal=+15", "-x", "--timeout=1"});
  EXPECT_FLOAT_EQ(program->GetTimeout(), 2.5f);
  EXPECT_TRUE(program->GetDebug());
  EXPECT_EQ(program->GetKillSignal(), 15);
  EXPECT_EQ(program->GetChildArguments(), (std::vector<std::string>{"-x", "--timeout=1"}));
  // A limit of 0 is accepted, and 9 is the signal when none is given.
  EXPECT_EQ(Parsed({"--timeout=0", "true"})->GetKillSignal(), 9);
}

// Infinity in any of its spellings is a time limit that never expires.
TEST(RuncapOptions, InfinityIsNoTimeLimit) {
  for (const char *word : {"inf", "INF", "infinity", "Infinity", "+inf"}) {
    const std::string option = std::string("--timeout=") + word;
    // Starts at 0 so that a refused spelling also fails the check for infinity.
    float timeout = 0;
    EXPECT_NO_THROW(timeout = Parsed({option, "true"})->GetTimeout()) << option;
    EXPECT_TRUE(std::isinf(timeout) && timeout > 0) << option;
  }
}

TEST(RuncapOptions, RefusesBadCommandLines) {
  const std::string badCast = "bad lexical cast: source type value could not be interpreted as "
                              "target";
  // The first problem met decides the message. A repeated --signal is reported although the
  // timeout is missing too, because that is checked only after the options. 99999999999 does not
  // fit an int, so it fails in the conversion and not in the range check. 5e6 seconds is above
  // 4294967.295, the longest wait in unsigned 32-bit milliseconds, which the message cuts to whole
  // seconds.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "Missing timeout specification"},
      {{"--debug"}, "Missing timeout specification"},
      {{"sleep", "1"}, "Missing timeout specification"},
      {{"--timeout=-1", "true"}, "Cannot specify a negative timeout value"},
      {{"--timeout=1s", "true"}, badCast},
      {{"--timeout=", "true"}, badCast},
      {{"--signal=9x", "--timeout=1", "true"}, badCast},
      {{"--signal=99999999999", "--timeout=1", "true"}, badCast},
      {{"--signal=1", "--signal=2", "true"}, "--signal= was specified more than once"},
      {{"--signal=99", "--timeout=1", "true"}, "Cannot specify a signal outside 1 to 64"},
      {{"--signal=0", "--timeout=1", "true"}, "Cannot specify a signal outside 1 to 64"},
      {{"--signal=-9", "--timeout=1", "true"}, "Cannot specify a signal outside 1 to 64"},
      {{"--timeout=1", "--TIMEOUT=2", "true"}, "--timeout= was specified more than once"},
      {{"--timeout=1", "--verbose", "true"}, "Unknown option --verbose\n"},
      {{"--", "true"}, "Unknown option --\n"},
      {{"--timeout=1"}, "Missing command to run"},
      {{"--timeout=nan", "true"}, "Cannot specify a timeout that is not a number"},
      {{"--timeout=-inf", "true"}, "Cannot specify a negative timeout value"},
      {{"--timeout=5e6", "true"}, "Cannot specify a timeout above 4294967 seconds"},
  };
  for (const auto &c : cases) {
    std::string joined;
    for (const auto &a : c.args)
      joined += a + " ";
    // The joined arguments name the failing row.
    EXPECT_EQ(ParseError(c.args), c.message) << joined;
  }
}

// The built tool, its standard output and error each in a file, with a pass-through
// "sudo" first on PATH for the kill at the time limit.
class RuncapRun : public ::testing::Test {
protected:
  RuncapRun() { sudo.PassThrough(); }

  struct Result {
    int status;
    double seconds;
    std::string out, err;
  };

  Result Run(const std::vector<std::string> &args) {
    std::string line = ShellQuote(BuiltProgram("runcap2"));
    for (const auto &a : args)
      line += " " + ShellQuote(a);
    // The shell does the redirection, so the two streams land in separate files and can be
    // compared exactly.
    line += " >" + ShellQuote(temp.File("out")) + " 2>" + ShellQuote(temp.File("err"));
    const auto start = std::chrono::steady_clock::now();
    ChildProcess child({"/bin/sh", "-c", line}, temp.File("shell.log"));
    // The tool is the shell's last command, so the shell's exit status is the tool's.
    const int status = child.WaitExitCode(30000);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return {status, took.count(), ReadFile(temp.File("out")), ReadFile(temp.File("err"))};
  }

  TempDir temp;
  // The order of these members matters: the fake command needs the directory, and the search path
  // needs the fake command.
  FakeCommand sudo{temp.Path(), "sudo"};
  ScopedEnv path{"PATH", sudo.SearchPath()};
};

TEST_F(RuncapRun, ChildEndingInTimeGivesItsExitCode) {
  const auto slept = Run({"--timeout=5", "sleep", "1"});
  EXPECT_EQ(slept.status, 0);
  // Well under the limit of 5 seconds, so the tool returned when the command ended and did not
  // wait the limit out.
  EXPECT_LT(slept.seconds, 4.5);
  EXPECT_EQ(Run({"--timeout=5", "sh", "-c", "exit 3"}).status, 3);
  EXPECT_EQ(Run({"--timeout=infinity", "sh", "-c", "exit 4"}).status, 4);
  // The shell kills itself with signal 15, which sets the low seven bits of the wait status.
  // RunProgram then returns 1, where "exit 3" gives the status's second byte, 3.
  EXPECT_EQ(Run({"--timeout=5", "sh", "-c", "kill -TERM $$"}).status, 1);
  EXPECT_TRUE(sudo.Calls().empty());
}

TEST_F(RuncapRun, TimeLimitKillsTheChildAndGivesOne) {
  const auto run = Run({"--timeout=1", "sleep", "10"});
  EXPECT_EQ(run.status, 1);
  // One second of limit plus the one-second pause after the kill makes about 2 seconds. The upper
  // bound stays clear of the command's own 10.
  EXPECT_GE(run.seconds, 1.9);
  EXPECT_LT(run.seconds, 6.0);
  ASSERT_EQ(sudo.Calls().size(), 1u);
  // A prefix test, since the process number after it differs from run to run.
  EXPECT_EQ(sudo.Calls()[0].rfind("-n kill -9 ", 0), 0u) << sudo.Calls()[0];
}

// The processes a command writes into the "pids" file, one a line.
std::vector<int> Pids(const std::string &text) {
  std::vector<int> pids;
  std::istringstream lines(text);
  for (int pid; lines >> pid;)
    pids.push_back(pid);
  return pids;
}

// Kills what a test left running when it fails before the tool has.
struct KillAtEnd {
  std::string pidFile;
  ~KillAtEnd() {
    // No file means the command never got as far as recording itself, so there is nothing to kill.
    if (::access(pidFile.c_str(), F_OK) == 0)
      for (int pid : Pids(ReadFile(pidFile)))
        ::kill(pid, SIGKILL);
  }
};

TEST_F(RuncapRun, ChildEndingBeforeItsBackgroundProcessesReturnsAtOnce) {
  const std::string pids = temp.File("pids");
  const KillAtEnd cleanup{pids};
  // The background sleep inherits the command's output and keeps it open after the shell has
  // ended. The tool must go by the shell's exit and not by the end of the output, or it would run
  // into the limit of 3 seconds.
  const auto run = Run(
      {"--timeout=3", "sh", "-c", "sleep 4323 & echo $! >" + ShellQuote(pids) + "; echo started"});
  EXPECT_EQ(run.status, 0);
  EXPECT_LT(run.seconds, 2.5);
  EXPECT_EQ(run.out, "started\n");
  EXPECT_TRUE(sudo.Calls().empty());
}

// At the limit the child and everything below it end, even a tree that ignores the signal
// asked for: the executor's own kill at the end follows with signal 9.
TEST_F(RuncapRun, TimeLimitEndsTheWholeTree) {
  const std::string pids = temp.File("pids");
  // The child records itself and starts a grandchild in the background that records itself.
  const auto tree = [&](const std::string &first, const char *sleeps) {
    // The escaped dollar signs reach the inner shell, which puts in its own number; unescaped, the
    // outer shell would write its number twice. Both append, so neither wipes out the other's
    // line. A trap that ignores TERM is inherited, so it covers the grandchild and the sleeps as
    // well.
    return first + "echo $$ >>" + ShellQuote(pids) + "; sh -c \"echo \\$\\$ >>" + ShellQuote(pids) +
           "; sleep 4324\" & sleep " + sleeps;
  };
  const struct {
    const char *name;
    std::vector<std::string> options;
    std::string script;
  } cases[] = {
      {"descendants", {}, tree("", "4325")},
      {"ignoring SIGTERM", {"--signal=15"}, tree("trap '' TERM; ", "4326")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(pids.c_str());
    // Lives for one pass of the loop, so leftovers of one case are killed before the next starts.
    const KillAtEnd cleanup{pids};
    std::vector<std::string> args = c.options;
    for (const std::string &a :
         {std::string("--timeout=1"), std::string("sh"), std::string("-c"), c.script})
      args.push_back(a);
    const auto run = Run(args);
    EXPECT_EQ(run.status, 1);
    if (!c.options.empty()) {
      // The signal asked for goes first; the executor's kill -9 may follow.
      const auto calls = sudo.Calls();
      EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const std::string &call) {
        return call.rfind("-n kill -15 ", 0) == 0;
      }));
    }
    const std::vector<int> started = Pids(ReadFile(pids));
    // Two numbers, the child's and the grandchild's, prove that the whole tree was running before
    // its end is checked.
    EXPECT_EQ(started.size(), 2u);
    for (int pid : started)
      EXPECT_TRUE(WaitUntil([&] { return ProcessGone(pid); })) << pid;
  }
}

// Ended itself, however a user or the process monitor ends it, the tool ends its command (the
// kill signal asked for, then SIGKILL) and returns 1.
TEST_F(RuncapRun, TheCommandEndsWithTheTool) {
  const std::string pids = temp.File("pids");
  const struct {
    const char *name;
    const char *option;
    const char *trap;
    std::function<void(ChildProcess &)> end;
  } cases[] = {
      {"SIGTERM", "--signal=9", "", [](ChildProcess &tool) { tool.Signal(SIGTERM); }},
      {"SIGTERM to a command that ignores it", "--signal=15", "trap '' TERM; ",
       [](ChildProcess &tool) { tool.Signal(SIGTERM); }},
      {"Ctrl-C", "--signal=15", "", [](ChildProcess &tool) { tool.Type("\x03"); }},
      {"hang-up", "--signal=15", "", [](ChildProcess &tool) { tool.HangUp(); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(pids.c_str());
    const KillAtEnd cleanup{pids};
    // With exec the sleep takes over the shell's process, so the recorded number stays right, and
    // an ignored TERM stays ignored. The limit of 600 seconds is far beyond the waits below, so it
    // cannot be what ends the command. The terminal is needed for the Ctrl-C and hang-up cases.
    ChildProcess tool({BuiltProgram("runcap2"), "--timeout=600", c.option, "sh", "-c",
                       std::string(c.trap) + "echo $$ >" + ShellQuote(pids) + "; exec sleep 4713"},
                      ChildProcess::OnTerminal{});
    const auto written = [&] {
      // The shell creates the file before echo writes to it, so an existing file may still be
      // empty; the number itself must be there.
      return ::access(pids.c_str(), F_OK) == 0 && Pids(ReadFile(pids)).size() == 1;
    };
    ASSERT_TRUE(WaitUntil(written));
    const int command = Pids(ReadFile(pids)).front();
    c.end(tool);
    EXPECT_TRUE(WaitUntil([&] { return ProcessGone(command); })) << command;
    // Status 1 also when the command was ended by the requested signal, because the stop decides
    // the result.
    EXPECT_EQ(tool.WaitExitCode(30000), 1);
  }
}

TEST_F(RuncapRun, StandardErrorIsKeptApart) {
  const auto run = Run({"--timeout=5", "sh", "-c", "echo to-out; echo to-err >&2"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "to-out\n");
  EXPECT_EQ(run.err, "to-err\n");
}

TEST_F(RuncapRun, CommandLineErrorsGoToStandardErrorWithStatusOne) {
  const std::string self = BuiltProgram("runcap2");
  const auto run = Run({"--timeout=1", "--bogus", "true"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // The tool prints a newline first, and the message for an unknown option carries its own newline
  // before the final one, hence two at the end.
  EXPECT_EQ(run.err, "\n" + self +
                         " caught unhandled exception std::invalid_argument: Unknown option "
                         "--bogus\n\n");
  const auto missing = Run({"--timeout=1", "no-such-program-here"});
  EXPECT_EQ(missing.status, 1);
  // Only the opening is checked, as the exception for a command that cannot be started comes from
  // the executor and not from the parser.
  EXPECT_NE(missing.err.find(self + " caught unhandled exception "), std::string::npos)
      << missing.err;
}

} // namespace
