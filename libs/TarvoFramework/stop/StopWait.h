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
  struct Registry;
  struct ThreadSlot;
  // A wait on another owner's condition variable (a semaphore's included), known to the stop
  // while it lasts through its thread's slot, which the thread registers with the stop at its
  // first wait on it: a wait costs no registration of its own.
  class Waiting {
  public:
    Waiting(const StopWait &stop, std::unique_lock<std::mutex> &lock, std::condition_variable &cv);
    ~Waiting();
    Waiting(const Waiting &) = delete;
    Waiting &operator=(const Waiting &) = delete;

  private:
    std::unique_lock<std::mutex> &lock;
    ThreadSlot &slot;
    std::mutex *previousMutex;
    std::condition_variable *previousCv;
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

  StopWait();
  ~StopWait();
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
  // the stop began first (the semaphore's count untouched by the stop). A semaphore shared
  // with another process cannot be woken: its wait looks at the stop each slice.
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
  // The same for a keeper that bounds its own work (a verb, a remote call): it is given the
  // time its run must end by (max() when it has no bound).
  Keeper KeepWithin(std::string what, std::function<void(Clock::time_point until)> keep,
                    KeepOrder order);
  // Runs every keeper in KeepOrder, newest first within each; each failure is given to failed
  // with the keeper's name.
  void RunKeepers(const std::function<void(const std::string &, const std::string &)> &failed);
  // The last resort's run: the keepers in the same order, each on a thread of its own for at
  // most its share of the time until end (never more than its order's cap, never less than
  // keeperFloor); one still running then is left to itself and the next one runs, so that no
  // keeper starves another. Each order's share keeps back the reserves of the orders after it.
  // Returns the closing line: "kept: A, B (switched off); not kept: C (did not finish within
  // N ms)", a device's keeper saying whether it switched the device off or left it on.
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

  // A command's process group, known while the handle lives (the command runner's), so that
  // the last resort ends what is still running (EndGroups): a keeper's own verb included.
  Keeper HoldGroup(int group);
  // Sends SIGTERM to every group held, then SIGKILL to those still held halfway to until, and
  // waits for them to go until then; returns how many were still held at the end.
  std::size_t EndGroups(Clock::time_point until);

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
  struct Entry {
    std::string what;
    KeepOrder order = KeepOrder::LocalWrite;
    std::mutex running;
    std::function<void(Clock::time_point)> run; // guarded by running
    std::atomic<bool> removed{false}; // set before run is cleared, looked at without the lock
  };
  static Keeper Removal(const std::shared_ptr<Entry> &entry);
  std::vector<std::shared_ptr<Entry>> LiveKeepersInOrder();
  std::list<std::shared_ptr<Entry>> keepers;
  std::list<std::shared_ptr<Entry>> beginHooks;
  std::list<int> groups;
  std::condition_variable groupsChanged;
  std::string step;

  void WakeWaits() const;
  // The slots of the threads that waited on this stop; the threads hold it too, so that either
  // may go first.
  const std::shared_ptr<Registry> registry;
  ThreadSlot &SlotOfThisThread() const;
};

} // namespace TarvoFramework
} // namespace Brinewright
