#include "TarvoFramework/stop/StopWait.h"

#include "TarvoFramework/concurrency/Semaphore.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

namespace {

std::mutex processMutex;
StopWait *processStop = nullptr;

// The entries whose handles still live; the rest are dropped.
template <class E> std::vector<std::shared_ptr<E>> Live(std::list<std::shared_ptr<E>> &entries) {
  std::vector<std::shared_ptr<E>> live;
  // Not the entry's running lock: a run holds it while it may take the stop's mutex, which
  // the caller holds here (a keeper that runs a command registers with the stop).
  for (auto it = entries.begin(); it != entries.end();) {
    if (!(*it)->removed.load()) {
      live.push_back(*it);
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
  bool first = false;
  // The first is the call that replaced "no stop", so that two at once run the hooks once.
  while (wanted < held) {
    const Clock::rep replaced = held;
    if (deadline.compare_exchange_weak(held, wanted)) {
      first = replaced == noStop;
      break;
    }
  }
  if (!first)
    return false;
  std::vector<std::shared_ptr<HookEntry>> hooks;
  {
    // Taken so that a pause between its look at the stop and its wait cannot miss it.
    std::lock_guard<std::mutex> guard(mutex);
    hooks = Live(beginHooks);
  }
  begun.notify_all();
  WakeWaits();
  for (const auto &hook : hooks) {
    std::lock_guard<std::mutex> guard(hook->running);
    if (hook->run)
      hook->run(Deadline());
  }
  return true;
}

void StopWait::WakeWaits() const {
  std::vector<ConditionWait *> waits;
  {
    std::lock_guard<std::mutex> guard(waitsMutex);
    for (SemaphoreWait *wait : semaphoreWaits) {
      try {
        wait->semaphore->Post();
        wait->posted = true;
      } catch (const std::exception &) {
        // A semaphore that cannot be posted leaves its wait to its own time.
      }
    }
    for (ConditionWait *wait : conditionWaits)
      wait->pending = true;
    waits = conditionWaits;
  }
  // Each is notified under its own mutex, so that one about to wait does not miss it. A mutex
  // held elsewhere (by a thread busy under it, or by the one beginning the stop) is tried
  // again a little later, up to a bound: the notification reached every wait already waiting.
  const auto giveUp = Clock::now() + beginLockBound;
  while (!waits.empty()) {
    for (auto it = waits.begin(); it != waits.end();) {
      ConditionWait *wait = *it;
      std::unique_lock<std::mutex> held(*wait->mutex, std::try_to_lock);
      wait->cv->notify_all();
      if (!held.owns_lock()) {
        ++it;
        continue;
      }
      {
        std::lock_guard<std::mutex> guard(waitsMutex);
        wait->pending = false; // the last use of the entry: its wait may end once held goes
      }
      it = waits.erase(it);
    }
    if (waits.empty())
      break;
    if (Clock::now() >= giveUp) {
      std::lock_guard<std::mutex> guard(waitsMutex);
      for (ConditionWait *wait : waits)
        wait->pending = false;
      break;
    }
    // Not a wait for a condition: a pause before the next try of a lock held for a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

StopWait::Waiting::Waiting(const StopWait &stop, std::unique_lock<std::mutex> &lock,
                           std::condition_variable &cv)
    : stop(stop), lock(lock) {
  entry.mutex = lock.mutex();
  entry.cv = &cv;
  std::lock_guard<std::mutex> guard(stop.waitsMutex);
  stop.conditionWaits.push_back(&entry);
}

StopWait::Waiting::~Waiting() {
  std::unique_lock<std::mutex> guard(stop.waitsMutex);
  auto &waits = stop.conditionWaits;
  waits.erase(std::remove(waits.begin(), waits.end(), &entry), waits.end());
  // Begin is about to notify this wait under its mutex, which the wait must give up for it;
  // Begin's notification ends the wait, and its bound the rare one that gives up.
  while (entry.pending) {
    guard.unlock();
    if (lock.owns_lock())
      entry.cv->wait_for(lock, std::chrono::milliseconds(1));
    else
      std::this_thread::yield();
    guard.lock();
  }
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
  return timeout >= Clock::time_point::max() - now ? Clock::time_point::max() : now + timeout;
}

bool StopWait::SleepFor(Clock::duration pause) const {
  return SleepUntil(Until(pause));
}

bool StopWait::SleepUntil(Clock::time_point until) const {
  std::unique_lock<std::mutex> lock(mutex);
  begun.wait_until(lock, until, [this] { return Requested(); });
  return !Requested();
}

bool StopWait::PollUntil(Clock::time_point until, const std::function<bool()> &done) const {
  while (!done()) {
    const auto now = Clock::now();
    if (Requested() || now >= until)
      return false;
    SleepUntil(std::min(until, now + slice));
  }
  return true;
}

bool StopWait::Acquire(Semaphore &semaphore, Clock::time_point until) const {
  if (semaphore.TryWait())
    return true;
  if (Requested() || Clock::now() >= until)
    return false;
  SemaphoreWait wait;
  wait.semaphore = &semaphore;
  {
    std::lock_guard<std::mutex> guard(waitsMutex);
    semaphoreWaits.push_back(&wait);
  }
  // Known to the stop before its last look at it, so that Begin posts it or it sees the stop.
  const auto forget = [&] {
    std::lock_guard<std::mutex> guard(waitsMutex);
    semaphoreWaits.erase(std::remove(semaphoreWaits.begin(), semaphoreWaits.end(), &wait),
                         semaphoreWaits.end());
    return wait.posted;
  };
  bool took = false;
  try {
    // A wait of at most a day at a time: the semaphore counts its time in milliseconds.
    constexpr auto longest = std::chrono::milliseconds(24 * 3600 * 1000);
    while (!Requested()) {
      const auto now = Clock::now();
      if (now >= until)
        break;
      const auto step = std::chrono::ceil<std::chrono::milliseconds>(
          std::min<Clock::duration>(until - now, longest));
      if (semaphore.TimedWait(static_cast<unsigned>(step.count()), false)) {
        took = true;
        break;
      }
    }
  } catch (...) {
    if (forget() && !took)
      semaphore.TryWait();
    throw;
  }
  if (!forget())
    return took;
  // Begin added one count for this wait: the count taken stands for it (whatever posted it),
  // or, when none was taken, that count is taken back.
  if (!took)
    semaphore.TryWait();
  return false;
}

template <class E> StopWait::Keeper StopWait::Removal(const std::shared_ptr<E> &entry) {
  return Keeper([entry] {
    entry->removed = true;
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

std::vector<std::shared_ptr<StopWait::KeeperEntry>> StopWait::LiveKeepersInOrder() {
  std::vector<std::shared_ptr<KeeperEntry>> live;
  {
    std::lock_guard<std::mutex> guard(mutex);
    live = Live(keepers);
  }
  std::reverse(live.begin(), live.end());
  std::stable_sort(live.begin(), live.end(),
                   [](const auto &a, const auto &b) { return a->order < b->order; });
  return live;
}

void StopWait::RunKeepers(
    const std::function<void(const std::string &, const std::string &)> &failed) {
  for (const auto &entry : LiveKeepersInOrder()) {
    std::lock_guard<std::mutex> guard(entry->running);
    if (!entry->run)
      continue;
    try {
      entry->run();
    } catch (const std::exception &e) {
      failed(entry->what, e.what());
    } catch (...) {
      failed(entry->what, "an unknown exception");
    }
  }
}

std::chrono::milliseconds StopWait::KeeperCap(KeepOrder order) {
  switch (order) {
  case KeepOrder::LocalWrite:
    return std::chrono::milliseconds(1000);
  case KeepOrder::DeviceSafe:
    return std::chrono::milliseconds(2000);
  case KeepOrder::Names:
    break;
  }
  return std::chrono::milliseconds(1000);
}

std::chrono::milliseconds StopWait::OrderReserve(KeepOrder order) {
  switch (order) {
  case KeepOrder::LocalWrite:
    return std::chrono::milliseconds(200);
  case KeepOrder::DeviceSafe:
    return std::chrono::milliseconds(400);
  case KeepOrder::Names:
    break;
  }
  return std::chrono::milliseconds(350);
}

namespace {

// What one keeper's thread and the last resort share: the thread may outlive the wait.
struct KeeperRun {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;   // guarded by mutex
  bool ran = false;    // the keeper was still there to run
  std::string failure; // empty when it kept
};

std::string Joined(const std::vector<std::string> &parts) {
  std::string text;
  for (const auto &part : parts)
    text += (text.empty() ? "" : ", ") + part;
  return text;
}

} // namespace

std::string StopWait::RunKeepersWithin(
    Clock::time_point end,
    const std::function<void(const std::string &, const std::string &)> &failed) {
  const auto live = LiveKeepersInOrder();
  std::vector<std::string> kept;
  std::vector<std::string> notKept;
  for (auto it = live.begin(); it != live.end(); ++it) {
    const auto &entry = *it;
    // This order's share ends where the reserves of the orders still to come begin, and is
    // split among its keepers still to run, so that the first cannot take the others' time.
    Clock::duration reserved = Clock::duration::zero();
    std::size_t sameOrder = 0;
    KeepOrder counted = entry->order;
    for (auto next = it; next != live.end(); ++next) {
      if ((*next)->order == entry->order) {
        ++sameOrder;
      } else if ((*next)->order != counted) {
        counted = (*next)->order;
        reserved += OrderReserve(counted);
      }
    }
    const auto now = Clock::now();
    const Clock::duration share =
        std::max<Clock::duration>(Clock::duration::zero(), end - reserved - now) /
        static_cast<Clock::rep>(sameOrder);
    const auto bound = std::chrono::ceil<std::chrono::milliseconds>(
        std::clamp<Clock::duration>(share, keeperFloor, KeeperCap(entry->order)));

    auto run = std::make_shared<KeeperRun>();
    try {
      // The failure is told on the keeper's own thread, within its bound: telling it may wait
      // on a logger that a busy thread holds.
      std::thread([entry, run, failed] {
        std::string failure;
        bool ran = false;
        {
          std::lock_guard<std::mutex> guard(entry->running);
          if (entry->run) {
            ran = true;
            try {
              entry->run();
            } catch (const std::exception &e) {
              failure = e.what();
            } catch (...) {
              failure = "an unknown exception";
            }
          }
        }
        if (!failure.empty())
          failed(entry->what, failure);
        std::lock_guard<std::mutex> guard(run->mutex);
        run->ran = ran;
        run->failure = std::move(failure);
        run->done = true;
        run->ended.notify_all();
      }).detach(); // left to itself should it outlast its bound: the process is ending
    } catch (const std::system_error &e) {
      notKept.push_back(entry->what + " (no thread for it: " + e.what() + ")");
      continue;
    }
    std::unique_lock<std::mutex> lock(run->mutex);
    if (!run->ended.wait_for(lock, bound, [&] { return run->done; })) {
      notKept.push_back(entry->what + " (did not finish within " + std::to_string(bound.count()) +
                        " ms)");
      continue;
    }
    if (!run->ran)
      continue;
    if (run->failure.empty())
      kept.push_back(entry->what);
    else
      notKept.push_back(entry->what + " (failed: " + run->failure + ")");
  }
  return "kept: " + (kept.empty() ? std::string("nothing") : Joined(kept)) +
         (notKept.empty() ? std::string() : "; not kept: " + Joined(notKept));
}

StopWait::Keeper StopWait::OnBegin(std::function<void(Clock::time_point)> hook) {
  auto entry = std::make_shared<HookEntry>();
  entry->run = std::move(hook);
  std::lock_guard<std::mutex> guard(mutex);
  beginHooks.push_back(entry);
  return Removal(entry);
}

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
