/*
 * Measures elapsed time without a ticking thread: a running count is worked out from the monotonic
 * clock at each reading. Pausing and resuming convert the stored number between a start time and a
 * count, so it has to change together with the running flag, under the counter's own lock. The
 * millisecond methods go through the ones in seconds.
 */
#include "TarvoFramework/concurrency/TimeCounter.h"

#include "TarvoFramework/concurrency/SystemClocks.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Brinewright {
namespace TarvoFramework {

namespace {

// Rounds down and clamps, because converting a double outside the range of unsigned is undefined:
// 749.6 gives 749, and a negative value gives 0.
unsigned WholeMilliseconds(double ms) {
  ms = std::floor(ms);
  if (ms <= 0)
    return 0;
  if (ms >= std::numeric_limits<unsigned>::max())
    return std::numeric_limits<unsigned>::max();
  return static_cast<unsigned>(ms);
}

} // namespace

TimeCounter::TimeCounter(unsigned countMs, bool running)
    : running_(running), value_(running ? GetMonotonicTimerSeconds() : countMs / 1000.0) {}

ILockableConcept &TimeCounter::Mutex() const {
  return const_cast<ILockableConcept &>(static_cast<const ILockableConcept &>(*this));
}

bool TimeCounter::IsRunning() const {
  return running_;
}

// Takes no lock itself; the callers hold it, so that flag and value belong together.
double TimeCounter::CountSec() const {
  return running_ ? GetMonotonicTimerSeconds() - value_ : value_;
}

double TimeCounter::GetCountSec() const {
  Lock lock(Mutex());
  return CountSec();
}

unsigned TimeCounter::GetCount() const {
  return WholeMilliseconds(GetCountSec() * 1000.0);
}

void TimeCounter::SetCountSec(double seconds) {
  Lock lock(*this);
  // Setting 5 s at clock time 100 stores 95, so at 102 the count reads 7.
  value_ = running_ ? GetMonotonicTimerSeconds() - seconds : seconds;
}

void TimeCounter::SetCount(unsigned milliseconds) {
  SetCountSec(milliseconds / 1000.0);
}

void TimeCounter::ResetSec(double seconds, bool running) {
  Lock lock(*this);
  running_ = running;
  value_ = running ? GetMonotonicTimerSeconds() - seconds : seconds;
}

void TimeCounter::Reset(unsigned milliseconds, bool running) {
  ResetSec(milliseconds / 1000.0, running);
}

void TimeCounter::Pause() {
  Lock lock(*this);
  if (!running_)
    return;
  // The count must be taken before the flag is cleared, since CountSec chooses its formula by the
  // flag.
  value_ = CountSec();
  running_ = false;
}

void TimeCounter::Resume() {
  Lock lock(*this);
  if (running_)
    return;
  // A count of 7 resumed at clock time 200 stores 193, so the time spent paused is not counted.
  value_ = GetMonotonicTimerSeconds() - value_;
  running_ = true;
}

double TimeCounter::RemainingSec(double limit) const {
  if (limit < 0)
    throw std::invalid_argument("TimeCounter::RemainingSec: limit must be a non-negative number");
  double remaining = limit - GetCountSec();
  return remaining > 0 ? remaining : 0;
}

// Computed in milliseconds, so that a counter standing at 0 reports exactly the limit.
unsigned TimeCounter::Remaining(unsigned limitMs) const {
  return WholeMilliseconds(static_cast<double>(limitMs) - GetCountSec() * 1000.0);
}

} // namespace TarvoFramework
} // namespace Brinewright
