// What a simulator means to write, and when.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <utility>

namespace Brinewright {
namespace Simulators {

// Items by the time they fall due; items due at the same time keep the order they came in.
template <class TimePoint, class Item = std::string> class OutputSchedule {
public:
  void Add(TimePoint due, Item item) { items.emplace(due, std::move(item)); }
  void Clear() { items.clear(); }
  bool Empty() const { return items.empty(); }
  bool IsDue(TimePoint now) const { return !items.empty() && items.begin()->first <= now; }

  // The earlier of wake and the time the next item falls due.
  TimePoint Earliest(TimePoint wake) const {
    return items.empty() ? wake : std::min(wake, items.begin()->first);
  }

  // Takes the first item due by now; false when none is.
  bool TakeDue(TimePoint now, Item &item) {
    if (!IsDue(now))
      return false;
    item = std::move(items.begin()->second);
    items.erase(items.begin());
    return true;
  }

  // The bytes of every item held, due or not.
  std::size_t Bytes() const {
    std::size_t total = 0;
    for (const auto &entry : items)
      total += entry.second.size();
    return total;
  }

private:
  std::multimap<TimePoint, Item> items;
};

// When something paced by the period falls due next after due: a period on, or a period from
// now when the simulator fell behind, so that it keeps the rate and not the backlog.
template <class TimePoint, class Duration>
TimePoint NextDue(TimePoint due, Duration period, TimePoint now) {
  due += period;
  return due < now ? now + period : due;
}

} // namespace Simulators
} // namespace Brinewright
