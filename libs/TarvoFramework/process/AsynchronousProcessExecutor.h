#pragma once

#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/process/Pipes.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/ByteArray.h"

#include <atomic>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/thread/lock_types.hpp>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

// Runs one command at a time in a child process: a command line through "/bin/sh -c", or an
// argument vector executed directly. RunAsynch returns once the program has started; a
// background thread then reports the command's output in chunks and, once the command's own
// process has ended, reports what is left in its output pipes, reaps it and fires the exit
// signal with the raw wait status; processes it left running in the background hold up
// neither. The command runs in a process group of its own, which the stop's last resort kills
// while the command runs; a command started before the stop is ended when the stop begins
// (the kill signal to its group, SIGKILL shortly after, EndedByStop() then true). Kill signals
// that group and the command's whole process tree through "sudo -n kill", and SIGKILL follows
// after the kill grace should the command not have ended; after a kill the command ends only
// once every process it signalled has ended. Every command the executor ends is reaped and
// ends in the exit signal, the destructor's included, unless it outlasts every kill (a process
// held in the kernel). A caller that waits for the command to end uses ProcessRunner instead.
//
// The executor does not inspect or quote the command: a caller that builds a command line
// from outside text quotes that text itself.
//
// Locks: the executor's own recursive mutex guards its state. The background thread
// releases it while it waits for output or for the child and while it fires a signal, so
// slots may call back: an output slot may Kill, an exit slot may RunAsynch the next
// command. The executor must not be destroyed from one of its own slots.
class AsynchronousProcessExecutor : public LockableConceptMutex, private boost::noncopyable {
public:
  class ExecFailed : public std::runtime_error {
  public:
    explicit ExecFailed(const std::string &message) : std::runtime_error(message) {}
  };
  class SystemError : public std::runtime_error {
  public:
    explicit SystemError(const std::string &message) : std::runtime_error(message) {}
  };

  // The start handshake: the background thread reports once whether the program started,
  // and RunAsynch waits for that report.
  class BackgroundThreadRunResult {
  public:
    BackgroundThreadRunResult();
    void ReportSuccess();
    void ReportExecFail(const std::string &message);
    void ReportSystemErr(const std::string &message);
    // Returns on success; otherwise throws SystemError or ExecFailed with the message.
    void AwaitResult();
    // Whether a report was made; only the background thread asks.
    bool Reported() const { return reported_; }

  private:
    Semaphore semaphore_;
    std::string message_;
    bool systemError_ = false;
    bool reported_ = false;
  };

  using ExitSignal = boost::signals2::signal<void(AsynchronousProcessExecutor &, int)>;
  // The bool is true for a chunk from standard error.
  using ReportSignal =
      boost::signals2::signal<void(AsynchronousProcessExecutor &, const ByteArray &, bool)>;

  // readChunkSize is the most bytes one output report carries (at least 1). unusedValue is
  // kept for the callers that pass it and has no effect. With mergeStdErr the child's
  // standard error goes into its standard-output pipe.
  AsynchronousProcessExecutor(Logger &logger, int killSignal, bool killOnDestroy, int destroySignal,
                              int unusedValue, bool mergeStdErr, unsigned int readChunkSize);
  // An empty pointer gives an executor that writes no log lines.
  AsynchronousProcessExecutor(boost::shared_ptr<Logger> logger, int killSignal, bool killOnDestroy,
                              int destroySignal, int unusedValue, bool mergeStdErr,
                              unsigned int readChunkSize);
  // Kills a running command with the destroy signal when asked to (SIGKILL after the kill
  // grace, should that be another signal) and joins the background thread, which reaps the
  // command and fires the exit signal: slots still connected then are called. A command that
  // outlives its SIGKILL by a second is left unreaped. Without the kill, the thread reaps the
  // child only when it had already ended.
  ~AsynchronousProcessExecutor() override;

  bool HaveLogger() const;
  Logger &GetLogger() const;
  bool GetExtremelyVerbose() const { return extremelyVerbose_; }
  void SetExtremelyVerbose(bool on) { extremelyVerbose_ = on; }

  // Runs the command line (trimmed) with "/bin/sh -c".
  void RunAsynch(const std::string &commandLine, bool usePath, bool captureOutput);
  // Executes the vector; element 0 is the program, searched on PATH with usePath.
  void RunAsynch(const std::vector<std::string> &arguments, bool usePath, bool captureOutput);

  bool ProcessExecuting() const;
  // Whether the stop ended the last command (it had started before the stop began).
  bool EndedByStop() const { return endedByStop_; }
  bool ProcessExited() const;
  // The raw wait status of the last command (-1 before the first or when the wait failed).
  int GetResultCode() const;

