#pragma once

#include "TarvoFramework/concurrency/LockableConceptMutex.h"

#include <atomic>

namespace Brinewright {
namespace TarvoFramework {

// A stopwatch on the monotonic clock with pause and resume; measures elapsed time and
// what is left of a time-out.
class TimeCounter : public LockableConceptMutex {
public:
  // Running: counts from 0 starting now (countMs is not used). Paused: holds countMs.
  TimeCounter(unsigned countMs, bool running);

  bool IsRunning() const;
  double GetCountSec() const;
  unsigned GetCount() const;
  // Running, the count continues from the given value.
  void SetCountSec(double seconds);
  void SetCount(unsigned milliseconds);
  void ResetSec(double seconds, bool running);
  void Reset(unsigned milliseconds, bool running);
  void Pause();
  // Continues from where the count stopped.
  void Resume();
  // The limit minus the count, 0 once the count exceeds it; a negative limit is refused.
  double RemainingSec(double limit) const;
  unsigned Remaining(unsigned limitMs) const;

private:
  using Lock = boost::unique_lock<ILockableConcept>;

  ILockableConcept &Mutex() const;
  double CountSec() const;

  std::atomic<bool> running_;
  // Running: the monotonic time at which the count was 0; paused: the count itself.
  double value_;
};

} // namespace TarvoFramework
} // namespace Brinewright
