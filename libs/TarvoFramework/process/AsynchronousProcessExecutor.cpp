#include "TarvoFramework/process/AsynchronousProcessExecutor.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include "TarvoFramework/process/ChildStart.h"
#include "TarvoFramework/process/ProcessRunner.h"
#include "TarvoFramework/process/ProcessTree.h"
#include "TarvoFramework/values/Exception.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <typeinfo>
#include <unistd.h>

namespace Brinewright {
namespace TarvoFramework {

namespace {

// " 'description'" of an error number, as the messages of this class write it.
std::string ErrorText(int error) {
  std::ostringstream text;
  text << "error#" << error << " '" << GetErrorDescription(error) << "'";
  return text.str();
}

std::string TypeName(const std::exception &e) {
  return RunTimeTypeName(typeid(e));
}

// A descriptor of the parent's, closed when it goes.
struct OwnedDescriptor {
  const int fd;
  ~OwnedDescriptor() {
    if (fd != -1)
      ::close(fd);
  }
};

// Waits for the child to end without reaping it, so that its process id cannot be reused
// while the executor still believes it running.
void WaitWithoutReaping(int pid) {
  siginfo_t info;
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == -1 &&
         errno == EINTR) {
  }
}

// The start time of a live process (clock ticks after boot), which tells it apart from a later
// process with the same id; 0 when it is gone or a zombie.
unsigned long long LiveStartTime(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(file, stat);
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 > stat.size())
    return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string state;
  fields >> state;
  if (state == "Z" || state == "X")
    return 0;
  std::string skipped; // the fields from the parent's id to the start time
  for (int i = 0; i < 18; ++i)
    fields >> skipped;
  unsigned long long start = 0;
  fields >> start;
  return start;
}

// The process descriptor of one child, closed with it.
class ChildEndDescriptor {
public:
  explicit ChildEndDescriptor(int pid) : fd_(OpenProcessDescriptor(pid)) {}
  ~ChildEndDescriptor() {
    if (fd_ != -1)
      ::close(fd_);
  }
  ChildEndDescriptor(const ChildEndDescriptor &) = delete;
  ChildEndDescriptor &operator=(const ChildEndDescriptor &) = delete;
  int Fd() const { return fd_; }

private:
  const int fd_;
};

} // namespace

AsynchronousProcessExecutor::BackgroundThreadRunResult::BackgroundThreadRunResult()
    : semaphore_(0, false) {}

void AsynchronousProcessExecutor::BackgroundThreadRunResult::ReportSuccess() {
  reported_ = true;
  semaphore_.Post();
}

void AsynchronousProcessExecutor::BackgroundThreadRunResult::ReportExecFail(
    const std::string &message) {
  message_ = message;
  reported_ = true;
  semaphore_.Post();
}

void AsynchronousProcessExecutor::BackgroundThreadRunResult::ReportSystemErr(
    const std::string &message) {
  message_ = message;
  systemError_ = true;
  reported_ = true;
  semaphore_.Post();
}

void AsynchronousProcessExecutor::BackgroundThreadRunResult::AwaitResult() {
  // allowed-wait: the caller asked for the child's result; the executor's own stop posts it
  semaphore_.Wait();
  if (message_.empty())
    return;
  if (systemError_)
    throw SystemError(message_);
  throw ExecFailed(message_);
}

AsynchronousProcessExecutor::AsynchronousProcessExecutor(Logger &logger, int killSignal,
                                                         bool killOnDestroy, int destroySignal,
                                                         int unusedValue, bool mergeStdErr,
                                                         unsigned int readChunkSize)
    : borrowedLogger_(&logger), killSignal_(killSignal), killOnDestroy_(killOnDestroy),
      destroySignal_(destroySignal), unusedValue_(unusedValue), mergeStdErr_(mergeStdErr),
      readChunkSize_(readChunkSize), killGrace_(ProcessRunner::killGrace) {
  if (readChunkSize_ == 0)
    throw std::invalid_argument("AsynchronousProcessExecutor read chunk size must be at least 1");
}

