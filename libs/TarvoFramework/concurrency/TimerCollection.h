#pragma once

#include "TarvoFramework/concurrency/QueueWorker.h"
#include "TarvoFramework/concurrency/Timer.h"

#include <algorithm>
#include <boost/thread/recursive_mutex.hpp>
#include <climits>
#include <map>
#include <stdexcept>

namespace Brinewright {
namespace TarvoFramework {

// A queue worker whose thread runs a set of timers: it sleeps until the earliest running
// timer is due, or until a wakeup entry (after an insert, a removal or a change of a timer)
// makes it compute that wait again, and then fires every timer that has expired, on its
// own thread, holding the collection's lock. Slots therefore must not wait for a thread
// that needs that lock.
//
// Build it with capacity 0 (an unbounded queue): wakeups are written while the
// collection's lock is held, and its thread takes that lock to compute its wait. The
// owner calls Initialize to start the thread; the destructor stops it and drops the timers.
template <class T> class TimerCollection : public QueueWorker<T>, public TimerCollectionBase {
public:
  explicit TimerCollection(int capacity) : QueueWorker<T>(capacity) {}

  ~TimerCollection() override {
    this->Shutdown();
    Map timers;
    {
      boost::unique_lock<boost::recursive_mutex> lock(mapMutex_);
      timers.swap(timers_);
    }
  }

  boost::shared_ptr<Timer> InsertTimer(Timer *timer) override {
    if (!timer)
      throw std::invalid_argument("(TimerCollection) InsertTimer pTimer==NULL");
    Lock lock(*this);
    boost::shared_ptr<Timer> shared;
    {
      boost::unique_lock<boost::recursive_mutex> mapLock(mapMutex_);
      boost::shared_ptr<Timer> &entry = timers_[timer];
      // A second insert of the same timer must not make a second owner of it.
      if (!entry)
        entry.reset(timer);
      shared = entry;
    }
    Wake();
    return shared;
  }

  void RemoveTimer(Timer *timer) override {
    boost::shared_ptr<Timer> removed; // dropped after the map lock is released
    {
      boost::unique_lock<boost::recursive_mutex> lock(mapMutex_);
      auto found = timers_.find(timer);
      if (found != timers_.end()) {
        removed = found->second;
        timers_.erase(found);
      }
    }
    Wake();
  }

  void RemoveTimer(boost::shared_ptr<Timer> timer) override { RemoveTimer(timer.get()); }

  void RemoveAll() override {
    Map removed;
    {
      boost::unique_lock<boost::recursive_mutex> lock(mapMutex_);
      removed.swap(timers_);
    }
    Wake();
  }

  void Update(Timer & /*timer*/) override { Wake(); }

protected:
  using Lock = boost::unique_lock<ILockableConcept>;
  using Map = std::map<Timer *, boost::shared_ptr<Timer>>;

  // The least remaining time of the running timers; -1 (wait for entries only) when none
  // runs down.
  int DetermineReadTimeout() override {
    Lock lock(*this);
    const auto now = UpTimeClock::now();
    boost::unique_lock<boost::recursive_mutex> mapLock(mapMutex_);
    long long least = -1;
    for (const auto &entry : timers_) {
      const Timer &timer = *entry.second;
      if (!timer.Running() || timer.FullCount() == 0)
        continue;
      long long remaining = timer.Remaining(now);
      if (least < 0 || remaining < least)
        least = remaining;
    }
    return static_cast<int>(std::min<long long>(least, INT_MAX));
  }

  void OnAnnounceTimeout() override {
    Lock lock(*this);
    const auto now = UpTimeClock::now();
    Map timers; // the copies keep the timers alive while they fire
    {
      boost::unique_lock<boost::recursive_mutex> mapLock(mapMutex_);
      timers = timers_;
    }
    for (const auto &entry : timers)
      entry.second->UpdateAndFire(now);
    QueueWorker<T>::OnAnnounceTimeout();
  }

private:
  // A shut-down collection reads no more entries, so nothing is written to it.
  void Wake() {
    if (!this->IsShutdown())
      this->WriteQueueEntry(QueueWorkerBase::QET_WAKEUP);
  }

  boost::recursive_mutex mapMutex_;
  Map timers_;
};

} // namespace TarvoFramework
} // namespace Brinewright
