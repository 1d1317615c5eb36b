#pragma once

#include "TarvoFramework/process/Pipes.h"

#include <boost/shared_ptr.hpp>
#include <string>

namespace Brinewright {
namespace PelmMonitor {

// The record of one child of the process monitor: launches a command, keeps the child's
// process id, times and raw wait status, and owns the child's status pipe. The child
// inherits the pipe's write end and writes a failure text to it when it cannot change to
// its start directory or execute its command.
//
// An unlaunched record ("dummy") also serves as a plain descriptor to wait on: its own
// status pipe (a self-pipe), or with the descriptor constructor any descriptor.
//
// No locks: launching and reaping happen on one thread (the process manager's); others
// read the fields in the reports that thread hands out.
class ProcInfo {
public:
  // A new pipe pair: read end close-on-exec and non-blocking, write end close-on-exec.
  ProcInfo();
  // A record that only stands for the descriptor, which it neither owns nor closes.
  explicit ProcInfo(int fd);
  virtual ~ProcInfo();
  ProcInfo(const ProcInfo &) = delete;
  ProcInfo &operator=(const ProcInfo &) = delete;

  static boost::shared_ptr<ProcInfo> Create();

  // Forks and executes the command, through "sh -c" with useShell, else as the tokens of
  // the command line found on the search path; with a start directory (null for none) the
  // child changes to it first. The child leads a process group of its own (its pid is the
  // group id), starts with a cleared signal mask and default signal handlers, and inherits
  // only the standard descriptors and the status pipe.
  // std::invalid_argument for a command without tokens or a start directory that is not
  // a directory; std::runtime_error when fork() fails. A record is launched at most once.
  void Launch(const std::string &commandText, const std::string *startDir, bool useShell);
  void Launch(const std::string &commandText, const std::string &startDir, bool useShell);
  void Launch(const std::string &commandText, bool useShell);

  // waitpid() for the child, storing the raw status in exitStatus.
  int WaitComplete(bool block, bool noWait);
  // Reaps the child (blocking until it has ended) and collects its failure text.
  void CheckOnComplete();
  // Reaps the child when it has ended, without blocking; true when it was reaped. A child
  // that someone else reaped counts as ended with exitStatus -1.
  bool PollComplete();

  std::string Describe(bool withPid) const;
  // The descriptor to wait on, or -1.
  int GetReadPipe() const;

  boost::shared_ptr<TarvoFramework::Pipes> pipes; // the status pipe
  bool fdOnly = false;
  int fd = -1;
  int pid = -1;
  std::string command;
  bool dummy = true;
  bool running = false;
  bool hasOutput = false;
  std::string output; // what the child wrote to its status pipe
  int exitStatus = -1;
  double startTime = -1.0; // system up-time in seconds; negative: not yet
  double endTime = -1.0;

private:
  // After the child has been reaped: stamps the end, collects the failure text and closes
  // the pipe, so that the record takes no more part in waits.
  void Finish();
};

using ProcInfoPtr = boost::shared_ptr<ProcInfo>;

} // namespace PelmMonitor
} // namespace Brinewright
