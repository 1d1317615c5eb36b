#pragma once

#include "ProcInfoSet.h"

#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/concurrency/ThreadSafeQueue.h"
#include "TarvoFramework/logging/Logger.h"

#include <atomic>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <string>

namespace Brinewright {
namespace PelmMonitor {

// Launches the monitor's children and reports when each has started, failed to start or
// ended. One background thread does every fork and every reaping and fires both signals,
// so slots run on that thread one at a time. It sleeps in one select() over a self-pipe
// (and the wake-ups of SIGCHLD); other threads queue launches and wake it with a frame on
// the self-pipe. Before every wait it asks the compute-time subscribers how long it may
// sleep, which lets the monitor keep its deadlines without a thread of its own.
//
// An error in a pass of the background thread (a slot that throws, a failed wait) is
// logged at LT_ERROR and the thread goes on after a short pause.
class ProcManager : private boost::noncopyable {
public:
  enum PMReport {
    LAUNCHED = 0,      // the fork succeeded; the record holds pid and start time
    LAUNCH_FAILED = 1, // failed before or at the fork, or the child wrote a failure text
    COMPLETE = 2       // a launched child ended without a failure text
  };

  // Slots may lower or raise the limit: -1 no limit, else milliseconds.
  using ComputeTimeSignal = boost::signals2::signal<void(ProcManager &, int &)>;
  using ReportSignal = boost::signals2::signal<void(ProcManager &, ProcInfoPtr, PMReport)>;

  class QueueElemBase {
  public:
    virtual ~QueueElemBase() = default;
    virtual void Do() = 0;
  };

  class LaunchQueueElem : public QueueElemBase {
  public:
    LaunchQueueElem(ProcManager &owner, const std::string &command, bool useShell,
                    const std::string &startDir, const ProcInfoPtr &procInfo);
    LaunchQueueElem(ProcManager &owner, const std::string &command, bool useShell,
                    const ProcInfoPtr &procInfo);
    void Do() override;

  private:
    ProcManager &owner;
    std::string command;
    bool useShell;
    std::string startDir;
    bool hasStartDir;
    ProcInfoPtr procInfo;
  };

  // The logger receives the errors of the background thread; empty: they go nowhere.
  explicit ProcManager(const boost::shared_ptr<TarvoFramework::Logger> &logger =
                           boost::shared_ptr<TarvoFramework::Logger>());
  // Stops a running background thread (the owner normally calls Shutdown first).
  virtual ~ProcManager();

  // Starts the background thread and returns once it is ready; std::runtime_error when a
  // thread already runs or none can be started.
  virtual void Init();
  // Queue a launch and return its record at once; std::logic_error when no thread runs or
  // it is shutting down. Also callable from a report slot (served in the next pass).
  virtual ProcInfoPtr Launch(const std::string &command, bool useShell);
  virtual ProcInfoPtr Launch(const std::string &command, const std::string &startDir,
                             bool useShell);
  // Makes the thread ask for a fresh time limit; nothing when no thread runs.
  virtual void ReEvaluate();
  // Runs the launches still queued, stops and joins the thread; nothing when none runs.
  // Must not be called from a slot.
  virtual void Shutdown();
  virtual TarvoFramework::SignalConnection
  SubscribeComputeTime(const ComputeTimeSignal::slot_type &slot);
  virtual TarvoFramework::SignalConnection SubscribeReports(const ReportSignal::slot_type &slot);

  void SetLogger(const boost::shared_ptr<TarvoFramework::Logger> &newLogger);

  // "LAUNCHED", "LAUNCH_FAILED", "COMPLETE", else the number followed by "?".
  static std::string ToString(PMReport report);

protected:
  void DoLaunch(const std::string &command, bool useShell, const std::string *startDir,
                const ProcInfoPtr &procInfo);
  void BackgroundThread();
  // One pass: the time limit, the wait and what it brought.
  void RunPass();
  void DrainLaunchQueue();
  void WriteDummy(const std::string &text);
  bool ReadDummy(std::string &text);

private:
  ProcInfoPtr QueueLaunch(const boost::shared_ptr<QueueElemBase> &element,
                          const ProcInfoPtr &procInfo);
  void LogError(const std::string &where);

  ProcInfoSet procInfoSet;
  ProcInfoPtr dummyProc; // the self-pipe
  TarvoFramework::Semaphore threadStarted;
  boost::shared_ptr<boost::thread> thread;
  std::atomic<bool> stopRequested{false};
  TarvoFramework::ThreadSafeQueue<boost::shared_ptr<QueueElemBase>> launchQueue;
  ComputeTimeSignal computeTimeSignal;
  ReportSignal reportSignal;

  boost::shared_ptr<TarvoFramework::Logger> logger; // read and written atomically
  // Ends the pause after an error early when Shutdown comes.
  TarvoFramework::Semaphore pauseEnd;
  // Guards thread, dummyProc and stopRequested against Launch, ReEvaluate and Shutdown
  // on other threads; never held while joining or by the background thread.
  boost::mutex stateMutex;
};

} // namespace PelmMonitor
} // namespace Brinewright