AsynchronousProcessExecutor::AsynchronousProcessExecutor(boost::shared_ptr<Logger> logger,
                                                         int killSignal, bool killOnDestroy,
                                                         int destroySignal, int unusedValue,
                                                         bool mergeStdErr,
                                                         unsigned int readChunkSize)
    : sharedLogger_(std::move(logger)), killSignal_(killSignal), killOnDestroy_(killOnDestroy),
      destroySignal_(destroySignal), unusedValue_(unusedValue), mergeStdErr_(mergeStdErr),
      readChunkSize_(readChunkSize), killGrace_(ProcessRunner::killGrace) {
  if (readChunkSize_ == 0)
    throw std::invalid_argument("AsynchronousProcessExecutor read chunk size must be at least 1");
}

AsynchronousProcessExecutor::~AsynchronousProcessExecutor() {
  Lock lock(*this);
  if (killOnDestroy_ && running_) {
    try {
      Kill(destroySignal_);
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR,
          std::string("AsynchronousProcessExecutor kill on destroy failed: ") + e.what());
    }
    // The killed command is reaped and reported; one that outlives its SIGKILL (held in the
    // kernel) by a second is left, so that the destructor has a bound.
    giveUpAt_ = killAt_.value_or(StopWait::Clock::now()) + std::chrono::seconds(1);
  } else {
    leaving_ = true;
  }
  WakeBackgroundThread();
  std::unique_ptr<boost::thread> thread = std::move(thread_);
  std::list<std::unique_ptr<boost::thread>> earlier = std::move(earlierThreads_);
  lock.unlock();
  if (thread)
    earlier.push_back(std::move(thread));
  for (const auto &each : earlier) {
    if (each->get_id() == boost::this_thread::get_id())
      each->detach();
    else if (each->joinable())
      each->join();
  }
}

bool AsynchronousProcessExecutor::HaveLogger() const {
  return sharedLogger_ || borrowedLogger_ != nullptr;
}

Logger &AsynchronousProcessExecutor::GetLogger() const {
  if (sharedLogger_)
    return *sharedLogger_;
  if (borrowedLogger_)
    return *borrowedLogger_;
  throw std::runtime_error("AsynchronousProcessExecutor does not have a logger configured");
}

void AsynchronousProcessExecutor::Log(Logger::LogType type, const std::string &text) const {
  if (!HaveLogger())
    return;
  Logger::Locked locked(GetLogger());
  switch (type) {
  case Logger::LT_EMERGENCY:
    locked->emergencyStream << text << std::endl;
    break;
  case Logger::LT_ALERT:
    locked->alertStream << text << std::endl;
    break;
  case Logger::LT_CRITICAL:
    locked->criticalStream << text << std::endl;
    break;
  case Logger::LT_ERROR:
    locked->errorStream << text << std::endl;
    break;
  case Logger::LT_WARNING:
    locked->warningStream << text << std::endl;
    break;
  case Logger::LT_NOTICE:
    locked->noticeStream << text << std::endl;
    break;
  case Logger::LT_INFO:
    locked->infoStream << text << std::endl;
    break;
  default:
    locked->debugStream << text << std::endl;
    break;
  }
}

void AsynchronousProcessExecutor::RunAsynch(const std::string &commandLine, bool usePath,
                                            bool captureOutput) {
  Lock lock(*this);
  if (running_)
    throw std::runtime_error(
        "AsynchronousProcessExecutor cannot run another command since there is a command running");
  const std::string trimmed = boost::algorithm::trim_copy(commandLine);
  if (trimmed.empty())
    throw std::invalid_argument("AsynchronousProcessExecutor cannot run empty command line");
  StartCommand(lock, {"/bin/sh", "-c", trimmed}, GetCommandLineSummary(trimmed), usePath,
               captureOutput);
}

void AsynchronousProcessExecutor::RunAsynch(const std::vector<std::string> &arguments, bool usePath,
                                            bool captureOutput) {
  Lock lock(*this);
  if (running_)
    throw std::runtime_error(
        "AsynchronousProcessExecutor cannot run another command since there is a command running");
  if (arguments.empty())
    throw std::invalid_argument("AsynchronousProcessExecutor cannot run empty argument vector");
  StartCommand(lock, arguments, GetCommandLineSummary(arguments), usePath, captureOutput);
}

