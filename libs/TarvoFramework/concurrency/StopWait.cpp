/*
 * Lets a stop with a deadline cut short the waits of other threads. Begin records the deadline in
 * an atomic, wakes sleepers through the condition variable and runs the registered begin hooks;
 * the sleep, poll and acquire calls give up once a stop is requested. RunKeepers is a separate
 * step that runs the registered keep functions in order. Hooks and keepers share one scheme: an
 * entry lives in a list, and its handle disables it by emptying its function.
 */
#include "TarvoFramework/concurrency/StopWait.h"

#include "TarvoFramework/concurrency/Semaphore.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

namespace {

std::mutex processMutex;
// Guarded by processMutex; null while no stop is registered, and Process then hands out its own
// idle one.
StopWait *processStop = nullptr;

// The entries whose handles still live; the rest are dropped.
template <class E> std::vector<std::shared_ptr<E>> Live(std::list<std::shared_ptr<E>> &entries) {
  // Both callers hold the stop's mutex, since the list is pruned while it is walked. An entry
  // whose function is running holds its own lock, so this waits for it.
  std::vector<std::shared_ptr<E>> live;
  for (auto it = entries.begin(); it != entries.end();) {
    // A copy of its own: erasing the list's may free the entry, whose lock is then looked at.
    const std::shared_ptr<E> entry = *it;
    bool alive = false;
    {
      std::lock_guard<std::mutex> guard(entry->running);
      alive = static_cast<bool>(entry->run);
    }
    if (alive) {
      live.push_back(entry);
      ++it;
    } else {
      it = entries.erase(it);
    }
  }
  return live;
}

} // namespace

bool StopWait::Begin(Clock::time_point until) {
  const Clock::rep wanted = until.time_since_epoch().count();
  Clock::rep held = deadline.load();
  const bool first = held == noStop;
  // The deadline only ever moves earlier. With 500 held, a request for 800 changes nothing and one
  // for 300 replaces it. A failed exchange reloads held, so the comparison is made again with the
  // newer value.
  while (wanted < held && !deadline.compare_exchange_weak(held, wanted)) {
  }
  std::vector<std::shared_ptr<HookEntry>> hooks;
  {
    // Taken so that a pause between its look at the stop and its wait cannot miss it.
    std::lock_guard<std::mutex> guard(mutex);
    // Hooks are gathered here but run after the mutex is released, so that a hook may itself use
    // calls that lock it. A later Begin that shortens the deadline runs none.
    if (first)
      hooks = Live(beginHooks);
  }
  begun.notify_all();
  for (const auto &hook : hooks) {
    std::lock_guard<std::mutex> guard(hook->running);
    // Checked again because the handle may have been dropped since the list was copied. The hook
    // gets the deadline in force, which another Begin may have made earlier than this call's own.
    if (hook->run)
      hook->run(Deadline());
  }
  return first;
}

StopWait::Clock::time_point StopWait::Deadline() const {
  const Clock::rep held = deadline.load();
  return held == noStop ? Clock::time_point::max() : Clock::time_point(Clock::duration(held));
}

StopWait::Clock::duration StopWait::Left() const {
  if (!Requested())
    return Clock::duration::max();
  return std::max(Clock::duration::zero(), Deadline() - Clock::now());
}

StopWait::Clock::time_point StopWait::Until(Clock::duration timeout) {
  const auto now = Clock::now();
  // Saturates instead of adding: now plus a duration near the maximum would overflow the clock's
  // signed count.
  return timeout >= Clock::time_point::max() - now ? Clock::time_point::max() : now + timeout;
}

bool StopWait::SleepFor(Clock::duration pause) const {
  return SleepUntil(Until(pause));
}

bool StopWait::SleepUntil(Clock::time_point until) const {
  std::unique_lock<std::mutex> lock(mutex);
  // The predicate makes a stop that began earlier end the pause at once. True is returned only
  // when the time passed without a stop.
  begun.wait_until(lock, until, [this] { return Requested(); });
  return !Requested();
}

bool StopWait::PollUntil(Clock::time_point until, const std::function<bool()> &done) const {
  // The condition is asked before the stop and the time, so a result already there counts even
  // after a stop, and it gets one more look after each sleep.
  while (!done()) {
    const auto now = Clock::now();
    if (Requested() || now >= until)
      return false;
    SleepUntil(std::min(until, now + slice));
  }
  return true;
}

