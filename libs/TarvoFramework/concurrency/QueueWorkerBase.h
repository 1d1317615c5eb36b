#pragma once

#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"

#include <atomic>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/thread/lock_types.hpp>
#include <boost/thread/thread.hpp>
#include <stdexcept>

namespace Brinewright {
namespace TarvoFramework {

// One thread that waits on a queue and hands each entry on, so that other threads can
// post work and return at once. It goes from constructed to running (Initialize) to shut
// down (Shutdown) and cannot be started again.
//
// Locks: the worker's own recursive mutex guards state changes; the firing mutex is held
// while any of its signals fires (subscribers take GetFiringMutex to exclude a firing).
// Reading and delivering never take the worker's own lock, so a producer that holds it
// while it waits for queue space cannot block the thread.
//
// A subclass that overrides the thread's hooks (DetermineReadTimeout, the OnAnnounce
// operations) shuts the worker down in its own destructor, before its parts are gone.
class QueueWorkerBase : public LockableConceptMutex, private boost::noncopyable {
public:
  enum QueueEntryType {
    QET_WORK_ITEM = 0,    // an item for the subscribers
    QET_SHUTDOWN = 1,     // the thread ends
    QET_READ_TIMEOUT = 2, // the wait for an entry ran out
    QET_WAKEUP = 3,       // the thread re-evaluates its time-out
  };

  class AlreadyInitialized : public std::runtime_error {
  public:
    explicit AlreadyInitialized(const std::string &message) : std::runtime_error(message) {}
  };
  class NotInitialized : public std::runtime_error {
  public:
    explicit NotInitialized(const std::string &message) : std::runtime_error(message) {}
  };
  class ShutdownRequested : public std::runtime_error {
  public:
    explicit ShutdownRequested(const std::string &message) : std::runtime_error(message) {}
  };

  using WorkerSignal = boost::signals2::signal<void(QueueWorkerBase &)>;

  QueueWorkerBase();
  ~QueueWorkerBase() override;

  virtual LockableConceptMutex &GetFiringMutex();
  // Starts the thread; AlreadyInitialized or ShutdownRequested when it ran before.
  virtual void Initialize();
  virtual bool IsInitialized();
  virtual bool IsShutdown();
  // Fires ShutdownWarning on the calling thread, queues the end behind the entries already
  // queued (the thread still delivers them) and joins the thread. Not from a slot running on
  // the worker's own thread.
  virtual void Shutdown();

  // Signals fired with the firing mutex held; ShutdownWarning fires on the thread that
  // shuts down, the others on the worker thread.
  virtual SignalConnection SubscribeReadTimeout(const WorkerSignal::slot_type &slot);
  virtual SignalConnection SubscribeShutdownWarning(const WorkerSignal::slot_type &slot);
  virtual SignalConnection SubscribeWakeup(const WorkerSignal::slot_type &slot);

protected:
  using Lock = boost::unique_lock<ILockableConcept>;

  virtual void BackgroundThreadFunc();
  // Whether the worker may be initialised (forInitialize) or used; otherwise false, or the
  // matching exception when throwOnError is set.
  virtual bool CheckState(bool forInitialize, bool throwOnError);
  // Milliseconds for the next wait; negative waits without limit.
  virtual int DetermineReadTimeout();
  // Shuts down, first releasing the caller's lock on the worker when one is given (it stays
  // released), so that slots which lock the worker cannot block the join.
  virtual void _Shutdown(Lock *callerLock);
  // Reads (and delivers) one entry, waiting at most timeoutMs when not negative.
  virtual QueueEntryType ReadQueueEntry(int timeoutMs) = 0;
  virtual void WriteQueueEntry(QueueEntryType type) = 0;
  virtual void OnAnnounceShutdownWarning();
  virtual void OnAnnounceTimeout();
  virtual void OnAnnounceWakeup();

  // The class name of the worker as its run-time type information gives it.
  std::string TypeName();

private:
  std::atomic<bool> initialized_{false};
  std::atomic<bool> shutDown_{false};
  boost::shared_ptr<boost::thread> thread_;
  WorkerSignal readTimeoutSignal_;
  WorkerSignal shutdownWarningSignal_;
  WorkerSignal wakeupSignal_;
  LockableConceptMutex firingMutex_;
};

} // namespace TarvoFramework
} // namespace Brinewright