void AsynchronousProcessExecutor::StartCommand(Lock &lock,
                                               const std::vector<std::string> &arguments,
                                               const std::string &summary, bool usePath,
                                               bool captureOutput) {
  exited_ = false;
  endedByStop_ = false;
  signalled_.clear();
  killAt_.reset();
  killCalled_ = false;
  giveUpAt_.reset();
  leaving_ = false;
  if (thread_)
    earlierThreads_.push_back(std::move(thread_));
  JoinFinishedThreads();
  RunResultPtr runResult(new BackgroundThreadRunResult);
  wakeupPipe_.reset(new Pipes(true, true));
  Pipes::MakeNonBlocking(wakeupPipe_->ReadPipe(), true);
  childPid_ = -1;
  forkDone_ = false;
  thread_.reset(new boost::thread(&AsynchronousProcessExecutor::BackgroundThread, this, arguments,
                                  summary, usePath, captureOutput, runResult, wakeupPipe_));
  boost::thread *started = thread_.get();
  running_ = true;
  lock.unlock();
  try {
    runResult->AwaitResult();
  } catch (const std::exception &) {
    started->join();
    lock.lock();
    running_ = false;
    thread_.reset();
    throw;
  }
}

void AsynchronousProcessExecutor::JoinFinishedThreads() {
  for (auto each = earlierThreads_.begin(); each != earlierThreads_.end();) {
    const bool finished = (*each)->get_id() != boost::this_thread::get_id() &&
                          (*each)->timed_join(boost::posix_time::milliseconds(0));
    each = finished ? earlierThreads_.erase(each) : std::next(each);
  }
}

bool AsynchronousProcessExecutor::ProcessExecuting() const {
  Lock lock = LockSelf();
  return running_;
}

bool AsynchronousProcessExecutor::ProcessExited() const {
  Lock lock = LockSelf();
  return exited_;
}

int AsynchronousProcessExecutor::GetResultCode() const {
  Lock lock = LockSelf();
  if (running_)
    throw std::runtime_error(
        "AsynchronousProcessExecutor cannot get process result code: process is running");
  return resultCode_;
}

void AsynchronousProcessExecutor::Kill() {
  Kill(killSignal_);
}

void AsynchronousProcessExecutor::Kill(int signalNumber) {
  Lock lock(*this);
  Log(Logger::LT_DEBUG, "AsynchronousProcessExecutor killing child processes with signal " +
                            std::to_string(signalNumber));
  if (!running_)
    throw std::runtime_error(
        "AsynchronousProcessExecutor cannot kill running process since no process is running");
  // A command being started from another thread may not have forked yet; its process id
  // follows within moments and needs no lock of ours.
  while (!forkDone_)
    // allowed-wait: waits for a fork already under way, a matter of microseconds
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int pid = childPid_;
  if (pid <= 0)
    return; // the start failed and RunAsynch reports it

  ProcessTree tree(true, false);
  std::list<int> below;
  tree.GetPidListBelow(pid, below, true);
  // Processes signalled before that outlived the child are no longer below it; they are
  // still part of the command.
  for (const auto &[orphan, start] : signalled_)
    if (LiveStartTime(orphan) == start &&
        std::find(below.begin(), below.end(), orphan) == below.end())
      below.push_front(orphan);
  for (int each : below) {
    const unsigned long long start = LiveStartTime(each);
    if (start != 0 && std::find(signalled_.begin(), signalled_.end(),
                                std::make_pair(each, start)) == signalled_.end())
      signalled_.emplace_back(each, start);
  }
  // The command's group first: a process that left the tree (its parent ended) is still in it.
  // The group leader is not reaped before the lock is taken, so its id is still the command's.
  ::kill(-pid, signalNumber);
  // -n: a sudo that would ask for a password fails at once instead of stalling the kill. Run
  // with a verb's bound, which the stop shortens, so that a sudo that hangs holds neither the
  // executor's lock nor the stop for long.
  std::vector<std::string> command = {"sudo", "-n", "kill", "-" + std::to_string(signalNumber)};
  for (int each : below)
    command.push_back(std::to_string(each));
  command.push_back(std::to_string(pid));
  std::string text;
  for (const std::string &word : command)
    text += (text.empty() ? "" : " ") + word;
  Log(Logger::LT_DEBUG, "Issuing kill command '" + text + "'");
  const ProcessRunner runner;
  const ProcessRunner::Result result = runner.Run(command, runner.VerbBound());
  Log(Logger::LT_DEBUG,
      "Kill command returned " + std::to_string(result.waitStatus) + result.Note());
  killCalled_ = true;
  // A command that ignores the signal is not left running: SIGKILL follows.
  if (signalNumber != SIGKILL)
    KillAfter(killGrace_);
}

