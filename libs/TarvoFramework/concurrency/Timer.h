#pragma once

#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/concurrency/SystemClocks.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/weak_ptr.hpp>

namespace Brinewright {
namespace TarvoFramework {

class Timer;

// What a timer needs of the collection that runs it.
class TimerCollectionBase {
public:
  virtual ~TimerCollectionBase() = default;
  // Takes ownership of a timer made with new and returns the shared pointer that owns it.
  virtual boost::shared_ptr<Timer> InsertTimer(Timer *timer) = 0;
  virtual void RemoveAll() = 0;
  virtual void RemoveTimer(boost::shared_ptr<Timer> timer) = 0;
  virtual void RemoveTimer(Timer *timer) = 0;
  // The timer changed: the collection computes its next wait again.
  virtual void Update(Timer &timer) = 0;
};

// A one-shot (optionally retriggering) millisecond timer on the uptime clock; its
// collection's thread fires TimerExpired when the period has passed. A count of 0 never
// runs down: such a timer reads as expired and never fires.
//
// The operations that take a float "now" keep the uptime form of GetSystemUpTimeSeconds
// (negative: read the clock); the timer itself keeps time at full precision.
//
// A timer never calls its owner or fires its signal while holding its own lock, so slots
// and the owner may call back into it. It refers to its owner without keeping it alive
// (a collection that its timers kept alive would never stop its thread): a timer tells
// nobody once the last shared pointer to the collection is gone.
class Timer : public LockableConceptMutex {
public:
  using TimerExpiredSignal = boost::signals2::signal<void(Timer &)>;

  Timer(unsigned count, bool retriggers, bool start,
        boost::shared_ptr<TimerCollectionBase> owner = {});
  // A new timer with its own lock and signal and no owner, assigned from the other.
  Timer(const Timer &other);
  // Copies the times and the flag; keeps its own owner and subscribers, then tells the owner.
  Timer &operator=(const Timer &other);
  ~Timer() override;

  // Orders by start (stopped first), paused remaining, count, retriggers: -1, 0 or 1.
  virtual int Compare(const Timer &other) const;

  unsigned FullCount() const;
  void FullCount(unsigned count);
  bool Retriggers() const;
  void Retriggers(bool retriggers);
  boost::shared_ptr<TimerCollectionBase> Owner() const;
  bool Running() const;

  unsigned Elapsed(float now = -1) const;
  unsigned Elapsed(UpTimeClock::time_point now) const;
  unsigned Remaining(float now = -1) const;
  unsigned Remaining(UpTimeClock::time_point now) const;
  bool Expired(float now = -1) const;
  bool Expired(UpTimeClock::time_point now) const;

  void Restart(unsigned count, bool retriggers, bool start);
  // Stops the timer; it then reads as expired.
  void Reset();
  // Keeps the remaining time until Resume.
  void Pause();
  void Resume();

  // Fires TimerExpired when the period has passed; returns whether it fired. A one-shot
  // timer stops; a retriggering one moves on by whole periods.
  bool UpdateAndFire(float now = -1);
  bool UpdateAndFire(UpTimeClock::time_point now);

  SignalConnection SubscribeTimerExpired(const TimerExpiredSignal::slot_type &slot);

private:
  using Lock = boost::unique_lock<ILockableConcept>;

  ILockableConcept &Mutex() const;
  static double Seconds(float now);
  unsigned ElapsedAt(double now) const;
  unsigned RemainingAt(double now) const;
  bool ExpiredAt(double now) const;
  bool UpdateAndFireAt(double now);
  void TellOwner();

  bool running_;
  double start_; // uptime seconds at which the current period began, while running
  unsigned pausedRemaining_;
  unsigned count_;
  bool retriggers_;
  boost::weak_ptr<TimerCollectionBase> owner_;
  TimerExpiredSignal timerExpiredSignal_;
};

} // namespace TarvoFramework
} // namespace Brinewright
