#include "ProcInfo.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/concurrency/SystemClocks.h"
#include "TarvoFramework/values/Exception.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Brinewright {
namespace PelmMonitor {

namespace {

// What the forked child needs, prepared before the fork: a child of a threaded process may
// only make async-signal-safe calls (no heap, no locks, no streams).
struct ChildPlan {
  const char *file;
  char *const *argv;
  const char *startDir; // null: stay in the current directory
  const std::string *chdirFailure;
  const std::string *execFailure;
  int readFd;
  int writeFd;
  long descriptorLimit;
};

void WriteAll(int fd, const char *text, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, text, length);
    if (written == -1 && errno == EINTR)
      continue;
    if (written <= 0)
      return;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

[[noreturn]] void FailInChild(const ChildPlan &plan, const std::string &prefix, int error) {
  WriteAll(plan.writeFd, prefix.data(), prefix.size());
  // The untranslated text: strerror() may take the locale's locks.
  const char *description = ::strerrordesc_np(error);
  if (description == nullptr)
    description = "Unknown error";
  WriteAll(plan.writeFd, description, std::strlen(description));
  ::close(plan.writeFd);
  ::_exit(1);
}

// Every descriptor above the standard three except keep becomes close-on-exec, so that
// descriptors opened without the flag (by libraries, for example) do not leak.
void MarkCloseOnExecExcept(int keep, long descriptorLimit) {
  const unsigned first = 3;
  bool done;
  if (keep >= static_cast<int>(first)) {
    const unsigned k = static_cast<unsigned>(keep);
    done = (k == first || ::close_range(first, k - 1, CLOSE_RANGE_CLOEXEC) == 0) &&
           ::close_range(k + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0;
  } else {
    done = ::close_range(first, ~0U, CLOSE_RANGE_CLOEXEC) == 0;
  }
  if (done)
    return;
  for (long fd = first; fd < descriptorLimit; ++fd)
    if (fd != keep)
      ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void RunChild(const ChildPlan &plan) {
  // A group of its own, so that whatever the command starts can be stopped with it.
  ::setpgid(0, 0);
  // Handlers and ignored signals of the monitor are no business of its children; the
  // signals stay blocked (from before the fork) until the dispositions are reset.
  struct sigaction defaultAction = {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
    if (signalNumber != SIGKILL && signalNumber != SIGSTOP)
      ::sigaction(signalNumber, &defaultAction, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  ::close(plan.readFd);
  MarkCloseOnExecExcept(plan.writeFd, plan.descriptorLimit);
  // The parent keeps its write end close-on-exec, so that children forked meanwhile by
  // other threads cannot inherit it; only this child's copy is inheritable.
  ::fcntl(plan.writeFd, F_SETFD, 0);

  if (plan.startDir != nullptr && ::chdir(plan.startDir) != 0)
    FailInChild(plan, *plan.chdirFailure, errno);
  ::execvp(plan.file, plan.argv);
  FailInChild(plan, *plan.execFailure, errno);
}

} // namespace

ProcInfo::ProcInfo() : pipes(new TarvoFramework::Pipes(true, true)) {
  TarvoFramework::Pipes::MakeNonBlocking(pipes->ReadPipe(), true);
}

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
  command = commandText;

  std::vector<std::string> tokens;
  if (useShell) {
    tokens = {"sh", "-c", command};
  } else {
    tokens = TarvoFramework::CmdLineParser(command).GetTokens();
    if (tokens.empty())
      throw std::invalid_argument("No tokens found in call to ProcInfo::Launch");
  }
  if (startDir != nullptr) {
    std::error_code error;
    if (!std::filesystem::is_directory(*startDir, error))
      throw std::invalid_argument("Provided start directory (" + *startDir + ") is not valid");
  }

  // The child's copy of the record is still unlaunched, so its description is this one.
  const std::string description = Describe(false);
  const std::string execFailure = "exec failed for " + description + ": ";
  const std::string chdirFailure =
      startDir != nullptr ? "chdir(\"" + *startDir + "\") failed: " : std::string();
  std::vector<char *> argv;
  for (std::string &token : tokens)
    argv.push_back(token.data());
  argv.push_back(nullptr);
  const long descriptorLimit = ::sysconf(_SC_OPEN_MAX);
  const ChildPlan plan = {argv[0],
                          argv.data(),
                          startDir != nullptr ? startDir->c_str() : nullptr,
                          &chdirFailure,
                          &execFailure,
                          pipes->ReadPipe(),
                          pipes->WritePipe(),
                          descriptorLimit > 0 ? descriptorLimit : 1024};

  // Blocked across the fork, so that no handler of the monitor runs in the child before
  // the child has reset the dispositions.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t child = ::fork();
  if (child == 0)
    RunChild(plan);
  const int forkError = errno;
  // Also here, so that the group exists before anyone signals it; it fails harmlessly when
  // the child has already executed its command.
  if (child > 0)
    ::setpgid(child, child);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  pid = child;
  if (child == -1)
    throw std::runtime_error("fork failed for " + description + ": " +
                             TarvoFramework::GetErrorDescription(forkError));
  dummy = false;
  running = true;
  startTime = TarvoFramework::GetSystemUpTimeSecondsDouble();
  pipes->CloseWritePipe();
}

int ProcInfo::WaitComplete(bool block, bool noWait) {
  if (!running)
    throw std::logic_error("This process is not running");
  const int options = block ? 0 : WNOHANG;
  pid_t result;
  int error = 0;
  if (noWait) {
    // waitpid() does not take WNOWAIT on Linux; waitid() does.
    siginfo_t info = {};
    int waited;
    do {
      waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | options);
    } while (waited == -1 && errno == EINTR);
    error = errno;
    result = waited == -1 ? -1 : info.si_pid;
    if (result > 0)
      exitStatus = info.si_code == CLD_EXITED   ? (info.si_status & 0xff) << 8
                   : info.si_code == CLD_DUMPED ? info.si_status | 0x80
                                                : info.si_status;
  } else {
    do {
      result = ::waitpid(pid, &exitStatus, options);
    } while (result == -1 && errno == EINTR);
    error = errno;
  }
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
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(pid, &status, WNOHANG);
  } while (result == -1 && errno == EINTR);
  if (result == 0)
    return false;
  if (result == pid)
    exitStatus = status;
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
      if (count <= 0)
        break;
      text.append(buffer, static_cast<std::size_t>(count));
    }
  }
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