void AsynchronousProcessExecutor::SetKillGrace(std::chrono::milliseconds grace) {
  Lock lock(*this);
  killGrace_ = grace;
}

void AsynchronousProcessExecutor::KillAfter(std::chrono::milliseconds grace) {
  const StopWait &stop = StopWait::Process();
  if (stop.Requested())
    grace = std::min(grace, std::chrono::duration_cast<std::chrono::milliseconds>(stop.Left() / 2));
  const StopWait::Clock::time_point at = StopWait::Clock::now() + grace;
  killAt_ = killAt_ ? std::min(*killAt_, at) : at;
  WakeBackgroundThread();
}

void AsynchronousProcessExecutor::WakeBackgroundThread() {
  if (!wakeupPipe_ || !wakeupPipe_->WritePipeOpen())
    return;
  const char byte = 1;
  while (::write(wakeupPipe_->WritePipe(), &byte, 1) == -1 && errno == EINTR) {
  }
}

bool AsynchronousProcessExecutor::CheckedKill(int pid, int signalNumber, bool failIfMissing) {
  if (::kill(pid, signalNumber) == 0)
    return true;
  const int error = errno;
  if (error == ESRCH && !failIfMissing)
    return false;
  std::ostringstream message;
  message << "AsynchronousProcessExecutor kill pid=" << pid << " signal=" << signalNumber
          << " failed with error#" << error << ": '" << GetErrorDescription(error) << "'";
  throw SystemError(message.str());
}

SignalConnection
AsynchronousProcessExecutor::SubscribeReportSignal(const ReportSignal::slot_type &slot) {
  return GenericSubscribe(reportSignal_, slot);
}

SignalConnection
AsynchronousProcessExecutor::SubscribeExitSignal(const ExitSignal::slot_type &slot) {
  return GenericSubscribe(exitSignal_, slot);
}

std::string AsynchronousProcessExecutor::GetCommandLineSummary(const std::string &commandLine) {
  return commandLine;
}

std::string
AsynchronousProcessExecutor::GetCommandLineSummary(const std::vector<std::string> &arguments) {
  std::string summary;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0)
      summary += " ";
    summary += " \"" + arguments[i] + "\"";
  }
  return summary;
}

void AsynchronousProcessExecutor::BackgroundThread(std::vector<std::string> arguments,
                                                   std::string summary, bool usePath,
                                                   bool captureOutput, RunResultPtr runResult,
                                                   PipesPtr wakeup) {
  Log(Logger::LT_INFO, "AsynchronousProcessExecutor background thread started");
  try {
    CommandPipes pipes;
    const int pid = DoExec(arguments, usePath, captureOutput, pipes, *wakeup, runResult);
    ExecParentStart(pid, summary, pipes, runResult);
    ExecParentComplete(pid, pipes, wakeup);
    // Before the pipes go: the stop's hook writes to one of them.
    ResetGroupKeeper();
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR,
        "AsynchronousProcessExecutor background thread caught " + TypeName(e) + ": " + e.what());
    // Whatever failed before the start was reported must still end RunAsynch's wait.
    if (!runResult->Reported())
      runResult->ReportSystemErr(e.what());
  }
  ResetGroupKeeper();
  Log(Logger::LT_INFO, "AsynchronousProcessExecutor exiting");
}

