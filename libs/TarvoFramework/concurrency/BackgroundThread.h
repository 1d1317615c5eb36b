#pragma once

#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/thread/thread.hpp>

namespace Brinewright {
namespace TarvoFramework {

// A thread that fires its Callback signal over and over, without pause, until the last
// slot returns false, no slot is connected, or a shutdown is asked for. A slot paces
// itself. After the calls end the thread stays until Shutdown.
class BackgroundThread : public LockableConceptMutex {
public:
  using CallbackSignal = boost::signals2::signal<bool(BackgroundThread &)>;

  BackgroundThread();
  // Shuts the thread down, so that it never runs on a destroyed object.
  ~BackgroundThread() override;
  BackgroundThread(const BackgroundThread &) = delete;
  BackgroundThread &operator=(const BackgroundThread &) = delete;

  // Starts the thread once; the first callback runs only after Initialize has returned.
  virtual void Initialize();
  bool Initialized();
  // Whether a shutdown has been asked for.
  bool ShutdownQueued();
  // Asks the thread to end and joins it; nothing when not running. Not from a slot.
  virtual void Shutdown();
  SignalConnection SubscribeCallback(const CallbackSignal::slot_type &slot);
  LockableConceptMutex &FiringMutex();

protected:
  virtual void ThreadFunction();

private:
  using Lock = boost::unique_lock<ILockableConcept>;

  bool initialized_ = false;
  boost::shared_ptr<boost::thread> thread_;
  LockableConceptMutex firingMutex_;
  Semaphore shutdownSemaphore_; // count 1: a shutdown has been asked for
  CallbackSignal callbackSignal_;
};

} // namespace TarvoFramework
} // namespace Brinewright
