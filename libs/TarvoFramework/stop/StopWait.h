#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

class Semaphore;

// The one stop of a program, and the one way its code waits: every pause, wait for a
// condition or a reply, back-off and join ends when the stop begins, so that no wait holds a
// stop up (the process monitor kills a program that has not ended 10 s after its signal).
//
// A join needs no bound of its own: a thread still busy when the stop's deadline passes
// does not hold the program, which then keeps what it holds and ends (see Keep).
//
// Each object broker has one; StopWait::Process() is that of the program's server broker
// (any code can wait through it without being handed the broker). A wait returns false when
// the stop ended it; the caller unwinds. No wait looks at the stop on a timer (each wake-up
// is paid in the vehicle's power): a wait on another owner's condition variable, or on a
// semaphore, is known to the stop while it lasts, and Begin wakes it.
//
// What the program holds (events not yet delivered, queues, a powered device) is named by
// Keep: should the stop's deadline pass with a thread still busy, the process's stop signal
// handling runs every keeper, each within a bound of its own, and ends the program
// (StopSignals).
class StopWait {
private:
  // A wait on another owner's condition variable, known to the stop while it lasts. Begin sets
  // pending while it has yet to notify it; the wait does not end while pending holds, since
  // Begin may still use the mutex and the variable.
  struct ConditionWait {
    std::mutex *mutex = nullptr;
    std::condition_variable *cv = nullptr;
    bool pending = false;
  };
  class Waiting {
  public:
    Waiting(const StopWait &stop, std::unique_lock<std::mutex> &lock, std::condition_variable &cv);
    ~Waiting();
    Waiting(const Waiting &) = delete;
    Waiting &operator=(const Waiting &) = delete;

  private:
    const StopWait &stop;
    std::unique_lock<std::mutex> &lock;
    ConditionWait entry;
  };
  // A wait on a semaphore, known to the stop while it lasts; posted once Begin posted for it.
  struct SemaphoreWait {
    Semaphore *semaphore = nullptr;
    bool posted = false;
  };

public:
  typedef std::chrono::steady_clock Clock;
  // How often PollUntil looks at a condition that nobody notifies; no other wait uses it.
  static constexpr std::chrono::milliseconds slice{50};

  // A keeper of what the program holds, or a hook: removed when the handle goes, once it
  // has finished running if it runs.
  class Keeper {
  public:
    Keeper() = default;
    Keeper(Keeper &&other) noexcept : release(std::move(other.release)) { other.release = {}; }
    Keeper &operator=(Keeper &&other) noexcept {
      if (this != &other) {
        Reset();
        release = std::move(other.release);
        other.release = {};
      }
      return *this;
    }
    Keeper(const Keeper &) = delete;
    Keeper &operator=(const Keeper &) = delete;
    ~Keeper() { Reset(); }
    void Reset() {
      if (release)
        std::exchange(release, {})();
    }

  private:
    friend class StopWait;
    explicit Keeper(std::function<void()> release) : release(std::move(release)) {}
    std::function<void()> release;
  };

  StopWait() = default;
  StopWait(const StopWait &) = delete;
  StopWait &operator=(const StopWait &) = delete;

  // Begins the stop, to end by deadline, and wakes every wait. The earliest deadline given
  // holds; returns true for the first call only.
  bool Begin(Clock::time_point deadline);
  bool Requested() const { return deadline.load() != noStop; }
  // Clock::time_point::max() until the stop begins.
  Clock::time_point Deadline() const;
  // What is left until the deadline (never below zero); duration::max() before the stop.
  Clock::duration Left() const;

  // A pause: true when it ran its whole time, false when the stop ended it (at once once
  // the stop has begun).
  bool SleepFor(Clock::duration pause) const;
  bool SleepUntil(Clock::time_point until) const;

