#include "TarvoFramework/process/AsynchronousProcessExecutor.h"

#include "TarvoFramework/process/ProcessTree.h"
#include "TarvoFramework/values/Exception.h"
#include "TarvoTesting/RecordingLogger.h"

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/Wait.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::ProcessGone;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDirTest;
using Brinewright::Testing::WaitUntil;

namespace {

// The sudo log does not exist until the first kill, so a poll that comes too early gets an empty
// text.
std::string ReadFileOrEmpty(const std::string &path) {
  return ::access(path.c_str(), F_OK) == 0 ? ReadFile(path) : std::string();
}

// Everything the executor reported, in order.
class Recorder {
public:
  // Chunk borders are kept as delivered, so that a test can check the size of single reports as
  // well as the joined text.
  struct Chunk {
    std::string bytes;
    bool fromStandardError;
  };

  // One lock covers both lists, so the order in events_ matches the order in chunks_.
  void Output(const ByteArray &bytes, bool fromStandardError) {
    std::lock_guard<std::mutex> guard(mutex_);
    chunks_.push_back({std::string(bytes.begin(), bytes.end()), fromStandardError});
    events_.push_back(fromStandardError ? "err" : "out");
  }
  void Exit(int status) {
    std::lock_guard<std::mutex> guard(mutex_);
    exits_.push_back(status);
    events_.push_back("exit");
  }

  // Needed between the cases of a table: an exit left from the last case would satisfy the next
  // WaitForExits(1) at once.
  void Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    chunks_.clear();
    exits_.clear();
    events_.clear();
  }

  // The getters return copies, so a test can walk the result while further reports come in.
  std::vector<Chunk> Chunks() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return chunks_;
  }
  std::vector<int> Exits() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return exits_;
  }
  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }
  // The bytes of the chunks from one stream, joined.
  std::string Text(bool fromStandardError) const {
    // Chunks() takes the lock itself. Holding mutex_ here as well would deadlock, since std::mutex
    // is not recursive.
    std::string text;
    for (const Chunk &chunk : Chunks())
      if (chunk.fromStandardError == fromStandardError)
        text += chunk.bytes;
    return text;
  }

private:
  mutable std::mutex mutex_;
  std::vector<Chunk> chunks_;
  std::vector<int> exits_;
  std::vector<std::string> events_;
};

// Runs the call on a thread of its own. A call that does not return in time leaves a thread
// that cannot be recovered, so the test process ends there with a failure.
void ExpectReturnsWithin(const std::function<void()> &call, const char *what) {
  // The flag is shared because the detached thread may still be running when this function has
  // given up; a local flag would be gone by then.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread([call, done] {
    call();
    *done = true;
  }).detach();
  if (!WaitUntil([&] { return done->load(); }, std::chrono::seconds(20))) {
    std::fprintf(stderr, "FAILED: %s did not return\n", what);
    // _Exit runs no destructors or exit handlers, which could wait for, or pull objects away from,
    // the thread that is stuck.
    std::_Exit(1);
  }
}

class ExecutorTest : public TempDirTest {
protected:
  void SetUp() override {
    // Kill runs "sudo kill ..."; a stand-in first on PATH records its arguments and runs them.
    sudoLog = tmp.File("sudo.log");
    // The script logs its arguments, drops a leading -n and becomes the remaining command: "-n
    // kill -15 42" is logged whole and then runs "kill -15 42". Mode 0755 is needed for it to be
    // found as a program.
    tmp.Write("sudo",
              "#!/bin/sh\necho \"$*\" >> '" + sudoLog +
                  "'\n[ \"$1\" = -n ] && shift\nexec \"$@\"\n",
              0755);
    const char *path = std::getenv("PATH");
    // getenv gives null when PATH is unset, and a null pointer must not reach std::string.
    pathVariable.emplace("PATH", tmp.Path() + ":" + (path ? path : ""));
  }
  void TearDown() override {
    executor.reset(); // may still kill through the stand-in
    pathVariable.reset();
  }

