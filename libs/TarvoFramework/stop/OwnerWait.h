#pragma once

#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/stop/StopWait.h"

#include <algorithm>

namespace Brinewright {
namespace TarvoFramework {

// A wait on a semaphore that its owner posts when it stops (a serving loop's wake-up, a gate
// held for one write, a thread's start): the program's stop does not cut it short, since the
// loop serves until its owner's stop, which the program's stop runs, and a cut wait would only
// make the loop spin; the stop's deadline bounds it. True when a count was taken, false when
// the time or the stop's deadline passed.
inline bool AcquireUntilOwnerStops(const StopWait &stop, Semaphore &wake,
                                   StopWait::Clock::time_point until) {
  if (stop.Acquire(wake, until))
    return true;
  if (!stop.Requested())
    return false;
  return StopWait().Acquire(wake, std::min(until, stop.Deadline()));
}

inline bool AcquireUntilOwnerStops(const StopWait &stop, Semaphore &wake,
                                   StopWait::Clock::duration timeout) {
  return AcquireUntilOwnerStops(stop, wake, StopWait::Until(timeout));
}

// Without a time of its own: only a post or the stop's deadline ends it.
inline bool AcquireUntilOwnerStops(const StopWait &stop, Semaphore &wake) {
  return AcquireUntilOwnerStops(stop, wake, StopWait::Clock::time_point::max());
}

} // namespace TarvoFramework
} // namespace Brinewright
