#pragma once
// The packet protocols' timing: their one-shot timers, which each reset replaces, and the
// stop that ends their threads' pauses.

#include "TarvoFramework/concurrency/Timer.h"
#include "TarvoFramework/concurrency/TimerCollection.h"
#include "TarvoFramework/stop/StopWait.h"

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace Brinewright {
namespace UmodemLib {

using ProtocolTimers = TarvoFramework::TimerCollection<void *>;

// Seconds of a protocol setting in milliseconds of this run: tests shorten them by a factor.
inline unsigned ScaledMilliseconds(double seconds, double scale) {
  const double ms = seconds * 1000.0 * scale;
  return ms >= static_cast<double>(UINT_MAX) ? UINT_MAX : static_cast<unsigned>(std::max(ms, 0.0));
}

class ProtocolTimer {
public:
  // Replaces the timer by a new one of the period, running or stopped. Runs under the
  // collection's own lock, which its thread holds while an expiry runs: callers must not hold
  // a lock that an expiry takes, or the two orders meet.
  void Replace(ProtocolTimers &timers, unsigned milliseconds, bool running,
               const std::function<void()> &onExpiry) {
    boost::unique_lock<TarvoFramework::ILockableConcept> lock(timers);
    Drop(timers);
    if (timers.IsShutdown())
      return;
    timer =
        timers.InsertTimer(new TarvoFramework::Timer(std::max(1u, milliseconds), false, running));
    // Subscribed under the collection's lock, which its thread needs to fire the timer.
    connection = timer->SubscribeTimerExpired([onExpiry](TarvoFramework::Timer &) { onExpiry(); });
  }
  // Removes the timer: nothing fires.
  void Drop(ProtocolTimers &timers) {
    boost::unique_lock<TarvoFramework::ILockableConcept> lock(timers);
    if (timer)
      timers.RemoveTimer(timer);
    connection.reset();
    timer.reset();
  }

private:
  boost::shared_ptr<TarvoFramework::Timer> timer;
  TarvoFramework::SignalConnection connection;
};

// Set once at shutdown; ends every pause at once, so no thread outlives it by a pause.
class ProtocolStop {
public:
  // Waits the time; false when the stop came first.
  bool Pause(unsigned milliseconds) {
    const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
    std::unique_lock<std::mutex> lock(mutex);
    return !stop.WaitFor(lock, ended, std::chrono::milliseconds(milliseconds),
                         [&] { return stopped || stop.Requested(); });
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopped = true;
    }
    ended.notify_all();
  }
  bool Stopped() {
    std::lock_guard<std::mutex> lock(mutex);
    return stopped;
  }

private:
  std::mutex mutex;
  std::condition_variable ended;
  bool stopped = false;
};

} // namespace UmodemLib
} // namespace Brinewright
