#include "TarvoFramework/stop/StopWait.h"

#include "TarvoFramework/concurrency/Semaphore.h"

#include <algorithm>
#include <csignal>
#include <exception>
#include <system_error>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

// A thread's presence on one stop: the wait it is in, if any. Begin sets pending while it has
// yet to notify that wait; the wait does not end while pending holds, since Begin may still
// use its mutex and variable.
struct StopWait::ThreadSlot {
  std::mutex mutex; // guards what follows
  std::mutex *waitMutex = nullptr;
  std::condition_variable *cv = nullptr;
  bool pending = false;
};

struct StopWait::Registry {
  std::mutex mutex; // guards slots; taken alone, or inside a slot's waiter's own mutex
  std::vector<std::shared_ptr<ThreadSlot>> slots;
};

namespace {

std::atomic<StopWait *> processStop{nullptr};

// The stops this thread has waited on, each with its slot; a stop that is gone is dropped when
// next seen, and at the thread's end the slots leave the stops still there.
template <class Registry, class Slot> struct ThreadSlots {
  struct Held {
    const Registry *key;
    std::weak_ptr<Registry> registry;
    std::shared_ptr<Slot> slot;
  };
  std::vector<Held> held;
  ~ThreadSlots() {
    for (const Held &entry : held)
      Leave(entry);
  }
  static void Leave(const Held &entry) {
    if (const auto registry = entry.registry.lock()) {
      std::lock_guard<std::mutex> guard(registry->mutex);
      auto &slots = registry->slots;
      slots.erase(std::remove(slots.begin(), slots.end(), entry.slot), slots.end());
    }
  }
};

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

StopWait::StopWait() : registry(std::make_shared<Registry>()) {}

StopWait::~StopWait() = default;

StopWait::ThreadSlot &StopWait::SlotOfThisThread() const {
  typedef ThreadSlots<Registry, ThreadSlot> Slots;
  thread_local Slots slots;
  auto &held = slots.held;
  for (auto it = held.begin(); it != held.end();) {
    if (it->registry.expired()) {
      it = held.erase(it);
      continue;
    }
    if (it->key == registry.get())
      return *it->slot;
    ++it;
  }
  auto slot = std::make_shared<ThreadSlot>();
  {
    std::lock_guard<std::mutex> guard(registry->mutex);
    registry->slots.push_back(slot);
  }
  held.push_back(Slots::Held{registry.get(), registry, slot});
  return *slot;
}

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
  std::vector<std::shared_ptr<Entry>> hooks;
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
  struct Woken {
    ThreadSlot *slot;
    std::mutex *mutex;
    std::condition_variable *cv;
  };
  std::vector<std::shared_ptr<ThreadSlot>> slots;
  {
    std::lock_guard<std::mutex> guard(registry->mutex);
    slots = registry->slots;
  }
  std::vector<Woken> waits;
  for (const auto &slot : slots) {
    std::lock_guard<std::mutex> guard(slot->mutex);
    if (!slot->cv)
      continue;
    slot->pending = true;
    waits.push_back({slot.get(), slot->waitMutex, slot->cv});
  }
  const auto done = [](const Woken &wait) {
    std::lock_guard<std::mutex> guard(wait.slot->mutex);
    wait.slot->pending = false; // the last use of the wait: it may end once its mutex is free
  };
  // Each is notified under its own mutex, so that one about to wait does not miss it. A mutex
  // held elsewhere (by a thread busy under it, or by the one beginning the stop) is tried
  // again a little later, up to a bound: the notification reached every wait already waiting.
  const auto giveUp = Clock::now() + beginLockBound;
  while (!waits.empty()) {
    for (auto it = waits.begin(); it != waits.end();) {
      std::unique_lock<std::mutex> held(*it->mutex, std::try_to_lock);
      it->cv->notify_all();
      if (!held.owns_lock()) {
        ++it;
        continue;
      }
      done(*it);
      it = waits.erase(it);
    }
    if (waits.empty())
      break;
    if (Clock::now() >= giveUp) {
      for (const Woken &wait : waits)
        done(wait);
      break;
    }
    // Not a wait for a condition: a pause before the next try of a lock held for a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

StopWait::Waiting::Waiting(const StopWait &stop, std::unique_lock<std::mutex> &lock,
                           std::condition_variable &cv)
    : lock(lock), slot(stop.SlotOfThisThread()) {
  std::lock_guard<std::mutex> guard(slot.mutex);
  // A wait inside another's predicate is the one the thread is in until it ends.
  previousMutex = std::exchange(slot.waitMutex, lock.mutex());
  previousCv = std::exchange(slot.cv, &cv);
}

StopWait::Waiting::~Waiting() {
  std::unique_lock<std::mutex> guard(slot.mutex);
  std::condition_variable *const cv = slot.cv;
  slot.waitMutex = previousMutex;
  slot.cv = previousCv;
  // Begin is about to notify this wait under its mutex, which the wait must give up for it;
  // Begin's notification ends the wait, and its bound the rare one that gives up.
  while (slot.pending) {
    guard.unlock();
    if (lock.owns_lock())
      cv->wait_for(lock, std::chrono::milliseconds(1));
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
  if (!semaphore.IsProcessLocal()) {
    while (!Requested()) {
      const auto now = Clock::now();
      if (now >= until)
        return false;
      const auto step = std::chrono::ceil<std::chrono::milliseconds>(
          std::min<Clock::duration>(until - now, slice));
      if (semaphore.TimedWait(static_cast<unsigned>(step.count()), false))
        return true;
    }
    return false;
  }
  return semaphore.TakeThrough([&](std::unique_lock<std::mutex> &lock,
                                   std::condition_variable &posted,
                                   auto ready) { return WaitUntil(lock, posted, until, ready); });
}

StopWait::Keeper StopWait::Removal(const std::shared_ptr<Entry> &entry) {
  return Keeper([entry] {
    entry->removed = true;
    std::lock_guard<std::mutex> guard(entry->running);
    entry->run = nullptr;
  });
}

StopWait::Keeper StopWait::Keep(std::string what, std::function<void()> keep, KeepOrder order) {
  return KeepWithin(
      std::move(what), [keep = std::move(keep)](Clock::time_point) { keep(); }, order);
}

StopWait::Keeper StopWait::KeepWithin(std::string what, std::function<void(Clock::time_point)> keep,
                                      KeepOrder order) {
  auto entry = std::make_shared<Entry>();
  entry->what = std::move(what);
  entry->order = order;
  entry->run = std::move(keep);
  std::lock_guard<std::mutex> guard(mutex);
  keepers.push_back(entry);
  return Removal(entry);
}

std::vector<std::shared_ptr<StopWait::Entry>> StopWait::LiveKeepersInOrder() {
  std::vector<std::shared_ptr<Entry>> live;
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
      entry->run(Clock::time_point::max());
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
      const auto until = Clock::now() + bound;
      std::thread([entry, run, failed, until] {
        std::string failure;
        bool ran = false;
        {
          std::lock_guard<std::mutex> guard(entry->running);
          if (entry->run) {
            ran = true;
            try {
              entry->run(until);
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
    // A device's keeper says whether the device is off.
    const bool device = entry->order == KeepOrder::DeviceSafe;
    const std::string leftOn = device ? "left on: " : "";
    std::unique_lock<std::mutex> lock(run->mutex);
    if (!run->ended.wait_for(lock, bound, [&] { return run->done; })) {
      notKept.push_back(entry->what + " (" + leftOn + "did not finish within " +
                        std::to_string(bound.count()) + " ms)");
      continue;
    }
    if (!run->ran)
      continue;
    if (run->failure.empty())
      kept.push_back(entry->what + (device ? " (switched off)" : ""));
    else
      notKept.push_back(entry->what + " (" + leftOn + "failed: " + run->failure + ")");
  }
  return "kept: " + (kept.empty() ? std::string("nothing") : Joined(kept)) +
         (notKept.empty() ? std::string() : "; not kept: " + Joined(notKept));
}

StopWait::Keeper StopWait::OnBegin(std::function<void(Clock::time_point)> hook) {
  auto entry = std::make_shared<Entry>();
  entry->run = std::move(hook);
  std::lock_guard<std::mutex> guard(mutex);
  beginHooks.push_back(entry);
  return Removal(entry);
}

StopWait::Keeper StopWait::HoldGroup(int group) {
  std::lock_guard<std::mutex> guard(mutex);
  const auto held = groups.insert(groups.end(), group);
  return Keeper([this, held] {
    std::lock_guard<std::mutex> inner(mutex);
    groups.erase(held);
    groupsChanged.notify_all();
  });
}

std::size_t StopWait::EndGroups(Clock::time_point until) {
  const auto signal = [this](int number) {
    std::lock_guard<std::mutex> guard(mutex);
    for (const int group : groups)
      ::kill(-group, number);
  };
  // Each group leaves the list once its runner has seen its command end and reaped it.
  const auto gone = [this](Clock::time_point by) {
    std::unique_lock<std::mutex> lock(mutex);
    groupsChanged.wait_until(lock, by, [this] { return groups.empty(); });
    return groups.size();
  };
  signal(SIGTERM);
  const auto now = Clock::now();
  if (gone(now + std::max<Clock::duration>(Clock::duration::zero(), until - now) / 2) == 0)
    return 0;
  signal(SIGKILL);
  return gone(until);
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
  StopWait *const stop = processStop.load();
  return stop ? *stop : idle;
}

StopWait::Keeper StopWait::MakeProcessStop(StopWait &stop) {
  StopWait *none = nullptr;
  if (!processStop.compare_exchange_strong(none, &stop))
    return Keeper();
  return Keeper([] { processStop = nullptr; });
}

} // namespace TarvoFramework
} // namespace Brinewright
