#include "TarvoFramework/process/Pipes.h"
#include "TarvoFramework/process/ChildStart.h"

#include "TarvoFramework/values/Exception.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace Brinewright {
namespace TarvoFramework {

Pipes::Pipes(bool create, bool closeOnExec) : closeOnExec_(closeOnExec) {
  Init();
  if (create)
    DefaultPipes();
}

Pipes::Pipes(const Pipes &other) : LockableConceptMutex(), closeOnExec_(other.closeOnExec_) {
  Init();
  Lock otherLock = other.LockSelf();
  Copy(0, other);
  Copy(1, other);
}

Pipes &Pipes::operator=(const Pipes &other) {
  if (this == &other)
    return *this;
  Lock lock(*this);
  Lock otherLock = other.LockSelf();
  Close();
  closeOnExec_ = other.closeOnExec_;
  Copy(0, other);
  Copy(1, other);
  return *this;
}

Pipes::~Pipes() {
  Close();
}

void Pipes::Create() {
  Lock lock(*this);
  Close();
  DefaultPipes();
}

void Pipes::Close() {
  Lock lock(*this);
  CloseIfOpen(fds_[0]);
  CloseIfOpen(fds_[1]);
}

void Pipes::CloseReadPipe() {
  Lock lock(*this);
  CloseIfOpen(fds_[0]);
}

void Pipes::CloseWritePipe() {
  Lock lock(*this);
  CloseIfOpen(fds_[1]);
}

bool Pipes::ReadPipeOpen() const {
  Lock lock = LockSelf();
  return IsOpen(0);
}

bool Pipes::WritePipeOpen() const {
  Lock lock = LockSelf();
  return IsOpen(1);
}

int Pipes::ReadPipe() const {
  Lock lock = LockSelf();
  if (!IsOpen(0))
    throw PipeIsClosed("The read pipe is closed");
  return fds_[0];
}

int Pipes::WritePipe() const {
  Lock lock = LockSelf();
  if (!IsOpen(1))
    throw PipeIsClosed("The write pipe is closed");
  return fds_[1];
}

bool Pipes::IsOpen(int index) const {
  return fds_[index] != -1;
}

void Pipes::MakeNonBlocking(int fd, bool on) {
  const int flags = CheckedFcntl(fd, F_GETFL);
  const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags)
    CheckedFcntl(fd, F_SETFL, wanted);
}

void Pipes::MakeCloseOnExec(int fd, bool on) {
  const int flags = CheckedFcntl(fd, F_GETFD);
  const int wanted = on ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC);
  if (wanted != flags)
    CheckedFcntl(fd, F_SETFD, wanted);
}

void Pipes::Init() {
  fds_[0] = -1;
  fds_[1] = -1;
}

void Pipes::CloseIfOpen(int &fd) {
  if (fd == -1)
    return;
  ::close(fd);
  fd = -1;
}

void Pipes::DefaultPipes() {
  int fds[2];
  int result;
  do {
    result = ::pipe2(fds, closeOnExec_ ? O_CLOEXEC : 0);
  } while (result == -1 && errno == EINTR);
  if (result == -1) {
    const int error = errno;
    std::ostringstream message;
    message << "Pipes pipe() returned error#" << error << " '" << GetErrorDescription(error) << "'";
    throw SystemError(message.str());
  }
  fds_[0] = fds[0];
  fds_[1] = fds[1];
}

int Pipes::DupFd(int fd, bool closeOnExec) {
  const int copy = closeOnExec ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : ::dup(fd);
  if (copy != -1)
    return copy;
  const int error = errno;
  if (error == EINTR)
    throw Interrupted("Pipes dup() was interrupted");
  std::ostringstream message;
  message << "Pipes dup(" << fd << ") returned error#" << error << " '"
          << GetErrorDescription(error) << "'";
  throw SystemError(message.str());
}

void Pipes::Copy(int index, const Pipes &other) {
  CloseIfOpen(fds_[index]);
  if (other.IsOpen(index))
    fds_[index] = DupFd(other.fds_[index], closeOnExec_);
}

namespace {

[[noreturn]] void ThrowFcntlError(std::ostringstream &message, int error) {
  if (error == EINTR) {
    message << "was interrupted";
    throw Pipes::Interrupted(message.str());
  }
  message << "failed with error#" << error << " '" << GetErrorDescription(error) << "'";
  throw Pipes::SystemError(message.str());
}

} // namespace

int Pipes::CheckedFcntl(int fd, int command) {
  const int result = ::fcntl(fd, command, 0L);
  if (result != -1)
    return result;
  const int error = errno;
  std::ostringstream message;
  message << "Pipes fcntl(" << fd << "," << command << ") ";
  ThrowFcntlError(message, error);
}

int Pipes::CheckedFcntl(int fd, int command, long argument) {
  const int result = ::fcntl(fd, command, argument);
  if (result != -1)
    return result;
  const int error = errno;
  std::ostringstream message;
  message << "Pipes fcntl(" << fd << "," << command << "," << argument << ") ";
  ThrowFcntlError(message, error);
}

POpen2Result POpen2(const std::string &commandLine, bool mergeStdErr) {
  POpen2Result result;
  // Created close-on-exec so that children forked meanwhile by other threads do not keep
  // them open; the duplicates onto 0, 1 and 2 lose the flag.
  Pipes in(false, true), out(false, true), err(false, true);
  try {
    in.Create();
    out.Create();
    if (!mergeStdErr)
      err.Create();
  } catch (const std::exception &) {
    return result; // no pipes: every field stays -1, as callers expect
  }

  // The child of a threaded process may only make async-signal-safe calls, so everything
  // it needs is ready before the fork.
  const int childIn = in.ReadPipe();
  const int childOut = out.WritePipe();
  const int childErr = mergeStdErr ? childOut : err.WritePipe();
  std::string shell = "sh", option = "-c", command = commandLine;
  char *argv[] = {shell.data(), option.data(), command.data(), nullptr};
  static const std::string execFailure = "execl: ";
  ChildPlan plan = {"/bin/sh", argv, nullptr, &execFailure, &execFailure, -1, childErr};
  plan.standardFds[0] = childIn;
  plan.standardFds[1] = childOut;
  plan.standardFds[2] = childErr;
  plan.searchPath = false;
  plan.failureFdInherited = false; // its copy on 2 is the command's standard error
  const pid_t pid = StartSupervisedChild(plan);
  result.pid = pid;
  if (pid == -1)
    return result;
  try {
    result.stdinFd = Pipes::DupFd(in.WritePipe(), true);
    result.stdoutFd = Pipes::DupFd(out.ReadPipe(), true);
    if (!mergeStdErr)
      result.stderrFd = Pipes::DupFd(err.ReadPipe(), true);
  } catch (const std::exception &) {
    // The child runs; hand back what could be duplicated.
  }
  return result;
}

} // namespace TarvoFramework
} // namespace Brinewright
