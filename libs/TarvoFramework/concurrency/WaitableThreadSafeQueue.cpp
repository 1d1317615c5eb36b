/*
 * Does the timed sleeping and the hint setting for the blocking queues. A wait first tries the
 * semaphore without sleeping, so a count already there is taken even when the time is used up, and
 * then sleeps only for what is left.
 */
#include "TarvoFramework/concurrency/WaitableThreadSafeQueue.h"

#include "TarvoFramework/concurrency/SystemClocks.h"

#include <cmath>

namespace Brinewright {
namespace TarvoFramework {

namespace {

bool WaitRest(double elapsedMs, unsigned timeoutMs, Semaphore &semaphore) {
  double whole = std::floor(elapsedMs);
  if (whole < 0)
    whole = 0;
  // Tested before the subtraction, which would wrap around in unsigned arithmetic. With a limit of
  // 200 and 50.7 ms gone, the wait is 150 ms.
  if (whole >= timeoutMs)
    return false;
  return semaphore.TimedWait(timeoutMs - static_cast<unsigned>(whole), false);
}

} // namespace

bool WaitableThreadSafeQueueTools::AwaitSem(float startUptime, unsigned timeoutMs,
                                            Semaphore &semaphore) {
  if (semaphore.TryWait())
    return true;
  return WaitRest((GetSystemUpTimeSeconds() - startUptime) * 1000.0, timeoutMs, semaphore);
}

bool WaitableThreadSafeQueueTools::AwaitSem(std::chrono::steady_clock::time_point start,
                                            unsigned timeoutMs, Semaphore &semaphore) {
  if (semaphore.TryWait())
    return true;
  std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  return WaitRest(elapsed.count(), timeoutMs, semaphore);
}

void WaitableThreadSafeQueueTools::SetHint(Semaphore &semaphore, int count) {
  // Moves one count at a time and reads the semaphore again, since waiters take counts without the
  // queue's lock.
  for (;;) {
    int current = semaphore.GetCount();
    if (current == count)
      return;
    if (current < count)
      semaphore.Post();
    else
      semaphore.TryWait(); // losing the count to a waiter leaves it lower all the same
  }
}

} // namespace TarvoFramework
} // namespace Brinewright
