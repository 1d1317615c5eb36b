/*
 * Launches a command as a child process, reaps it and gathers what it wrote to its status pipe.
 * Launch checks the record and its arguments, prepares all the child will need and forks; a
 * success moves the record from dummy to running. PollComplete and CheckOnComplete both end in
 * Finish, which clears running, stamps the end time, empties the pipe and closes it. From then on
 * GetReadPipe gives -1, and the fields hold the result for whoever receives the record.
 */
#include "ProcInfo.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/concurrency/SystemClocks.h"
#include "TarvoFramework/process/ChildStart.h"
#include "TarvoFramework/values/Exception.h"

#include <cerrno>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Brinewright {
namespace PelmMonitor {

ProcInfo::ProcInfo() : pipes(new TarvoFramework::Pipes(true, true)) {
  TarvoFramework::Pipes::MakeNonBlocking(pipes->ReadPipe(), true);
}

// No pipe pair is made here, so pipes stays null and the other methods test it or fdOnly before
// using it.
ProcInfo::ProcInfo(int fd) : fdOnly(true), fd(fd) {}

ProcInfo::~ProcInfo() = default;

boost::shared_ptr<ProcInfo> ProcInfo::Create() {
  return boost::shared_ptr<ProcInfo>(new ProcInfo());
}

void ProcInfo::Launch(const std::string &commandText, const std::string &startDir, bool useShell) {
  Launch(commandText, &startDir, useShell);
}

void ProcInfo::Launch(const std::string &commandText, bool useShell) {
  Launch(commandText, nullptr, useShell);
}

void ProcInfo::Launch(const std::string &commandText, const std::string *startDir, bool useShell) {
  if (fdOnly || !dummy || running || !pipes || !pipes->WritePipeOpen())
    throw std::logic_error("ProcInfo::Launch: the record cannot be launched (" + Describe(true) +
                           ")");
  // Stored before the checks below, so that a record whose launch is refused still names its
  // command in Describe.
  command = commandText;

  std::vector<std::string> tokens;
  // The shell gets the whole command as one argument: "a | b" becomes the tokens sh, -c and "a |
  // b", and the shell itself interprets the pipe sign.
  if (useShell) {
    tokens = {"sh", "-c", command};
  } else {
    tokens = TarvoFramework::CmdLineParser(command).GetTokens();
    if (tokens.empty())
      throw std::invalid_argument("No tokens found in call to ProcInfo::Launch");
  }
  if (startDir != nullptr) {
    // With an error code the test does not throw for a path that cannot be examined; it yields
    // false and ends in the same exception.
    std::error_code error;
    if (!std::filesystem::is_directory(*startDir, error))
      throw std::invalid_argument("Provided start directory (" + *startDir + ") is not valid");
  }

  // The child's copy of the record is still unlaunched, so its description is this one.
  const std::string description = Describe(false);
  // Both failure texts are put together before the fork, because the child of a multithreaded
  // process may not safely allocate memory before it executes its command.
  const std::string execFailure = "exec failed for " + description + ": ";
  const std::string chdirFailure =
      startDir != nullptr ? "chdir(\"" + *startDir + "\") failed: " : std::string();
  // The pointers lead into the strings of tokens, so tokens must stay unchanged until the child
  // has been started. The closing null ends the list, as the exec functions require.
  std::vector<char *> argv;
  for (std::string &token : tokens)
    argv.push_back(token.data());
  argv.push_back(nullptr);
  const TarvoFramework::ChildPlan plan = {
      argv[0],           argv.data(),  startDir != nullptr ? startDir->c_str() : nullptr,
      &chdirFailure,     &execFailure, pipes->ReadPipe(),
      pipes->WritePipe()};
  const pid_t child = TarvoFramework::StartSupervisedChild(plan);
  // Saved at once, since building the exception text could overwrite errno.
  const int forkError = errno;
  pid = child;
  if (child == -1)
    throw std::runtime_error("fork failed for " + description + ": " +
                             TarvoFramework::GetErrorDescription(forkError));
  // Changed only after a successful fork: a failed one throws above and leaves the record a dummy.
  dummy = false;
  running = true;
  startTime = TarvoFramework::GetSystemUpTimeSecondsDouble();
  pipes->CloseWritePipe();
}

// Leaves running set even after a successful reap; CheckOnComplete calls Finish afterwards to
// close the record.
int ProcInfo::WaitComplete(bool block, bool noWait) {
  if (!running)
    throw std::logic_error("This process is not running");
  const pid_t result = TarvoFramework::LookAtChildEnd(pid, exitStatus, block, noWait);
  const int error = errno;
  if (result == -1)
    throw std::runtime_error("waitpid failed with " + TarvoFramework::GetErrorDescription(error) +
                             " for " + Describe(true));
  if (result == 0)
    throw std::runtime_error("waitpid indicates that the process has not exited yet for " +
                             Describe(true));
  return exitStatus;
}

void ProcInfo::CheckOnComplete() {
  if (dummy)
    return;
  WaitComplete(true, false);
  Finish();
}

bool ProcInfo::PollComplete() {
  if (dummy || !running)
    return false;
  // A local status keeps exitStatus at -1 unless this very child was reaped.
  int status = 0;
  const pid_t result = TarvoFramework::LookAtChildEnd(pid, status, false, false);
  if (result == 0)
    return false;
  if (result == pid)
    exitStatus = status;
  // Also reached when the wait fails, so that a child that can no longer be waited for is reported
  // as ended instead of being polled again and again.
  Finish();
  return true;
}

void ProcInfo::Finish() {
  running = false;
  endTime = TarvoFramework::GetSystemUpTimeSecondsDouble();
  // The read end is non-blocking: this stops at the end of what is waiting, even when a
  // process the child started still holds the write end.
  std::string text;
  if (pipes && pipes->ReadPipeOpen()) {
    const int readFd = pipes->ReadPipe();
    char buffer[1024];
    for (;;) {
      const ssize_t count = ::read(readFd, buffer, sizeof buffer);
      if (count == -1 && errno == EINTR)
        continue;
      // Zero means that no writer is left, -1 typically that the pipe is empty for now; both end
      // the collection and keep the text read so far.
      if (count <= 0)
        break;
      text.append(buffer, static_cast<std::size_t>(count));
    }
  }
  // The flag decides the report: ProcManager::RunPass turns a reaped child with output into
  // LAUNCH_FAILED, whatever its exit status.
  if (!text.empty()) {
    hasOutput = true;
    output = text;
  }
  if (pipes)
    pipes->Close();
}

std::string ProcInfo::Describe(bool withPid) const {
  std::ostringstream text;
  text << std::fixed << std::setprecision(6);
  if (dummy)
    text << "dummy ";
  if (fdOnly) {
    text << "fd=" << fd;
    return text.str();
  }
  if (withPid)
    text << "pid=" << pid << " ";
  text << "command='" << command << "'";
  if (startTime >= 0)
    text << " startTime=" << startTime << "sec";
  if (endTime >= 0)
    text << " endTime=" << endTime << "sec (" << endTime - startTime << "sec"
         << ")";
  // The raw wait status is decoded here. On Linux 256 prints "exitStatus=256 exited(1)" and 9
  // prints "exitStatus=9 signaled(9)", while the initial -1 matches neither test and prints just
  // the number.
  if (!running) {
    text << " exitStatus=" << exitStatus;
    if (WIFEXITED(exitStatus))
      text << " exited(" << WEXITSTATUS(exitStatus) << ")";
    else if (WIFSIGNALED(exitStatus))
      text << " signaled(" << WTERMSIG(exitStatus) << ")";
  }
  return text.str();
}

int ProcInfo::GetReadPipe() const {
  if (fdOnly)
    return fd;
  if (pipes && pipes->ReadPipeOpen())
    return pipes->ReadPipe();
  return -1;
}

} // namespace PelmMonitor
} // namespace Brinewright
