#include "HydrolinkPrivilege.h"

#include "HydrolinkExceptions.h"

#include <chrono>
#include <string>
#include <thread>

namespace Brinewright {
namespace Hydrolink {

void HydrolinkPrivilege::Check(unsigned level) const {
  const unsigned current = threshold;
  if (level >= current)
    return;
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  throw Exceptions::NotReady("Privilege level (" + std::to_string(level) +
                             ") is lower than current threshold (" + std::to_string(current) + ")");
}

} // namespace Hydrolink
} // namespace Brinewright
