#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace Brinewright {
namespace Shorecomm {

// The deliveries that wait for the controller's delivery worker. A post never waits (a
// channel posts under its own lock), so the queue is bounded by dropping its oldest entry,
// counted per episode: a board or a channel that floods must cost a bounded memory. The
// worker is handed one drain at a time, so its own queue never holds more than one item.
// Its lock is taken alone.
class SLDeliveryQueue {
public:
  typedef std::function<void()> Task;

  // Far more than the board and the channels post between two deliveries; at the largest
  // level-2 messages a few megabytes.
  static constexpr std::size_t maxQueued = 1000;

  struct Posted {
    bool drainNeeded; // no drain is under way: hand one to the worker
    bool firstDrop;   // the queue was full: the oldest went, the first of an episode
  };

  Posted Post(Task task) {
    std::lock_guard<std::mutex> guard(mutex);
    Posted posted{!draining, false};
    if (tasks.size() >= maxQueued) {
      tasks.pop_front();
      posted.firstDrop = episodeDrops++ == 0;
    }
    tasks.push_back(std::move(task));
    draining = true;
    return posted;
  }

  // The next task of a drain; false once the queue is empty, which ends the drain and the
  // drop episode, whose count is then given in dropped.
  bool TakeNext(Task &task, std::size_t &dropped) {
    std::lock_guard<std::mutex> guard(mutex);
    dropped = 0;
    if (tasks.empty()) {
      draining = false;
      dropped = episodeDrops;
      episodeDrops = 0;
      return false;
    }
    task = std::move(tasks.front());
    tasks.pop_front();
    return true;
  }

  // A drain that could not be handed to the worker: what waits is dropped; its count.
  std::size_t Abandon() {
    std::lock_guard<std::mutex> guard(mutex);
    const std::size_t count = tasks.size();
    tasks.clear();
    draining = false;
    episodeDrops = 0;
    return count;
  }

  std::size_t Size() const {
    std::lock_guard<std::mutex> guard(mutex);
    return tasks.size();
  }

private:
  mutable std::mutex mutex;
  std::deque<Task> tasks;
  bool draining = false;
  std::size_t episodeDrops = 0;
};

} // namespace Shorecomm
} // namespace Brinewright
