/*
 * Keeps a running timer as the uptime at which its period began and a stopped one as the
 * milliseconds it had left, and derives elapsed, remaining and expired from these on request.
 * Float and time-point readings both become double uptime seconds and share one calculation.
 * Starting, pausing, resuming and resetting change the state under the timer's lock and tell the
 * owner after its release, so that the owner can compute its wait again. Methods call each other
 * with that lock held, so it must be recursive.
 */
#include "TarvoFramework/concurrency/Timer.h"

#include <cmath>
#include <limits>
#include <tuple>

namespace Brinewright {
namespace TarvoFramework {

namespace {

// Rounds down, so 0.0019 s gives 1 and a period never counts as over early. The limits are tested
// before the cast because converting a double outside the range of unsigned is undefined.
unsigned WholeMilliseconds(double seconds) {
  double ms = std::floor(seconds * 1000.0);
  if (ms <= 0)
    return 0;
  if (ms >= std::numeric_limits<unsigned>::max())
    return std::numeric_limits<unsigned>::max();
  return static_cast<unsigned>(ms);
}

double NowSeconds() {
  return UpTimeClock::Seconds(UpTimeClock::now());
}

template <class V> int Order(const V &a, const V &b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

// A timer built stopped has its whole count left: it reads as not expired, and Resume gives it a
// full period. The owner is not told here; inserting the timer wakes the collection.
Timer::Timer(unsigned count, bool retriggers, bool start,
             boost::shared_ptr<TimerCollectionBase> owner)
    : running_(start), start_(start ? NowSeconds() : -1), pausedRemaining_(count), count_(count),
      retriggers_(retriggers), owner_(owner) {}

Timer::Timer(const Timer &other)
    : LockableConceptMutex(), running_(false), start_(-1), pausedRemaining_(0), count_(0),
      retriggers_(false) {
  *this = other;
}

Timer &Timer::operator=(const Timer &other) {
  if (&other == this)
    return *this;
  bool running, retriggers;
  double start;
  unsigned pausedRemaining, count;
  {
    // The two locks are held one after the other, never together, so that two threads assigning a
    // pair of timers to each other cannot dead-lock.
    Lock lock(other.Mutex());
    running = other.running_;
    start = other.start_;
    pausedRemaining = other.pausedRemaining_;
    count = other.count_;
    retriggers = other.retriggers_;
  }
  {
    Lock lock(*this);
    running_ = running;
    // The start is copied as it is, so a copy of a running timer is due at the same moment as its
    // source.
    start_ = start;
    pausedRemaining_ = pausedRemaining;
    count_ = count;
    retriggers_ = retriggers;
  }
  TellOwner();
  return *this;
}

Timer::~Timer() = default;

ILockableConcept &Timer::Mutex() const {
  return const_cast<ILockableConcept &>(static_cast<const ILockableConcept &>(*this));
}

double Timer::Seconds(float now) {
  return now < 0 ? NowSeconds() : static_cast<double>(now);
}

int Timer::Compare(const Timer &other) const {
  if (&other == this)
    return 0;
  // Each timer is read under its own lock alone, so that two threads comparing the same
  // pair in opposite order cannot dead-lock.
  auto key = [](const Timer &t) {
    Lock lock(t.Mutex());
    return std::make_tuple(t.running_, t.running_ ? t.start_ : -1.0, t.pausedRemaining_, t.count_,
                           t.retriggers_);
  };
  return Order(key(*this), key(other));
}

unsigned Timer::FullCount() const {
  Lock lock(Mutex());
  return count_;
}

void Timer::FullCount(unsigned count) {
  count_ = count;
}

bool Timer::Retriggers() const {
  Lock lock(Mutex());
  return retriggers_;
}

// The owner is not told, as the flag does not alter when the current period ends.
void Timer::Retriggers(bool retriggers) {
  Lock lock(*this);
  retriggers_ = retriggers;
}

boost::shared_ptr<TimerCollectionBase> Timer::Owner() const {
  Lock lock(Mutex());
  return owner_.lock();
}

bool Timer::Running() const {
  Lock lock(Mutex());
  return running_;
}

unsigned Timer::Elapsed(float now) const {
  return ElapsedAt(Seconds(now));
}
unsigned Timer::Elapsed(UpTimeClock::time_point now) const {
  return ElapsedAt(UpTimeClock::Seconds(now));
}
unsigned Timer::Remaining(float now) const {
  return RemainingAt(Seconds(now));
}
unsigned Timer::Remaining(UpTimeClock::time_point now) const {
  return RemainingAt(UpTimeClock::Seconds(now));
}
bool Timer::Expired(float now) const {
  return ExpiredAt(Seconds(now));
}
bool Timer::Expired(UpTimeClock::time_point now) const {
  return ExpiredAt(UpTimeClock::Seconds(now));
}
bool Timer::UpdateAndFire(float now) {
  return UpdateAndFireAt(Seconds(now));
}
bool Timer::UpdateAndFire(UpTimeClock::time_point now) {
  return UpdateAndFireAt(UpTimeClock::Seconds(now));
}

unsigned Timer::ElapsedAt(double now) const {
  Lock lock(Mutex());
  if (running_)
    return now > start_ ? WholeMilliseconds(now - start_) : 0;
  // Paused with 400 of 1000 ms left this gives 600. After Reset nothing is left, so it gives the
  // full count and the timer reads as expired.
  return count_ != 0 && count_ > pausedRemaining_ ? count_ - pausedRemaining_ : 0;
}

unsigned Timer::RemainingAt(double now) const {
  Lock lock(Mutex());
  if (count_ == 0)
    return 0;
  unsigned elapsed = ElapsedAt(now);
  return elapsed > count_ ? 0 : count_ - elapsed;
}

bool Timer::ExpiredAt(double now) const {
  Lock lock(Mutex());
  return count_ == 0 || ElapsedAt(now) >= count_;
}

void Timer::Restart(unsigned count, bool retriggers, bool start) {
  bool tell;
  {
    Lock lock(*this);
    count_ = count;
    retriggers_ = retriggers;
    // Read before running_ is overwritten below. Stopping a timer that was already stopped leaves
    // the owner's wait as it was.
    tell = start || running_;
    if (start) {
      running_ = true;
      start_ = NowSeconds();
    } else {
      running_ = false;
      start_ = -1;
      pausedRemaining_ = 0;
    }
  }
  if (tell)
    TellOwner();
}

void Timer::Reset() {
  bool wasRunning;
  {
    Lock lock(*this);
    wasRunning = running_;
    running_ = false;
    start_ = -1;
    pausedRemaining_ = 0;
  }
  if (wasRunning)
    TellOwner();
}

void Timer::Pause() {
  {
    Lock lock(*this);
    if (!running_ || count_ == 0)
      return;
    pausedRemaining_ = RemainingAt(NowSeconds());
    running_ = false;
    start_ = -1;
  }
  TellOwner();
}

void Timer::Resume() {
  {
    Lock lock(*this);
    if (running_)
      return;
    // The start is set back by the time already used: with 400 of 1000 ms left it lies 0.6 s ago,
    // so the timer is due in 400 ms.
    double done = (static_cast<double>(count_) - static_cast<double>(pausedRemaining_)) / 1000.0;
    start_ = NowSeconds() - done;
    running_ = true;
  }
  TellOwner();
}

bool Timer::UpdateAndFireAt(double now) {
  {
    Lock lock(*this);
    // A count of 0 never runs down.
    if (!running_ || count_ == 0)
      return false;
    unsigned elapsed = now > start_ ? WholeMilliseconds(now - start_) : 0;
    if (elapsed < count_)
      return false;
    if (retriggers_) {
      // Whole periods, so that the next expiry lies within one period from now.
      start_ += static_cast<double>(elapsed / count_) * count_ / 1000.0;
    } else {
      running_ = false;
      start_ = -1;
      pausedRemaining_ = 0;
    }
  }
  timerExpiredSignal_(*this);
  return true;
}

SignalConnection Timer::SubscribeTimerExpired(const TimerExpiredSignal::slot_type &slot) {
  return GenericSubscribe(timerExpiredSignal_, slot);
}

void Timer::TellOwner() {
  // The shared pointer keeps the collection alive during the call, and Owner has released the
  // timer's lock by then.
  boost::shared_ptr<TimerCollectionBase> owner = Owner();
  if (owner)
    owner->Update(*this);
}

} // namespace TarvoFramework
} // namespace Brinewright