  void Kill();
  // Signals the child's group, its descendants, deepest first, and then the child. With a
  // signal other than SIGKILL, a command that has not ended within the kill grace gets SIGKILL
  // the same way.
  void Kill(int signalNumber);
  // How long a command Kill signalled has to end before SIGKILL (ProcessRunner::killGrace
  // unless set); at the stop the group has ProcessRunner::killGrace at most.
  void SetKillGrace(std::chrono::milliseconds grace);
  static bool CheckedKill(int pid, int signalNumber, bool failIfMissing);

  SignalConnection SubscribeReportSignal(const ReportSignal::slot_type &slot);
  SignalConnection SubscribeExitSignal(const ExitSignal::slot_type &slot);

  static std::string GetCommandLineSummary(const std::string &commandLine);
  static std::string GetCommandLineSummary(const std::vector<std::string> &arguments);

private:
  using Lock = boost::unique_lock<ILockableConcept>;
  using PipesPtr = boost::shared_ptr<Pipes>;
  using RunResultPtr = boost::shared_ptr<BackgroundThreadRunResult>;

  // The pipes of one command, owned by its background thread.
  struct CommandPipes {
    PipesPtr start; // carries a failed start's error number
    PipesPtr standardOutput;
    PipesPtr standardError;
  };

  Lock LockSelf() const { return Lock(const_cast<AsynchronousProcessExecutor &>(*this)); }
  void Log(Logger::LogType type, const std::string &text) const;

  void StartCommand(Lock &lock, const std::vector<std::string> &arguments,
                    const std::string &summary, bool usePath, bool captureOutput);
  void BackgroundThread(std::vector<std::string> arguments, std::string summary, bool usePath,
                        bool captureOutput, RunResultPtr runResult, PipesPtr wakeup);
  int DoExec(const std::vector<std::string> &arguments, bool usePath, bool captureOutput,
             CommandPipes &pipes, const Pipes &wakeup, const RunResultPtr &runResult);
  void ExecParentStart(int pid, const std::string &summary, CommandPipes &pipes,
                       const RunResultPtr &runResult);
  void ExecParentComplete(int pid, CommandPipes &pipes, const PipesPtr &wakeup);
  bool ReportProcessOutput(Pipes &pipe, bool fromStandardError, Lock &lock);
  // Waits without the lock until the child has ended (true) or the wake-up pipe was written
  // (false); it does not reap the child.
  static bool AwaitChildEnd(int pid, int wakeupFd);
  // Called with the lock held, so that Kill cannot run between the reaping and the state
  // change and meet a process id that may already be reused.
  void ReapChild(int pid);
  // Whether a process that Kill signalled for this command still runs; called locked.
  bool SignalledProcessesRemain() const;
  void JoinFinishedThreads();
  void ResetGroupKeeper();
  // Under the lock: SIGKILL due at most grace from now, the background thread told.
  void KillAfter(std::chrono::milliseconds grace);
  void WakeBackgroundThread();

  ExitSignal exitSignal_;
  ReportSignal reportSignal_;
  boost::shared_ptr<Logger> sharedLogger_;
  Logger *borrowedLogger_ = nullptr;
  const int killSignal_;
  const bool killOnDestroy_;
  const int destroySignal_;
  [[maybe_unused]] const int unusedValue_;
  const bool mergeStdErr_;
  const unsigned int readChunkSize_;
  std::atomic<bool> extremelyVerbose_{false};
  bool running_ = false;
  // Written by the destructor, Kill and the stop's hook, so that the background thread looks
  // at what follows.
  PipesPtr wakeupPipe_;
  // For the current command: when SIGKILL follows a kill; whether Kill was called (SIGKILL then
  // goes through Kill as well, to reach what left the group); when the destructor stops
  // waiting for its end; whether the background thread is to leave at once.
  std::chrono::milliseconds killGrace_;
  std::optional<StopWait::Clock::time_point> killAt_;
  bool killCalled_ = false;
  std::optional<StopWait::Clock::time_point> giveUpAt_;
  bool leaving_ = false;
  int resultCode_ = -1;
  std::unique_ptr<boost::thread> thread_;
  // Threads of earlier commands that may still be finishing (an exit slot that started
  // the next command runs on one); joined before the executor goes.
  std::list<std::unique_ptr<boost::thread>> earlierThreads_;
  // Set by the background thread at the fork without the lock, so that Kill can wait for
  // it and never signals the process id of an earlier command.
  std::atomic<int> childPid_{-1};
  std::atomic<bool> forkDone_{false};
  bool exited_ = false;
  // The descendants Kill signalled for the current command, with their start times: a later
  // kill reaches those that outlived the child, and the command ends when they have ended.
  std::vector<std::pair<int, unsigned long long>> signalled_;
  // The running command's group, kept by the process's stop until the child is reaped; taken
  // alone or last under the executor's lock.
  std::mutex groupKeeperMutex_;
  StopWait::Keeper groupKeeper_;
  // Ends the running command's group when the stop begins: SIGTERM, and SIGKILL shortly after.
  StopWait::Keeper stopHook_;
  std::atomic<bool> endedByStop_{false};
};

} // namespace TarvoFramework
} // namespace Brinewright