  // Replaces the fixture's executor, so a reference from an earlier Make dangles afterwards. Both
  // signals are subscribed before the caller can start anything, which means that even a command
  // ending at once is recorded. The trailing 1024 is the chunk limit that the long output test
  // checks.
  AsynchronousProcessExecutor &Make(bool mergeStdErr = false, int killSignal = 15,
                                    int destroySignal = 9) {
    executor.reset(new AsynchronousProcessExecutor(logger, killSignal, true, destroySignal, 500,
                                                   mergeStdErr, 1024));
    outputConnection = executor->SubscribeReportSignal(
        [this](AsynchronousProcessExecutor &, const ByteArray &bytes, bool fromStandardError) {
          recorder.Output(bytes, fromStandardError);
        });
    exitConnection = executor->SubscribeExitSignal(
        [this](AsynchronousProcessExecutor &, int status) { recorder.Exit(status); });
    return *executor;
  }

  // False means that the exits did not come within 20 seconds. The callers assert on it, since the
  // code after it reads the first exit, which must exist.
  bool WaitForExits(std::size_t count) {
    return WaitUntil([&] { return recorder.Exits().size() >= count; }, std::chrono::seconds(20));
  }

  // The executor's child: the only child of this test process that runs the program.
  int ChildRunning(const std::string &name) {
    // Polls because the name changes as the child starts: for "exec sleep 100" it is first a shell
    // and then sleep. Seeing the final name therefore also proves that the exec has happened. The
    // result is -1 if the name never shows up.
    int found = -1;
    WaitUntil([&] {
      ProcessTree tree(true, false);
      std::set<int> children;
      tree.GetChildrenOfPID(children, ::getpid(), false);
      for (int pid : children)
        if (tree.GetNode(pid)->procName == name)
          found = pid;
      return found != -1;
    });
    return found;
  }

  std::vector<std::string> SudoLines() const {
    std::vector<std::string> lines;
    std::istringstream text(ReadFileOrEmpty(sudoLog));
    for (std::string line; std::getline(text, line);)
      lines.push_back(line);
    return lines;
  }

  Brinewright::Testing::RecordingLogger logger;
  Recorder recorder;
  std::unique_ptr<AsynchronousProcessExecutor> executor;
  SignalConnection outputConnection;
  SignalConnection exitConnection;
  std::string sudoLog;
  std::optional<Brinewright::Testing::ScopedEnv> pathVariable;
};

// The 600 lines make 5290 bytes: 10 of 7 bytes, 90 of 8 and 500 of 9. With at most 1024 bytes a
// chunk, that takes six chunks or more.
TEST_F(ExecutorTest, LongOutputArrivesWholeInOrderBeforeTheExitSignal) {
  std::string expected;
  for (int i = 0; i < 600; ++i)
    expected += "line " + std::to_string(i) + "\n";
  Make().RunAsynch("i=0; while [ $i -lt 600 ]; do echo \"line $i\"; i=$((i+1)); done", false, true);
  ASSERT_TRUE(WaitForExits(1));

  EXPECT_EQ(expected, recorder.Text(false));
  const auto chunks = recorder.Chunks();
  EXPECT_GT(chunks.size(), 1u);
  for (const auto &chunk : chunks)
    EXPECT_LE(chunk.bytes.size(), 1024u);
  // Because the exit comes after the last output, tests may read the complete text as soon as
  // WaitForExits returns, with no further waiting.
  EXPECT_EQ("exit", recorder.Events().back());
  EXPECT_EQ(0, recorder.Exits().front());
}

// The status is passed on as waitpid gives it, with the exit code in the second byte: exit 3
// becomes 3 * 256 = 768. Readers need WIFEXITED and WEXITSTATUS to take it apart.
TEST_F(ExecutorTest, ExitStatusIsTheRawWaitStatus) {
  AsynchronousProcessExecutor &executor = Make();
  // Before the first command has ended, the result code is -1, not an error.
  EXPECT_EQ(-1, executor.GetResultCode());
  executor.RunAsynch("  exit 3  ", false, true);
  ASSERT_TRUE(WaitForExits(1));
  EXPECT_EQ(768, recorder.Exits().front());
  EXPECT_EQ(768, executor.GetResultCode());
  EXPECT_TRUE(executor.ProcessExited());
  EXPECT_FALSE(executor.ProcessExecuting());
  EXPECT_TRUE(
      logger.Contains(Logger::LT_NOTICE, "resultCode 768 exited=1 exitStatus=3 signaled=0"));
}