int AsynchronousProcessExecutor::DoExec(const std::vector<std::string> &arguments, bool usePath,
                                        bool captureOutput, CommandPipes &pipes,
                                        const Pipes &wakeup, const RunResultPtr &runResult) {
  // Kill waits for this, whatever the outcome.
  struct ForkDone {
    std::atomic<bool> &done;
    ~ForkDone() { done = true; }
  } forkDone{forkDone_};

  // Every pipe and /dev/null are opened close-on-exec, so that a child forked meanwhile by
  // another thread cannot keep one open; our child inherits only the copies made on 0 to 2.
  const OwnedDescriptor devNull{::open("/dev/null", O_RDWR | O_CLOEXEC)};
  try {
    if (devNull.fd == -1)
      throw SystemError("/dev/null: " + ErrorText(errno));
    pipes.start.reset(new Pipes(true, true));
    if (captureOutput) {
      pipes.standardOutput.reset(new Pipes(true, true));
      Pipes::MakeNonBlocking(pipes.standardOutput->ReadPipe(), true);
      if (!mergeStdErr_) {
        pipes.standardError.reset(new Pipes(true, true));
        Pipes::MakeNonBlocking(pipes.standardError->ReadPipe(), true);
      }
    }
  } catch (const std::exception &e) {
    const std::string message =
        std::string("AsynchronousProcessExecutor could not create the command's pipes: ") +
        e.what();
    runResult->ReportSystemErr(message);
    throw SystemError(message);
  }

  // The child of a threaded process may only make async-signal-safe calls, so everything
  // it needs is prepared before the fork.
  std::vector<char *> argv;
  for (const std::string &argument : arguments)
    argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);
  const int outputWrite = pipes.standardOutput ? pipes.standardOutput->WritePipe() : devNull.fd;
  const int errorWrite = pipes.standardError ? pipes.standardError->WritePipe() : outputWrite;
  static const std::string noText;
  ChildPlan plan = {argv[0],
                    argv.data(),
                    nullptr,
                    &noText,
                    &noText,
                    pipes.start->ReadPipe(),
                    pipes.start->WritePipe()};
  plan.standardFds[0] = devNull.fd;
  plan.standardFds[1] = outputWrite;
  plan.standardFds[2] = errorWrite;
  plan.searchPath = usePath;
  // Inherited by the command, every process it starts in the background would hold the pipe,
  // and the start would wait for theirs; closed at the exec, its end of file says the start.
  plan.failureFdInherited = false;
  plan.failureAsNumber = true;
  const pid_t pid = StartSupervisedChild(plan);
  if (pid == -1) {
    const int error = errno;
    const std::string message = "AsynchronousProcessExecutor fork failed with " + ErrorText(error);
    runResult->ReportSystemErr(message);
    throw SystemError(message);
  }
  childPid_ = pid;
  {
    // Should the stop's last resort come while the command runs, its group goes with the
    // program. Removed before the child is reaped. Not under the executor's lock, which a Kill
    // waiting for this fork holds.
    std::lock_guard<std::mutex> guard(groupKeeperMutex_);
    groupKeeper_ = StopWait::Process().HoldGroup(pid);
    // The wake-up pipe outlives the hook, which goes before the background thread leaves.
    stopHook_ = StopWait::Process().OnBegin(
        [this, pid, signal = killSignal_, fd = wakeup.WritePipe()](auto) {
          endedByStop_ = true;
          ::kill(-pid, signal);
          const char byte = 1;
          [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
        });
  }
  return pid;
}

void AsynchronousProcessExecutor::ExecParentStart(int pid, const std::string &summary,
                                                  CommandPipes &pipes,
                                                  const RunResultPtr &runResult) {
  pipes.start->CloseWritePipe();
  if (pipes.standardOutput)
    pipes.standardOutput->CloseWritePipe();
  if (pipes.standardError)
    pipes.standardError->CloseWritePipe();

  // The start pipe's end of file comes when the child has executed its program; a failed
  // start writes its error number first, then the child ends.
  Log(Logger::LT_DEBUG, "AsynchronousProcessExecutor waiting for child to start");
  int childError = 0;
  ssize_t count;
  do {
    count = ::read(pipes.start->ReadPipe(), &childError, sizeof childError);
  } while (count == -1 && errno == EINTR);
  pipes.start.reset();
  if (count != static_cast<ssize_t>(sizeof childError)) {
    Log(Logger::LT_DEBUG, "AsynchronousProcessExecutor child started");
    runResult->ReportSuccess();
    return;
  }

  std::ostringstream message;
  message << "AsynchronousProcessExecutor exec of command line '" << summary << "'"
          << " failed with " << ErrorText(childError);
  {
    // The child ends right after its report; reap it, under the lock so that a Kill from
    // another thread never meets its process id after that.
    Lock lock(*this);
    childPid_ = -1;
    ResetGroupKeeper();
    while (::waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
    }
  }
  runResult->ReportExecFail(message.str());
  throw ExecFailed(message.str());
}

