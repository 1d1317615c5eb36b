#pragma once

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/stop/StopWait.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <sys/types.h>

namespace Brinewright {
namespace TarvoFramework {

// The one way a program runs a command and waits for it (power and clock verbs, archivers,
// ping, copy and analyser commands): the command runs in a process group of its own, with a
// bound of its own, and the wait ends at the command's end, at its bound or at the stop,
// whichever comes first; it is woken by the child's end and by the stop, never by a timer.
//
// A command still running when its bound passes or when the stop begins is ended: SIGTERM to
// its group, then SIGKILL to the group shortly after (within what the stop has left). A command
// started once the stop has begun (a power-off verb on the way out) is not ended by the stop;
// it keeps its own bound, which the caller sizes from what the stop has left (BoundAtStop).
// While a command runs, its group is held by the stop (StopWait::HoldGroup): the last resort
// ends it, so that nothing a program started outlives it.
//
// Standard input is /dev/null: a process group of its own must never read the terminal
// (which would stop it). The child starts with no signal blocked and every signal at its
// default, whatever the program set for itself.
//
// Run and RunShell may be called from any thread, several at a time; they hold no lock
// while they wait.
class ProcessRunner {
public:
  enum class Ending {
    Exited,     // the command ended by itself with an exit status
    Signalled,  // a signal that was not ours ended it
    TimedOut,   // its bound passed and it was ended
    Stopped,    // the stop began while it ran and it was ended
    NotStarted, // it could not be started (a program that is not found, no resources)
  };

  struct Result {
    Ending ending = Ending::NotStarted;
    // The raw wait status, as std::system gives it; -1 when the command did not start.
    int waitStatus = -1;
    // What the command wrote, when captured (at most the output limit).
    std::string output;
    // Why the command did not start.
    std::string failure;

    bool Succeeded() const;
    // The exit status; -1 unless the command exited by itself.
    int ExitStatus() const;
    // For a line that tells the raw status: " (was ended by the stop)" and the like when the
    // runner ended the command or could not start it, else empty.
    std::string Note() const;
    // The outcome for a log line, after the command's name: "exited with status 3", "was
    // ended by the stop", "did not end within 30 s", "could not be started: ...".
    std::string Describe() const;

    std::chrono::milliseconds bound{0}; // for Describe
  };

  struct Options {
    // The longest the command may run.
    std::chrono::milliseconds bound{std::chrono::seconds(30)};
    // Collect standard output (and standard error, when merged; otherwise that stays the
    // program's own); without capture the command writes where the program writes.
    bool captureOutput = false;
    bool mergeStandardError = true;
    // The most bytes of output kept; the rest is read and dropped.
    std::size_t outputLimit = 64 * 1024;
  };

  // Waits through the process's stop (StopWait::Process() at each run).
  ProcessRunner() = default;
  // Waits through that stop, which must outlive the runner.
  explicit ProcessRunner(StopWait &stop) : stop(&stop) {}

  // Executes the argument vector directly, the program found on PATH.
  Result Run(const std::vector<std::string> &arguments, const Options &options) const;
  Result Run(const std::vector<std::string> &arguments, std::chrono::milliseconds bound) const;
  // Runs an operator's command line through "/bin/sh -c".
  Result RunShell(const std::string &commandLine, const Options &options) const;
  Result RunShell(const std::string &commandLine, std::chrono::milliseconds bound) const;

  // An operator's verb from the settings (a power or clock verb) through the shell, within
  // VerbBound. With a log, what the verb writes (its standard error too) reaches it only as
  // lines of the log's own, "Verb '<command line>' wrote: <line>" at LT_INFO; without one the
  // verb writes where the program writes.
  Result RunVerb(const std::string &commandLine, Logger *outputLog = nullptr) const;
  // A relay switches within verbBound; on the way out a verb gets at most verbBoundAtStop of
  // what the stop has left, so that the stop's later steps keep their time, and never less
  // than verbFloorAtStop, even past the deadline: a power-off that is due still runs.
  std::chrono::milliseconds VerbBound() const;
  static constexpr std::chrono::milliseconds verbBound{30000};
  static constexpr std::chrono::milliseconds verbBoundAtStop{2000};
  static constexpr std::chrono::milliseconds verbFloorAtStop{1000};

  // The bound for a command run on the way out: most, but no more than the stop has left
  // once it has begun.
  std::chrono::milliseconds BoundAtStop(std::chrono::milliseconds most) const;

  // How long an ended command's group has between SIGTERM and SIGKILL.
  static constexpr std::chrono::milliseconds killGrace{500};

private:
  StopWait &Stop() const { return stop ? *stop : StopWait::Process(); }

  StopWait *stop = nullptr; // null: the process's
};

// For a wait on a child of one's own: a descriptor that turns readable when the process ends
// (-1 on a kernel without process descriptors; the caller closes it), and whether the child
// has ended, without reaping it: its id, and so its group's, stays taken until it is reaped,
// so that a kill of the group never reaches another one.
int OpenProcessDescriptor(pid_t pid);
bool ChildHasEnded(pid_t pid);

} // namespace TarvoFramework
} // namespace Brinewright