// Standard input is always /dev/null; standard output and error are the pipes when captured,
// else /dev/null, so that the command's own first open never lands on 0, 1 or 2.
TEST_F(ExecutorTest, CaptureAndMergeDecideWhereOutputGoes) {
  // The two flags, the text expected from each stream, and the start of the link targets of
  // descriptors 0, 1 and 2.
  struct Case {
    bool capture;
    bool merge;
    std::string standardOutput;
    std::string standardError;
    std::string descriptorPrefixes;
  };
  // With merging, descriptor 2 is still a pipe, so the links alone cannot show the merge. The
  // captured text does: both words come as standard output and standard error stays empty.
  const Case cases[] = {
      {false, false, "", "", "/dev/null /dev/null /dev/null"},
      {true, false, "to-out\n", "to-err\n", "/dev/null pipe: pipe:"},
      {true, true, "to-out\nto-err\n", "", "/dev/null pipe: pipe:"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.capture) + std::to_string(c.merge));
    recorder.Clear();
    // The links go to a file, because the case without capture has no output to read them from.
    const std::string links = tmp.File("links");
    // Command substitution runs in a child, so /proc/$$ still shows the shell's descriptors.
    Make(c.merge).RunAsynch("a=$(readlink /proc/$$/fd/0); b=$(readlink /proc/$$/fd/1); "
                            "c=$(readlink /proc/$$/fd/2); echo $a $b $c > " +
                                links + "; echo to-out; echo to-err >&2",
                            false, c.capture);
    ASSERT_TRUE(WaitForExits(1));
    EXPECT_EQ(c.standardOutput, recorder.Text(false));
    EXPECT_EQ(c.standardError, recorder.Text(true));
    std::istringstream targets(ReadFileOrEmpty(links));
    std::string prefixes;
    // Pipe links carry a changing number, so the text is cut at the bracket: "pipe:[4711]" gives
    // "pipe:". In "/dev/null" there is no bracket, find returns npos and substr keeps the whole
    // word.
    for (std::string target; targets >> target;)
      prefixes += (prefixes.empty() ? "" : " ") + target.substr(0, target.find('['));
    EXPECT_EQ(c.descriptorPrefixes, prefixes);
  }
}

// The refusal is thrown by RunAsynch itself, for a string of blanks as for an empty argument list.
TEST_F(ExecutorTest, BlankCommandsAreRefusedAndLeaveTheExecutorIdle) {
  AsynchronousProcessExecutor &executor = Make();
  try {
    executor.RunAsynch(" \t ", false, true);
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ("AsynchronousProcessExecutor cannot run empty command line", e.what());
  }
  EXPECT_THROW(executor.RunAsynch(std::vector<std::string>(), true, true), std::invalid_argument);
  EXPECT_FALSE(executor.ProcessExecuting());
}

// An exec failure happens in the child after the fork, yet it must surface as an exception from
// RunAsynch in the caller, with error 2 (ENOENT) in its text.
TEST_F(ExecutorTest, MissingProgramFailsTheStartAndLeavesTheExecutorIdle) {
  AsynchronousProcessExecutor &executor = Make();
  try {
    executor.RunAsynch(std::vector<std::string>{"/nonexistent/tarvo-program", "-x"}, false, true);
    FAIL() << "no exception";
  } catch (const AsynchronousProcessExecutor::ExecFailed &e) {
    EXPECT_EQ("AsynchronousProcessExecutor exec of command line ' \"/nonexistent/tarvo-program\""
              "  \"-x\"' failed with error#2 '" +
                  GetErrorDescription(2) + "'",
              e.what());
  }
  EXPECT_FALSE(executor.ProcessExecuting());
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "background thread caught"));
  // waitpid(-1) returns a pid only if some ended child is still unreaped. It gives -1 when there
  // are no children and 0 when they are all running, so anything up to 0 passes.
  EXPECT_LE(::waitpid(-1, nullptr, WNOHANG), 0) << "the failed child was left a zombie";

  EXPECT_THROW(executor.RunAsynch(std::vector<std::string>{"tarvo-no-such-program"}, true, true),
               AsynchronousProcessExecutor::ExecFailed);
  // The same executor must work after two failed starts. Had one of them reported a nonzero exit,
  // that would now be at the front instead of 0.
  executor.RunAsynch(std::vector<std::string>{"true"}, true, true);
  ASSERT_TRUE(WaitForExits(1));
  EXPECT_EQ(0, recorder.Exits().front());
}

