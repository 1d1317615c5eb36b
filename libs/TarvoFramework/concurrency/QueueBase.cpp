/*
 * Holds the capacity check shared by the queue templates.
 */
#include "TarvoFramework/concurrency/Queue.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

namespace Brinewright {
namespace TarvoFramework {

void QueueBase::CheckNewCapacity(unsigned newCapacity, const std::type_info &queueType) {
  // The parameter is unsigned, so only 0 is refused; a caller's -1 arrives as the largest value
  // and passes.
  if (newCapacity >= 1)
    return;
  throw std::invalid_argument(std::string("Cannot set the capacity of a ") +
                              RunTimeTypeName(queueType) + " to a value (" +
                              std::to_string(newCapacity) + ") less than 1");
}

} // namespace TarvoFramework
} // namespace Brinewright