void AsynchronousProcessExecutor::ExecParentComplete(int pid, CommandPipes &pipes,
                                                     const PipesPtr &wakeup) {
  // The end of the command is the end of the child itself, whoever still holds its output
  // pipes: a process it left running in the background must not hold up its exit report.
  const ChildEndDescriptor childEnd(pid);
  Lock lock(*this);
  try {
    bool processPipeClosed = false;
    bool stopSeen = false;
    for (;;) {
      if (!wakeup || !wakeup->ReadPipeOpen() || leaving_)
        break;
      if (endedByStop_ && !stopSeen) {
        // The stop's hook has sent the kill signal to the group; SIGKILL follows.
        stopSeen = true;
        KillAfter(std::min(killGrace_, ProcessRunner::killGrace));
      }
      const StopWait::Clock::time_point now = StopWait::Clock::now();
      if (killAt_ && now >= *killAt_) {
        killAt_.reset();
        // The child is not reaped before this lock is released, so the group is still its.
        ::kill(-pid, SIGKILL);
        if (killCalled_)
          Kill(SIGKILL);
      }
      if (giveUpAt_ && now >= *giveUpAt_)
        break;

      pollfd fds[4];
      nfds_t count = 0;
      fds[count++] = {wakeup->ReadPipe(), POLLIN, 0};
      int processIndex = -1, outputIndex = -1, errorIndex = -1;
      if (!processPipeClosed && childEnd.Fd() != -1) {
        processIndex = static_cast<int>(count);
        fds[count++] = {childEnd.Fd(), POLLIN, 0};
      }
      if (pipes.standardOutput && pipes.standardOutput->ReadPipeOpen()) {
        outputIndex = static_cast<int>(count);
        fds[count++] = {pipes.standardOutput->ReadPipe(), POLLIN, 0};
      }
      if (pipes.standardError && pipes.standardError->ReadPipeOpen()) {
        errorIndex = static_cast<int>(count);
        fds[count++] = {pipes.standardError->ReadPipe(), POLLIN, 0};
      }

      // Once the child has ended, only what is already in the output pipes is read, and
      // processes a kill signalled are looked for a few times a second until they have ended.
      // Without a process descriptor the child's end is looked for likewise.
      const bool remain = processPipeClosed && SignalledProcessesRemain();
      int timeout = processPipeClosed ? (remain ? 100 : 0) : (childEnd.Fd() == -1 ? 100 : -1);
      for (const auto &due : {killAt_, giveUpAt_}) {
        if (!due)
          continue;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            std::max(*due - now, StopWait::Clock::duration::zero()));
        const int ms = static_cast<int>(left.count());
        timeout = timeout == -1 ? ms : std::min(timeout, ms);
      }
      lock.unlock();
      const int ready = ::poll(fds, count, timeout);
      const int error = errno;
      lock.lock();
      if (ready == -1 || extremelyVerbose_) {
        std::ostringstream text;
        text << "AsynchronousProcessExecutor select() returned " << ready;
        if (ready == -1)
          text << " " << ErrorText(error);
        Log(Logger::LT_DEBUG, text.str());
      }
      if (ready == -1) {
        if (error == EINTR)
          continue;
        // A failed wait says nothing about the descriptors; stop reading and wait for the
        // child instead, so that the command still ends in the exit signal.
        processPipeClosed = true;
        break;
      }
      if (fds[0].revents != 0) {
        // What the writer wants is in the state looked at above.
        char bytes[64];
        while (::read(wakeup->ReadPipe(), bytes, sizeof bytes) > 0) {
        }
      }
      bool delivered = false;
      if (outputIndex != -1 && fds[outputIndex].revents != 0)
        delivered = ReportProcessOutput(*pipes.standardOutput, false, lock);
      if (errorIndex != -1 && fds[errorIndex].revents != 0)
        delivered = ReportProcessOutput(*pipes.standardError, true, lock) || delivered;
      if (processIndex != -1 ? fds[processIndex].revents != 0
                             : childEnd.Fd() == -1 && ChildHasEnded(pid))
        processPipeClosed = true;
      // A killed command has ended once every process the kill signalled has: a descendant
      // that ignores the signal must not outlive the report, so that a later kill (the
      // destructor's) still finds it.
      if (processPipeClosed && !delivered && !SignalledProcessesRemain())
        break;
    }

    // Left early (told to, or given up on), the child is reaped only if it has already ended.
    if (processPipeClosed) {
      Log(Logger::LT_DEBUG, "AsynchronousProcessExecutor process pipe closed, waiting for pid " +
                                std::to_string(pid) + " to return");
      const int wakeupFd = wakeup && wakeup->ReadPipeOpen() ? wakeup->ReadPipe() : -1;
      lock.unlock();
      const bool ended = AwaitChildEnd(pid, wakeupFd);
      lock.lock();
      if (ended) {
        ReapChild(pid);
        pipes = CommandPipes();
        const int resultCode = resultCode_;
        lock.unlock();
        exitSignal_(*this, resultCode);
        lock.lock();
      }
    }
  } catch (const std::exception &e) {
    if (!lock.owns_lock())
      lock.lock();
    Log(Logger::LT_ERROR,
        "AsynchronousProcessExecutor background thread caught " + TypeName(e) + ": " + e.what());
  }
  Log(Logger::LT_INFO, "AsynchronousProcessExecutor background thread exiting");
}