TEST_F(ExecutorTest, RunningAndIdleStatesRefuseWhatTheyCannotDo) {
  AsynchronousProcessExecutor &executor = Make();
  try {
    executor.Kill();
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(
        "AsynchronousProcessExecutor cannot kill running process since no process is running",
        e.what());
  }
  // exec makes sleep take the shell's place, so the signal hits the executor's direct child and
  // shows in its wait status.
  executor.RunAsynch("exec sleep 100", false, true);
  EXPECT_TRUE(executor.ProcessExecuting());
  EXPECT_THROW(executor.RunAsynch("true", false, true), std::runtime_error);
  try {
    executor.GetResultCode();
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ("AsynchronousProcessExecutor cannot get process result code: process is running",
                 e.what());
  }

  executor.Kill(9);
  ASSERT_TRUE(WaitForExits(1));
  const int status = recorder.Exits().front();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == 9);
  EXPECT_TRUE(logger.Contains(Logger::LT_NOTICE, "exited=0 exitStatus=1 signaled=1"));
  // Once the exit is reported the executor is idle again, and Kill refuses as it did before the
  // first command.
  EXPECT_THROW(executor.Kill(), std::runtime_error);
}

// The stand-in sudo sees the descendants deepest first and the child last, and the whole tree
// ends.
TEST_F(ExecutorTest, KillSignalsTheWholeTreeDeepestFirst) {
  // Both commands put two processes below the child: the first two siblings, the second a shell
  // with a sleep under it. The trailing ":" gives each shell something left to do, so it stays as
  // a parent instead of replacing itself with its last command.
  const std::string commands[] = {"sleep 100 | sleep 100", "sh -c 'sleep 100; :'; :"};
  for (const std::string &command : commands) {
    SCOPED_TRACE(command);
    recorder.Clear();
    ::unlink(sudoLog.c_str());
    AsynchronousProcessExecutor &executor = Make();
    executor.RunAsynch(command, false, true);
    const int child = ChildRunning("sh");
    // Killing before both descendants exist would give a shorter pid list, so the test first waits
    // until the tree is complete.
    ASSERT_NE(-1, child);
    std::list<int> below;
    ASSERT_TRUE(WaitUntil([&] {
      ProcessTree(true, false).GetPidListBelow(child, below, true);
      return below.size() == 2;
    }));

    executor.Kill();
    // For a child 100 with a shell 101 and its sleep 102 below it, the expected line is "-n kill
    // -15 102 101 100".
    std::string expected = "-n kill -15";
    for (int pid : below)
      expected += " " + std::to_string(pid);
    expected += " " + std::to_string(child);
    // Read without polling: Kill waits for its kill command, so the line is in the log when it
    // returns. The log must hold this one line, which is why it is deleted at the start of each
    // case.
    EXPECT_EQ(std::vector<std::string>{expected}, SudoLines());
    EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "Issuing kill command 'sudo " + expected + "'"));

    // A shell whose child died first may still end normally; what counts is that all end.
    ASSERT_TRUE(WaitForExits(1));
    below.push_back(child);
    for (int pid : below)
      EXPECT_TRUE(WaitUntil([&] { return ProcessGone(pid); })) << pid;
  }
}