  // Waits on cv (whose owner notifies it) until ready() holds, the time passes or the stop
  // begins; returns ready(). The lock is held on return, as with std::condition_variable.
  // Begin notifies cv under the lock's mutex, so a stop that begins between a look at it and
  // the wait is not missed: the stop must not begin on a thread that holds that mutex for
  // long (Begin gives up on it after beginLockBound).
  template <class Predicate>
  bool WaitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &cv,
                 Clock::time_point until, Predicate ready) const {
    if (ready())
      return true;
    const Waiting waiting(*this, lock, cv);
    while (!ready()) {
      if (Requested() || Clock::now() >= until)
        return false;
      if (until == Clock::time_point::max())
        cv.wait(lock);
      else
        cv.wait_until(lock, until);
    }
    return true;
  }
  template <class Predicate>
  bool WaitFor(std::unique_lock<std::mutex> &lock, std::condition_variable &cv,
               Clock::duration timeout, Predicate ready) const {
    return WaitUntil(lock, cv, Until(timeout), ready);
  }
  // Without a time of its own: only ready() or the stop ends it.
  template <class Predicate>
  bool Wait(std::unique_lock<std::mutex> &lock, std::condition_variable &cv,
            Predicate ready) const {
    return WaitUntil(lock, cv, Clock::time_point::max(), ready);
  }
  // Looks at done every slice until it holds, the time passes or the stop begins; returns
  // done(). Only for a condition that nobody notifies (a semaphore has Acquire, a condition
  // with an owner WaitUntil), and never for an idle wait: each look is a wake-up.
  bool PollUntil(Clock::time_point until, const std::function<bool()> &done) const;
  // Takes a count of the semaphore: true when one was taken, false when the time passed or
  // the stop began first. Begin posts the semaphore once for each such wait and the wait
  // takes that count back, so the stop leaves the semaphore's count as it was.
  bool Acquire(Semaphore &semaphore, Clock::time_point until) const;
  bool AcquireFor(Semaphore &semaphore, Clock::duration timeout) const {
    return Acquire(semaphore, Until(timeout));
  }
  // The longest Begin tries for the mutex of a wait on another condition variable, should
  // that mutex be held (by the thread that begins the stop, say): the wait was notified
  // all the same, and only one that was just about to wait may then miss the stop.
  static constexpr std::chrono::milliseconds beginLockBound{200};

  // What a keeper keeps, in the order the last resort runs them: the local writes first
  // (milliseconds each), then the device's safe state (a verb), then the names and entries
  // held at peers (remote calls).
  enum class KeepOrder { LocalWrite, DeviceSafe, Names };

  // Names what must be written or made safe should the deadline pass with a thread still
  // busy (see StopSignals): a local write of milliseconds, never an unbounded wait on a peer
  // (a verb or a remote call, kept in its own order, has a bound of its own).
  Keeper Keep(std::string what, std::function<void()> keep,
              KeepOrder order = KeepOrder::LocalWrite);
  // Runs every keeper in KeepOrder, newest first within each; each failure is given to failed
  // with the keeper's name.
  void RunKeepers(const std::function<void(const std::string &, const std::string &)> &failed);
  // The last resort's run: the keepers in the same order, each on a thread of its own for at
  // most its share of the time until end (never more than its order's cap, never less than
  // keeperFloor); one still running then is left to itself and the next one runs, so that no
  // keeper starves another. Each order's share keeps back the reserves of the orders after it.
  // Returns the closing line: "kept: A, B; not kept: C (did not finish within N ms)".
  std::string
  RunKeepersWithin(Clock::time_point end,
                   const std::function<void(const std::string &, const std::string &)> &failed);
  // The most one keeper of each order gets, and what each order is sure of even when the
  // orders before it used their share (a names keeper bounds its calls at 300 ms).
  static std::chrono::milliseconds KeeperCap(KeepOrder order);
  static std::chrono::milliseconds OrderReserve(KeepOrder order);
  static constexpr std::chrono::milliseconds keeperFloor{50};

  // Called on the thread that begins the stop, after every wait was woken.
  Keeper OnBegin(std::function<void(Clock::time_point)> begun);

  // The step of the stop under way ("unregistering", "joining the sampling thread"), for the
  // line that tells which step held the stop when its deadline passed.
  class Step {
  public:
    Step(StopWait &stop, std::string what);
    ~Step();
    Step(const Step &) = delete;
    Step &operator=(const Step &) = delete;

  private:
    StopWait &stop;
    std::string previous;
  };
  std::string CurrentStep() const;

  // The stop of the program's server broker while one lives, else one that never begins (a
  // tool or a test that has none).
  static StopWait &Process();
  // For the server broker: makes its stop the process's while the handle lives, unless
  // another one is already.
  static Keeper MakeProcessStop(StopWait &stop);

  // Clock::now() + timeout, without overflow.
  static Clock::time_point Until(Clock::duration timeout);

private:
  static constexpr Clock::rep noStop = Clock::duration::max().count();

  std::atomic<Clock::rep> deadline{noStop};
  mutable std::mutex mutex; // guards what follows
  mutable std::condition_variable begun;
  // Run under its own lock, so that its handle's removal waits for a run under way.
  template <class Function> struct Entry {
    std::string what;
    KeepOrder order = KeepOrder::LocalWrite;
    std::mutex running;
    Function run;                     // guarded by running
    std::atomic<bool> removed{false}; // set before run is cleared, looked at without the lock
  };
  typedef Entry<std::function<void()>> KeeperEntry;
  typedef Entry<std::function<void(Clock::time_point)>> HookEntry;
  template <class E> static Keeper Removal(const std::shared_ptr<E> &entry);
  std::vector<std::shared_ptr<KeeperEntry>> LiveKeepersInOrder();
  std::list<std::shared_ptr<KeeperEntry>> keepers;
  std::list<std::shared_ptr<HookEntry>> beginHooks;
  std::string step;

  void WakeWaits() const;
  // Taken inside a waiting thread's own mutex, never around it.
  mutable std::mutex waitsMutex; // guards the two lists and their entries' flags
  mutable std::vector<ConditionWait *> conditionWaits;
  mutable std::vector<SemaphoreWait *> semaphoreWaits;
};

} // namespace TarvoFramework
} // namespace Brinewright
