#include "TarvoFramework/process/ProcessRunner.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::WaitUntil;
using namespace std::chrono_literals;
using Ending = ProcessRunner::Ending;

namespace {

// Whether the process runs (a zombie has ended).
bool Alive(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(file, stat))
    return false;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

int PidIn(const std::string &path) {
  std::string text;
  WaitUntil(
      [&] {
        text = std::filesystem::exists(path) ? ReadFile(path) : "";
        return !text.empty() && text.back() == '\n';
      },
      30s);
  return text.empty() ? -1 : std::stoi(text);
}

struct EndCase {
  const char *name;
  const char *line; // through the shell
  bool capture;
  Ending ending;
  int exitStatus;
  const char *output;   // when captured
  const char *describe; // a text Describe() holds
};

void PrintTo(const EndCase &c, std::ostream *out) {
  *out << c.name;
}

class ProcessRunnerEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProcessRunnerEndTest, TellsHowTheCommandEnded) {
  const EndCase &c = GetParam();
  StopWait stop;
  ProcessRunner::Options options;
  options.bound = 30s;
  options.captureOutput = c.capture;
  const ProcessRunner::Result result = ProcessRunner(stop).RunShell(c.line, options);
  EXPECT_EQ(result.ending, c.ending) << result.Describe();
  EXPECT_EQ(result.ExitStatus(), c.exitStatus);
  EXPECT_EQ(result.Succeeded(), c.exitStatus == 0);
  if (c.capture) {
    EXPECT_EQ(result.output, c.output);
  }
  EXPECT_NE(result.Describe().find(c.describe), std::string::npos) << result.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessRunnerEndTest,
    ::testing::Values(
        EndCase{"Success", "true", false, Ending::Exited, 0, "", "exited with status 0"},
        EndCase{"ExitStatus", "exit 3", false, Ending::Exited, 3, "", "exited with status 3"},
        EndCase{"OutputBothStreams", "echo out; echo err >&2", true, Ending::Exited, 0,
                "out\nerr\n", "status 0"},
        EndCase{"ShellWithoutTheProgram", "no-such-program-here", false, Ending::Exited, 127, "",
                "status 127"},
        EndCase{"KilledByItsOwnSignal", "kill -9 $$", false, Ending::Signalled, -1, "",
                "killed by signal 9"},
        // Standard input is never the program's own.
        EndCase{"InputIsEmpty", "cat", true, Ending::Exited, 0, "", "status 0"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ProcessRunnerTest, AProgramThatIsNotFoundIsNotStarted) {
  StopWait stop;
  const ProcessRunner::Result result = ProcessRunner(stop).Run({"no-such-program-here"}, 30s);
  EXPECT_EQ(result.ending, Ending::NotStarted);
  EXPECT_EQ(result.waitStatus, -1);
  EXPECT_NE(result.Describe().find("could not be started: no-such-program-here: No such file"),
            std::string::npos)
      << result.Describe();
}

TEST(ProcessRunnerTest, AnArgumentReachesTheProgramAsOneArgument) {
  StopWait stop;
  ProcessRunner::Options options;
  options.captureOutput = true;
  const ProcessRunner::Result result =
      ProcessRunner(stop).Run({"printf", "[%s]", "a b; echo no", "$HOME"}, options);
  EXPECT_EQ(result.output, "[a b; echo no][$HOME]");
}

// The bound passes: the command's whole group is ended, even a member that ignores SIGTERM.
TEST(ProcessRunnerTest, ACommandPastItsBoundIsEndedWithItsGroup) {
  Brinewright::Testing::TempDir tmp;
  StopWait stop;
  ProcessRunner::Options options;
  options.bound = 2s;
  const std::string pidFile = tmp.File("grandchild");
  const ProcessRunner::Result result = ProcessRunner(stop).RunShell(
      "trap '' TERM; sleep 120 & echo $! > '" + pidFile + "'; wait", options);
  EXPECT_EQ(result.ending, Ending::TimedOut);
  EXPECT_NE(result.Describe().find("did not end within 2 s"), std::string::npos)
      << result.Describe();
  const int grandchild = PidIn(pidFile);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(WaitUntil([&] { return !Alive(grandchild); }, 30s));
}

// The stop ends a command that runs, its grandchild included, and the run tells so; the
// grandchild's late write never comes.
TEST(ProcessRunnerTest, TheStopEndsTheCommandAndItsGrandchild) {
  Brinewright::Testing::TempDir tmp;
  StopWait stop;
  const std::string pidFile = tmp.File("grandchild");
  const std::string late = tmp.File("late.txt");
  auto run = std::async(std::launch::async, [&] {
    return ProcessRunner(stop).RunShell("sh -c 'sleep 120; echo late > \"" + late +
                                            "\"' & echo $! > '" + pidFile + "'; wait",
                                        600s);
  });
  const int grandchild = PidIn(pidFile);
  ASSERT_GT(grandchild, 0);
  const auto begun = StopWait::Clock::now();
  stop.Begin(begun + 10s);
  ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
  const ProcessRunner::Result result = run.get();
  EXPECT_EQ(result.ending, Ending::Stopped);
  EXPECT_EQ(result.Describe(), "was ended by the stop");
  EXPECT_TRUE(WaitUntil([&] { return !Alive(grandchild); }, 30s));
  EXPECT_FALSE(std::filesystem::exists(late));
}

// A command started on the way out (a power-off verb) runs to its end.
TEST(ProcessRunnerTest, ACommandStartedInTheStopRunsToItsEnd) {
  StopWait stop;
  stop.Begin(StopWait::Clock::now() + 60s);
  ProcessRunner runner(stop);
  const ProcessRunner::Result result = runner.RunShell("exit 4", runner.BoundAtStop(2s));
  EXPECT_EQ(result.ending, Ending::Exited);
  EXPECT_EQ(result.ExitStatus(), 4);
  EXPECT_LE(runner.BoundAtStop(120s), 60s);
  EXPECT_EQ(ProcessRunner(StopWait::Process()).BoundAtStop(120s), 120s);
}

// A verb due at the stop runs with a bound of its own even when the deadline has passed.
TEST(ProcessRunnerTest, AVerbPastTheStopsDeadlineStillRuns) {
  StopWait stop;
  stop.Begin(StopWait::Clock::now());
  const ProcessRunner runner(stop);
  EXPECT_EQ(runner.VerbBound(), ProcessRunner::verbFloorAtStop);
  const ProcessRunner::Result result = runner.RunVerb("sleep 0.1; exit 0");
  EXPECT_EQ(result.ending, Ending::Exited) << result.Describe();
}

// The last resort ends every group still running: SIGTERM, then SIGKILL for one that ignores it.
TEST(ProcessRunnerTest, TheLastResortEndsEveryGroupStillRunning) {
  struct Case {
    const char *name;
    const char *ignore;
    int signal;
  };
  for (const Case &c :
       {Case{"obeys SIGTERM", "", SIGTERM}, Case{"ignores SIGTERM", "trap '' TERM; ", SIGKILL}}) {
    SCOPED_TRACE(c.name);
    Brinewright::Testing::TempDir tmp;
    StopWait stop;
    const std::string pidFile = tmp.File("child");
    auto run = std::async(std::launch::async, [&] {
      return ProcessRunner(stop).RunShell(
          std::string(c.ignore) + "echo $$ > '" + pidFile + "'; exec sleep 120", 600s);
    });
    ASSERT_GT(PidIn(pidFile), 0);
    // The group is held from just after its start, which the shell's write may come before.
    // A bound a loaded machine meets: the runner must still reap the command within it.
    std::size_t left = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
          left = stop.EndGroups(StopWait::Until(2s));
          return run.wait_for(0s) == std::future_status::ready;
        },
        30s, 20ms));
    EXPECT_EQ(left, 0u);
    const ProcessRunner::Result result = run.get();
    EXPECT_EQ(result.ending, Ending::Signalled);
    EXPECT_TRUE(WIFSIGNALED(result.waitStatus) && WTERMSIG(result.waitStatus) == c.signal);
  }
}