// The kill command has a bound: a sudo that hangs is ended at the program's stop, and Kill
// returns instead of holding the executor and the stop.
TEST_F(ExecutorTest, AHangingKillCommandEndsAtTheStop) {
  // A stop that stands for the whole process while the keeper lives.
  StopWait stop;
  const StopWait::Keeper process = StopWait::MakeProcessStop(stop);
  tmp.Write("sudo", "#!/bin/sh\necho \"$*\" >> '" + sudoLog + "'\nexec sleep 60\n", 0755);
  AsynchronousProcessExecutor &executor = Make();
  executor.RunAsynch("exec sleep 100", false, true);
  ASSERT_NE(-1, ChildRunning("sleep"));
  // Kill blocks on the hanging command, so it runs on another thread while this one begins the
  // stop.
  auto killed = std::async(std::launch::async, [&] { executor.Kill(); });
  const bool asked = WaitUntil([&] { return SudoLines().size() == 1; });
  const auto begun = std::chrono::steady_clock::now();
  // Begun before the assertion on asked. The destructor of a future from std::async waits for its
  // call, so leaving the test earlier would sit there until Kill came back by itself.
  stop.Begin(begun + std::chrono::seconds(8));
  ASSERT_TRUE(asked);
  ASSERT_EQ(killed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // The stop's deadline is 8 seconds away, so returning in under 5 shows that the kill command is
  // ended by the stop's beginning, not by its deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
  // Rethrows here whatever Kill may have thrown on the other thread.
  killed.get();
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "Kill command returned "));
  // The group's own signal ended the command all the same.
  ASSERT_TRUE(WaitForExits(1));
}

// Kill is called from inside the report, on the thread that delivers output. It must not wait
// there for something that this same thread has yet to do.
TEST_F(ExecutorTest, OutputSlotMayKillTheCommand) {
  AsynchronousProcessExecutor &executor = Make();
  std::atomic<bool> killed{false};
  SignalConnection killer = executor.SubscribeReportSignal(
      [&](AsynchronousProcessExecutor &self, const ByteArray &, bool) {
        // The loop may write again before it dies. The exchange lets the first chunk alone call
        // Kill.
        if (!killed.exchange(true))
          self.Kill();
      });
  executor.RunAsynch("while :; do echo tick; sleep 1; done", false, true);
  ASSERT_TRUE(WaitForExits(1));
  EXPECT_TRUE(killed);
  EXPECT_TRUE(WIFSIGNALED(recorder.Exits().front()));
}

// A command that closes every inherited descriptor ends the output loop while it still runs;
// the wait for it must leave the executor usable.
TEST_F(ExecutorTest, CommandClosingItsDescriptorsEarlyDoesNotBlockTheExecutor) {
  // The shell creates this file after closing its descriptors, so its presence tells that the
  // pipes have lost their writer.
  const std::string marker = tmp.File("closed");
  // The loop takes the number from each path, "/proc/42/fd/7" giving 7, and closes those above 2;
  // 1 and 2 already point to /dev/null. It names bash because some shells accept just one digit
  // before a redirection.
  const std::vector<std::string> command = {
      "/bin/bash", "-c",
      "exec >/dev/null 2>&1; for fd in /proc/$$/fd/*; do n=${fd##*/}; "
      "[ \"$n\" -gt 2 ] && eval \"exec $n>&-\"; done; touch " +
          marker + "; exec sleep 100"};
  AsynchronousProcessExecutor &executor = Make();
  executor.RunAsynch(command, false, true);
  ASSERT_TRUE(WaitUntil([&] { return ::access(marker.c_str(), F_OK) == 0; }));

  // The end of output is not the end of the process, so the answer must still be true. A deadlock
  // here would hang the whole test program, hence the bounded call.
  ExpectReturnsWithin([&] { EXPECT_TRUE(executor.ProcessExecuting()); }, "ProcessExecuting");
  ExpectReturnsWithin([&] { executor.Kill(); }, "Kill");
  ASSERT_TRUE(WaitForExits(1));
  const int status = recorder.Exits().front();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == 15);
}