bool AsynchronousProcessExecutor::SignalledProcessesRemain() const {
  for (const auto &[pid, start] : signalled_)
    if (LiveStartTime(pid) == start)
      return true;
  return false;
}

bool AsynchronousProcessExecutor::AwaitChildEnd(int pid, int wakeupFd) {
  const int pidFd = OpenProcessDescriptor(pid);
  if (pidFd == -1) {
    // No process descriptor (an old kernel, or the child is gone): wait the plain way.
    WaitWithoutReaping(pid);
    return true;
  }
  pollfd fds[2] = {{pidFd, POLLIN, 0}, {wakeupFd, POLLIN, 0}};
  int ready;
  do {
    ready = ::poll(fds, wakeupFd == -1 ? 1 : 2, -1);
  } while (ready == -1 && errno == EINTR);
  ::close(pidFd);
  if (ready == -1) {
    WaitWithoutReaping(pid);
    return true;
  }
  return fds[0].revents != 0;
}

void AsynchronousProcessExecutor::ResetGroupKeeper() {
  std::lock_guard<std::mutex> guard(groupKeeperMutex_);
  stopHook_.Reset();
  groupKeeper_.Reset();
}

void AsynchronousProcessExecutor::ReapChild(int pid) {
  ResetGroupKeeper();
  // At the stop nothing of the command outlives it: what is left of its group (a process that
  // ignored SIGTERM) goes while the unreaped child still holds the group's id.
  if (endedByStop_)
    ::kill(-pid, SIGKILL);
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(pid, &status, 0);
  } while (result == -1 && errno == EINTR);
  const int error = errno;
  resultCode_ = result == -1 ? -1 : status;

  std::ostringstream text;
  text << "AsynchronousProcessExecutor waitpid(" << pid << ") returned " << result;
  if (result == -1)
    text << " " << ErrorText(error);
  else
    text << " resultCode " << status << " exited=" << (WIFEXITED(status) ? 1 : 0)
         << " exitStatus=" << (WIFEXITED(status) ? WEXITSTATUS(status) : 1)
         << " signaled=" << (WIFSIGNALED(status) ? 1 : 0);
  Log(Logger::LT_NOTICE, text.str());

  running_ = false;
  exited_ = true;
}

bool AsynchronousProcessExecutor::ReportProcessOutput(Pipes &pipe, bool fromStandardError,
                                                      Lock &lock) {
  if (!pipe.ReadPipeOpen())
    return false;
  ByteArray chunk;
  chunk.resize(readChunkSize_);
  ssize_t count;
  do {
    count = ::read(pipe.ReadPipe(), chunk.data(), chunk.size());
  } while (count == -1 && errno == EINTR);
  if (count <= 0) {
    // At its end (or after a real failure) the pipe is dropped from the wait; left in, it
    // would wake every wait while the command runs on.
    if (count == 0 || errno != EAGAIN)
      pipe.CloseReadPipe();
    return false;
  }
  chunk.resize(static_cast<std::size_t>(count));
  if (extremelyVerbose_)
    Log(Logger::LT_NOTICE,
        "AsynchronousProcessExecutor read " + std::to_string(count) +
            " bytes from process output (stderr=" + (fromStandardError ? "1" : "0") + ")");
  lock.unlock();
  reportSignal_(*this, chunk, fromStandardError);
  lock.lock();
  return true;
}

} // namespace TarvoFramework
} // namespace Brinewright
