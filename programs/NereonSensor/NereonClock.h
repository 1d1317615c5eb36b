#pragma once

#include "TarvoFramework/concurrency/Semaphore.h"

#include <sys/time.h>

namespace Brinewright {
namespace Nereon {

// The time source of the every-minute thread: the system clock, and the wait
// on the stop semaphore between two passes. Tests put a clock of their own
// here to run through hours of minutes at once.
class NereonClock {
public:
  virtual ~NereonClock() = default;
  // False when the clock cannot be read.
  virtual bool Now(timeval &now) { return gettimeofday(&now, nullptr) == 0; }
  // True when the semaphore was posted within the time.
  virtual bool WaitForStop(TarvoFramework::Semaphore &stop, unsigned milliseconds) {
    return milliseconds == 0 ? stop.TryWait() : stop.TimedWait(milliseconds, false);
  }
};

} // namespace Nereon
} // namespace Brinewright