// A process the command leaves running in the background keeps its output pipes open; the
// command's end is still reported, with its output, as soon as the command itself ends.
TEST_F(ExecutorTest, BackgroundProcessDoesNotHoldUpTheEndOfTheCommand) {
  AsynchronousProcessExecutor &executor = Make();
  executor.RunAsynch("sleep 4323 & echo started $!; exit 3", false, true);
  // Waits for the newline, as the pid could arrive in two parts and be read too short.
  ASSERT_TRUE(WaitUntil([&] { return recorder.Text(false).find('\n') != std::string::npos; }));
  const std::string output = recorder.Text(false);
  ASSERT_EQ(0u, output.rfind("started ", 0)) << output;
  // Kills the leftover sleep however the test ends, also when an assertion leaves it early.
  const struct Background {
    int pid;
    ~Background() { ::kill(pid, SIGKILL); }
  } background{std::stoi(output.substr(8))};
  ASSERT_TRUE(WaitForExits(1));
  EXPECT_EQ((std::vector<int>{3 << 8}), recorder.Exits());
  // The sleep is still alive and holds the write end it inherited, so the exit cannot have come
  // from the pipe reaching its end.
  EXPECT_FALSE(ProcessGone(background.pid));
  EXPECT_FALSE(executor.ProcessExecuting());
}

// The destructor's kill is a command's end like any other: reaped and reported, SIGKILL
// following a destroy signal the command ignores.
TEST_F(ExecutorTest, DestructorEndsARunningCommand) {
  // The signal given for destruction and the one expected to end the command differ in one case:
  // an ignored signal stays ignored across exec, so that sleep survives SIGTERM and needs SIGKILL.
  const struct {
    const char *name;
    int destroySignal;
    std::vector<std::string> command;
    int endedBy;
  } cases[] = {
      {"sleep", 9, {"/bin/sh", "-c", "exec sleep 100"}, SIGKILL},
      {"descriptors closed",
       9,
       {"/bin/bash", "-c",
        "for fd in /proc/$$/fd/*; do n=${fd##*/}; [ \"$n\" -gt 2 ] && eval \"exec $n>&-\"; "
        "done; exec sleep 100"},
       SIGKILL},
      {"ignoring the destroy signal",
       15,
       {"/bin/sh", "-c", "trap '' TERM; exec sleep 100"},
       SIGKILL},
      {"obeying the destroy signal", 15, {"/bin/sh", "-c", "exec sleep 100"}, SIGTERM},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    recorder.Clear();
    Make(false, 15, c.destroySignal).RunAsynch(c.command, false, true);
    // The shell execs sleep as its last step, so finding sleep means that the trap is set or the
    // descriptors are closed.
    const int child = ChildRunning("sleep");
    ASSERT_NE(-1, child);
    ExpectReturnsWithin([&] { executor.reset(); }, "the destructor");
    // Checked without waiting: when the destructor returns, the child must be reaped and its exit
    // already reported, exactly once.
    EXPECT_TRUE(ProcessGone(child));
    ASSERT_EQ(recorder.Exits().size(), 1u);
    const int status = recorder.Exits().front();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.endedBy) << status;
  }
}

