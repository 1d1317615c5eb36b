#include "TarvoFramework/process/ChildStart.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Brinewright {
namespace TarvoFramework {

namespace {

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
  if (plan.failureAsNumber) {
    WriteAll(plan.failureFd, reinterpret_cast<const char *>(&error), sizeof error);
    ::_exit(1);
  }
  WriteAll(plan.failureFd, prefix.data(), prefix.size());
  // The untranslated text: strerror() may take the locale's locks.
  const char *description = ::strerrordesc_np(error);
  if (description == nullptr)
    description = "Unknown error";
  WriteAll(plan.failureFd, description, std::strlen(description));
  ::close(plan.failureFd);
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

[[noreturn]] void RunChild(const ChildPlan &plan, long descriptorLimit) {
  // A group of its own, so that whatever the command starts can be stopped with it.
  ::setpgid(0, 0);
  // Handlers and ignored signals of the parent are no business of its children; the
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

  if (plan.closeFd != -1)
    ::close(plan.closeFd);
  // Each is first lifted above the standard three (close-on-exec), so that no dup2
  // overwrites one that another still needs.
  int lifted[3];
  for (int fd = 0; fd < 3; ++fd) {
    const int given = plan.standardFds[fd];
    lifted[fd] = given == -1 ? -1 : ::fcntl(given, F_DUPFD_CLOEXEC, 3);
    if (given != -1 && lifted[fd] == -1)
      FailInChild(plan, *plan.execFailure, errno);
  }
  for (int fd = 0; fd < 3; ++fd)
    if (lifted[fd] != -1 && ::dup2(lifted[fd], fd) == -1)
      FailInChild(plan, *plan.execFailure, errno);
  MarkCloseOnExecExcept(plan.failureFd, descriptorLimit);
  // The parent keeps its copy close-on-exec, so that children forked meanwhile by other
  // threads cannot inherit it; only this child's copy may be inheritable.
  ::fcntl(plan.failureFd, F_SETFD, plan.failureFdInherited ? 0 : FD_CLOEXEC);

  if (plan.startDir != nullptr && ::chdir(plan.startDir) != 0)
    FailInChild(plan, *plan.chdirFailure, errno);
  if (plan.searchPath)
    ::execvp(plan.file, plan.argv);
  else
    ::execv(plan.file, plan.argv);
  FailInChild(plan, *plan.execFailure, errno);
}

} // namespace

pid_t StartSupervisedChild(const ChildPlan &plan) {
  const long limit = ::sysconf(_SC_OPEN_MAX);
  const long descriptorLimit = limit > 0 ? limit : 1024;
  // Blocked across the fork, so that no handler of the parent runs in the child before the
  // child has reset the dispositions.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t child = ::fork();
  if (child == 0)
    RunChild(plan, descriptorLimit);
  const int forkError = errno;
  // Also here, so that the group exists before anyone signals it; it fails harmlessly when
  // the child has already executed its command.
  if (child > 0)
    ::setpgid(child, child);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = forkError;
  return child;
}

pid_t LookAtChildEnd(pid_t pid, int &status, bool block, bool keep) {
  const int options = block ? 0 : WNOHANG;
  if (!keep) {
    pid_t result;
    do {
      result = ::waitpid(pid, &status, options);
    } while (result == -1 && errno == EINTR);
    return result;
  }
  // waitpid() does not take WNOWAIT on Linux; waitid() does.
  siginfo_t info = {};
  int waited;
  do {
    waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | options);
  } while (waited == -1 && errno == EINTR);
  if (waited == -1)
    return -1;
  if (info.si_pid > 0)
    status = info.si_code == CLD_EXITED   ? (info.si_status & 0xff) << 8
             : info.si_code == CLD_DUMPED ? info.si_status | 0x80
                                          : info.si_status;
  return info.si_pid;
}

pid_t RunInBackground(const std::function<int()> &body) {
  const pid_t child = ::fork();
  if (child != 0)
    return child;
  const int devNull = ::open("/dev/null", O_RDWR);
  if (devNull != -1) {
    for (int fd = 0; fd <= 2; ++fd)
      ::dup2(devNull, fd);
    if (devNull > 2)
      ::close(devNull);
  }
  std::exit(body());
}

void BecomeShellCommand(const std::string &commandLine) {
  ::execlp("sh", "sh", "-c", commandLine.c_str(), static_cast<char *>(nullptr));
}

} // namespace TarvoFramework
} // namespace Brinewright
