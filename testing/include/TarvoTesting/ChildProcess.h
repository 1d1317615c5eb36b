#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace Brinewright::Testing {

// A program started for a test, with standard output and error going to a
// log file. The destructor kills it (TERM, then KILL) and reaps it.
class ChildProcess {
public:
  ChildProcess(const std::vector<std::string> &argv, const std::string &logFile,
               const std::string &workDir = "");
  // On a terminal of its own, as a user runs a tool: the program leads a new session whose
  // controlling terminal is a pseudo-terminal, its standard input, output and error. What it
  // writes there is not read (a few KiB fit).
  struct OnTerminal {};
  ChildProcess(const std::vector<std::string> &argv, OnTerminal);
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  pid_t Pid() const { return pid_; }
  bool Running();
  // Sends a signal; returns false when the process is already gone.
  bool Signal(int sig);
  // Waits for the process to end; returns its wait status, or -1 on time-out.
  int Wait(int timeoutMs);
  // Waits for the process to end; returns its exit code, or -1 on time-out or when a
  // signal ended it.
  int WaitExitCode(int timeoutMs);
  void Stop();
  // On a terminal: keys as a user types them (Ctrl-C is "\x03"), and the line's hang-up.
  void Type(const std::string &keys);
  void HangUp();

private:
  pid_t pid_ = -1;
  int terminal_ = -1; // the pseudo-terminal's master side
  bool reaped_ = false;
  int status_ = 0;
};

// Whether the process has ended: gone, or a zombie waiting for its parent.
bool ProcessGone(pid_t pid);
// The processes still running whose command line holds text (a path in the test's temporary
// directory): what a program started and left behind.
std::vector<pid_t> ProcessesRunningWith(const std::string &text);

// Path of a file in this build tree (the environment variable TARVO_BUILD_DIR overrides the
// tree), and of a program built in it: every executable lands in the tree's bin/.
std::string BuiltFile(const std::string &relativePath);
std::string BuiltProgram(const std::string &name);

} // namespace Brinewright::Testing