// A command the executor ends is ended: SIGKILL follows the kill signal after the kill grace,
// whether Kill or the stop sent it, and its end is reported with what it wrote.
TEST_F(ExecutorTest, ACommandThatOutlastsItsKillSignalGetsSigkill) {
  // In the last case the shell waits on a background sleep, because a trap does not run until a
  // foreground command has ended. Its handler needs 0.2 seconds and then exits with 3, which shows
  // that SIGKILL leaves time to clean up.
  const struct {
    const char *name;
    bool byStop;
    const char *command;
    std::function<bool(int)> status;
    // Also the sign of readiness: where it is not empty, its first word is echoed after the trap
    // is set, so once output arrives a signal will meet the trap.
    std::string output;
  } cases[] = {
      {"Kill, obeyed", false, "exec sleep 4711",
       [](int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM; }, ""},
      {"Kill, ignored", false, "trap '' TERM; echo ignoring; exec sleep 4712",
       [](int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }, "ignoring\n"},
      {"stop, obeyed", true, "exec sleep 4713",
       [](int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM; }, ""},
      {"stop, ignored", true, "trap '' TERM; echo ignoring; exec sleep 4714",
       [](int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }, "ignoring\n"},
      {"stop, cleaned up", true,
       "trap 'sleep 0.2; echo cleaned; exit 3' TERM; echo started; sleep 4715 & wait",
       [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 3; },
       "started\ncleaned\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    recorder.Clear();
    // A stop of its own for each case, so one begun here does not reach the next command.
    StopWait stop;
    const StopWait::Keeper process = StopWait::MakeProcessStop(stop);
    AsynchronousProcessExecutor &executor = Make();
    executor.RunAsynch(c.command, false, true);
    // Running, its trap set.
    if (c.output.empty())
      ASSERT_NE(-1, ChildRunning("sleep"));
    else
      ASSERT_TRUE(WaitUntil([&] { return !recorder.Text(false).empty(); }));
    if (c.byStop)
      stop.Begin(StopWait::Clock::now() + std::chrono::seconds(8));
    else
      executor.Kill();
    ASSERT_TRUE(WaitForExits(1));
    EXPECT_TRUE(c.status(recorder.Exits().front())) << recorder.Exits().front();
    EXPECT_EQ(recorder.Text(false), c.output);
    EXPECT_EQ(executor.EndedByStop(), c.byStop);
    EXPECT_FALSE(executor.ProcessExecuting());
    // The local reference hides the fixture's pointer, hence this->. The executor goes before the
    // stop of this round does.
    this->executor.reset();
  }
}

// The executor must already be idle when it reports the exit, since RunAsynch throws while a
// command is running.
TEST_F(ExecutorTest, ExitSlotMayStartTheNextCommand) {
  AsynchronousProcessExecutor &executor = Make();
  std::atomic<int> started{0};
  // Without the counter the second exit would start a third command, and so on without end.
  SignalConnection next = executor.SubscribeExitSignal([&](AsynchronousProcessExecutor &self, int) {
    if (started++ == 0)
      self.RunAsynch("echo second; exit 5", false, true);
  });
  executor.RunAsynch("echo first", false, true);
  ASSERT_TRUE(WaitForExits(2));
  // Exit code 5 is 5 * 256 = 1280 in the raw status.
  EXPECT_EQ((std::vector<int>{0, 5 << 8}), recorder.Exits());
  EXPECT_EQ("first\nsecond\n", recorder.Text(false));
}

TEST(ExecutorBasicsTest, SummariesLoggerAndChecks) {
  EXPECT_EQ("ls -l", AsynchronousProcessExecutor::GetCommandLineSummary(std::string("ls -l")));
  // Each argument is quoted with a space in front, so the text starts with one space and has two
  // between arguments.
  EXPECT_EQ(" \"ls\"  \"-l\"", AsynchronousProcessExecutor::GetCommandLineSummary(
                                   std::vector<std::string>{"ls", "-l"}));

  // A null logger is accepted; asking for it is what throws, so callers check HaveLogger first.
  AsynchronousProcessExecutor silent(boost::shared_ptr<Logger>(), 15, true, 9, 500, false, 1024);
  EXPECT_FALSE(silent.HaveLogger());
  try {
    silent.GetLogger();
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ("AsynchronousProcessExecutor does not have a logger configured", e.what());
  }
  EXPECT_THROW(AsynchronousProcessExecutor(boost::shared_ptr<Logger>(), 15, true, 9, 500, false, 0),
               std::invalid_argument);

  // Signal 0 sends nothing and just checks that the pid can be signalled. INT_MAX is above any pid
  // Linux gives out, so kill fails with error 3 (ESRCH). The last argument chooses between an
  // exception and a plain false.
  EXPECT_TRUE(AsynchronousProcessExecutor::CheckedKill(::getpid(), 0, true));
  EXPECT_FALSE(AsynchronousProcessExecutor::CheckedKill(INT_MAX, 0, false));
  try {
    AsynchronousProcessExecutor::CheckedKill(INT_MAX, 0, true);
    FAIL() << "no exception";
  } catch (const AsynchronousProcessExecutor::SystemError &e) {
    EXPECT_EQ("AsynchronousProcessExecutor kill pid=2147483647 signal=0 failed with error#3: '" +
                  GetErrorDescription(3) + "'",
              e.what());
  }
}

} // namespace
