/*
 * Hands out numbers from a repeating range, one per locked call.
 */
#include "HostlinkLib/slave/LocalTransactionCounter.h"

#include <boost/thread/lock_types.hpp>

namespace Brinewright::Hostlink {

LocalTransactionCounter::LocalTransactionCounter(uint32_t first, uint32_t limit)
    : first_(first), limit_(limit), next_(first) {}

uint32_t LocalTransactionCounter::Next() {
  boost::unique_lock<TarvoFramework::ILockableConcept> lock(*this);
  const uint32_t result = next_;
  // The 64-bit sum keeps 0xFFFFFFFF + 1 above the limit instead of wrapping to 0.
  const uint64_t sum = static_cast<uint64_t>(next_) + 1;
  next_ = sum >= limit_ ? first_ : static_cast<uint32_t>(sum);
  return result;
}

} // namespace Brinewright::Hostlink
