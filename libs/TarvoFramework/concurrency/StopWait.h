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
// the stop ended it; the caller unwinds. Pauses wake at once; a wait on another condition
// variable looks at the stop every slice (a small fraction of the stop's bound), since that
// variable is notified by its own owner only.
//
// What the program holds (events not yet delivered, queues, a powered device) is named by
// Keep: should the stop's deadline pass with a thread still busy, the process's stop signal
// handling runs every keeper and ends the program (Tidings::StopSignals).
class StopWait {
public:
  typedef std::chrono::steady_clock Clock;
  // How often a wait on a condition variable of another owner looks at the stop.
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
  template <class Lock, class Predicate>
  bool WaitUntil(Lock &lock, std::condition_variable &cv, Clock::time_point until,
                 Predicate ready) const {
    while (!ready()) {
      if (Requested())
        return false;
      const auto now = Clock::now();
      if (now >= until)
        return false;
      cv.wait_until(lock, std::min(until, now + slice));
    }
    return true;
  }
  template <class Lock, class Predicate>
  bool WaitFor(Lock &lock, std::condition_variable &cv, Clock::duration timeout,
               Predicate ready) const {
    return WaitUntil(lock, cv, Until(timeout), ready);
  }
  // Without a time of its own: only ready() or the stop ends it.
  template <class Lock, class Predicate>
  bool Wait(Lock &lock, std::condition_variable &cv, Predicate ready) const {
    return WaitUntil(lock, cv, Clock::time_point::max(), ready);
  }
  // Polls done every slice until it holds, the time passes or the stop begins; returns done().
  bool PollUntil(Clock::time_point until, const std::function<bool()> &done) const;
  // Takes a count of the semaphore: true when one was taken, false when the time passed or
  // the stop began first.
  bool Acquire(Semaphore &semaphore, Clock::time_point until) const;
  bool AcquireFor(Semaphore &semaphore, Clock::duration timeout) const {
    return Acquire(semaphore, Until(timeout));
  }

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
    Function run;
  };
  typedef Entry<std::function<void()>> KeeperEntry;
  typedef Entry<std::function<void(Clock::time_point)>> HookEntry;
  template <class E> static Keeper Removal(const std::shared_ptr<E> &entry);
  std::list<std::shared_ptr<KeeperEntry>> keepers;
  std::list<std::shared_ptr<HookEntry>> beginHooks;
  std::string step;
};

} // namespace TarvoFramework
} // namespace Brinewright
