#pragma once

#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/stop/StopWait.h"

#include <chrono>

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
  // True when the semaphore was posted within the time, or the program stops (which ends
  // the thread as its owner's stop does).
  virtual bool WaitForStop(TarvoFramework::Semaphore &stop, unsigned milliseconds) {
    const TarvoFramework::StopWait &program = TarvoFramework::StopWait::Process();
    if (milliseconds == 0)
      return stop.TryWait() || program.Requested();
    return program.AcquireFor(stop, std::chrono::milliseconds(milliseconds)) || program.Requested();
  }
};

} // namespace Nereon
} // namespace Brinewright
