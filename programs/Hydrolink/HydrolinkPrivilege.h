#pragma once

#include <atomic>

namespace Brinewright {
namespace Hydrolink {

// The privilege threshold that every command's level must reach.
class HydrolinkPrivilege {
public:
  explicit HydrolinkPrivilege(unsigned threshold) : threshold(threshold) {}

  // Returns when the level reaches the threshold; otherwise pauses (so that guessing is
  // slow) and raises NotReady naming both.
  void Check(unsigned level) const;
  unsigned Get() const { return threshold; }
  void Set(unsigned level) { threshold = level; }

private:
  std::atomic<unsigned> threshold;
};

} // namespace Hydrolink
} // namespace Brinewright