// Only the runner's end of the output pipe waits for nobody: a command may write any amount,
// and what passes the limit is read and dropped.
TEST(ProcessRunnerTest, ACommandWritingAMegabyteEndsWithItsFirstBytesCaptured) {
  StopWait stop;
  ProcessRunner::Options options;
  options.captureOutput = true;
  const ProcessRunner::Result result =
      ProcessRunner(stop).RunShell("head -c 1048576 /dev/zero | tr '\\0' x", options);
  EXPECT_EQ(result.ending, Ending::Exited);
  EXPECT_EQ(result.ExitStatus(), 0) << result.output.substr(0, 200);
  EXPECT_EQ(result.output, std::string(options.outputLimit, 'x'));
}

TEST(ProcessRunnerTest, OutputPastItsLimitIsDropped) {
  StopWait stop;
  ProcessRunner::Options options;
  options.captureOutput = true;
  options.outputLimit = 10;
  const ProcessRunner::Result result =
      ProcessRunner(stop).RunShell("head -c 100000 /dev/zero", options);
  EXPECT_EQ(result.ending, Ending::Exited);
  EXPECT_EQ(result.output.size(), 10u);
}

TEST(ProcessRunnerTest, AVerbsOutputReachesTheLogOnlyAsItsOwnLines) {
  StopWait stop;
  Brinewright::Testing::RecordingLogger log;
  const ProcessRunner::Result result =
      ProcessRunner(stop).RunVerb("echo 'Power ON'; echo 'no relay' >&2; exit 3", &log);
  EXPECT_EQ(result.ExitStatus(), 3);
  EXPECT_EQ(log.Matching(Logger::LT_INFO, "wrote: ").size(), 2u);
  EXPECT_TRUE(log.Contains(Logger::LT_INFO,
                           "Verb 'echo 'Power ON'; echo 'no relay' >&2; exit 3' wrote: Power ON"));
  EXPECT_TRUE(log.Contains(Logger::LT_INFO, "' wrote: no relay"));
}

} // namespace
