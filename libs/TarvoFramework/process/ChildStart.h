#pragma once

#include <functional>
#include <string>

#include <sys/types.h>

namespace Brinewright {
namespace TarvoFramework {

// The starts of a process that no bound of ours covers, kept here beside the command runner
// (ProcessRunner) so that the program code has no fork or exec of its own: a supervisor's
// long-running child, a command whose end a program watches itself (the asynchronous
// executor, POpen2), a copy of the program left serving in the background, and a process that
// becomes another program. A command that a program waits for goes through ProcessRunner instead.

// What a supervised child needs, prepared before the fork: the child of a threaded process may
// only make async-signal-safe calls (no heap, no locks, no streams).
struct ChildPlan {
  const char *file;                // found on the search path
  char *const *argv;               // ends with a null pointer
  const char *startDir;            // null: stays in the present directory
  const std::string *chdirFailure; // the text before the error when the directory is refused
  const std::string *execFailure;  // the text before the error when the exec fails
  int closeFd;                     // closed in the child (the parent's read end); -1 for none
  int failureFd;                   // the failure text goes there, then the child exits 1
  // The descriptors that become the child's standard input, output and error; -1 keeps the
  // parent's. One descriptor may serve for several.
  int standardFds[3] = {-1, -1, -1};
  bool searchPath = true; // false: the file is a path, never looked up
  // Inherited across the exec (a supervisor's sign of its child's end), or closed by it (its
  // end of file then tells the parent that the exec succeeded).
  bool failureFdInherited = true;
  // The failure as the error number itself (an int) instead of the text.
  bool failureAsNumber = false;
};

// Forks the child: it leads a process group of its own (its pid is the group id), starts with
// a cleared signal mask and every signal at its default, inherits only the standard
// descriptors (replaced as the plan says) and failureFd, and changes to the start directory
// before it executes the file. Returns its pid, or -1 with errno set when the fork fails.
pid_t StartSupervisedChild(const ChildPlan &plan);

// The end of a child of one's own, as waitpid gives it (waitid with keep, which leaves the
// child unreaped): its pid once ended, 0 when it runs on and block is false, -1 with errno on
// an error. The status is the raw wait status. Only for a child whose end is already known
// (its SIGCHLD) or with block false: a blocking look has no bound.
pid_t LookAtChildEnd(pid_t pid, int &status, bool block, bool keep);

// Runs body in a copy of the program that goes on in the background, its standard streams on
// /dev/null so that a caller reading the program's output does not wait for it; the copy ends
// with body's result. Returns the copy's pid, or -1 when the fork fails; nobody waits for it.
pid_t RunInBackground(const std::function<int()> &body);

// Replaces the process by "sh -c" with the command line (the shell found on the search path);
// returns only when that fails.
void BecomeShellCommand(const std::string &commandLine);

} // namespace TarvoFramework
} // namespace Brinewright