bool StopWait::Acquire(Semaphore &semaphore, Clock::time_point until) const {
  for (;;) {
    if (semaphore.TryWait())
      return true;
    const auto now = Clock::now();
    if (Requested() || now >= until)
      return false;
    // A stop does not wake a thread waiting on the semaphore, so the wait is cut into slices and
    // the stop is checked between them. Rounding up matters at the end: 0.4 ms left would round
    // down to 0 and spin, whereas 1 ms really waits.
    const auto step =
        std::chrono::ceil<std::chrono::milliseconds>(std::min(until - now, Clock::duration(slice)));
    if (semaphore.TimedWait(static_cast<unsigned>(step.count()), false))
      return true;
  }
}

// Emptying the function under the entry's lock waits for a run in progress, so what it uses may be
// freed afterwards. A callback must not drop its own handle, as that would lock the same mutex
// twice. The entry itself leaves the list at a later Live.
template <class E> StopWait::Keeper StopWait::Removal(const std::shared_ptr<E> &entry) {
  return Keeper([entry] {
    std::lock_guard<std::mutex> guard(entry->running);
    entry->run = nullptr;
  });
}

StopWait::Keeper StopWait::Keep(std::string what, std::function<void()> keep, KeepOrder order) {
  auto entry = std::make_shared<KeeperEntry>();
  entry->what = std::move(what);
  entry->order = order;
  entry->run = std::move(keep);
  std::lock_guard<std::mutex> guard(mutex);
  keepers.push_back(entry);
  return Removal(entry);
}

void StopWait::RunKeepers(
    const std::function<void(const std::string &, const std::string &)> &failed) {
  std::vector<std::shared_ptr<KeeperEntry>> live;
  {
    std::lock_guard<std::mutex> guard(mutex);
    live = Live(keepers);
  }
  // Reversing and then sorting stably gives ascending order with the newest first among equals:
  // A(1), B(0), C(1) run as B, C, A.
  std::reverse(live.begin(), live.end());
  std::stable_sort(live.begin(), live.end(),
                   [](const auto &a, const auto &b) { return a->order < b->order; });
  for (auto it = live.begin(); it != live.end(); ++it) {
    // Held for the whole run, so a handle dropped meanwhile waits. A failure is reported and the
    // loop goes on, so one keeper cannot keep the rest from running.
    std::lock_guard<std::mutex> guard((*it)->running);
    if (!(*it)->run)
      continue;
    try {
      (*it)->run();
    } catch (const std::exception &e) {
      failed((*it)->what, e.what());
    } catch (...) {
      failed((*it)->what, "an unknown exception");
    }
  }
}

// A hook added after the stop has begun is not run by later Begin calls.
StopWait::Keeper StopWait::OnBegin(std::function<void(Clock::time_point)> hook) {
  auto entry = std::make_shared<HookEntry>();
  entry->run = std::move(hook);
  std::lock_guard<std::mutex> guard(mutex);
  beginHooks.push_back(entry);
  return Removal(entry);
}

// Steps nest by each saving the one it replaces, so they must end in the reverse of the order they
// began. After an inner step ends, CurrentStep gives the outer one again.
StopWait::Step::Step(StopWait &stop, std::string what) : stop(stop) {
  std::lock_guard<std::mutex> guard(stop.mutex);
  previous = std::move(stop.step);
  stop.step = std::move(what);
}

StopWait::Step::~Step() {
  std::lock_guard<std::mutex> guard(stop.mutex);
  stop.step = std::move(previous);
}

std::string StopWait::CurrentStep() const {
  std::lock_guard<std::mutex> guard(mutex);
  return step;
}

StopWait &StopWait::Process() {
  static StopWait idle;
  std::lock_guard<std::mutex> guard(processMutex);
  return processStop ? *processStop : idle;
}

StopWait::Keeper StopWait::MakeProcessStop(StopWait &stop) {
  std::lock_guard<std::mutex> guard(processMutex);
  // The first registration wins; a later caller gets an empty handle, whose end leaves the
  // registered stop alone. Only a bare pointer is kept, so the stop must outlive its handle.
  if (processStop)
    return Keeper();
  processStop = &stop;
  return Keeper([] {
    std::lock_guard<std::mutex> inner(processMutex);
    processStop = nullptr;
  });
}

} // namespace TarvoFramework
} // namespace Brinewright
