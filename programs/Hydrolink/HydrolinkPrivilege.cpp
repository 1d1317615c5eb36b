#include "HydrolinkPrivilege.h"

#include "HydrolinkExceptions.h"

#include "TarvoFramework/stop/StopWait.h"

#include <chrono>
#include <string>

namespace Brinewright {
namespace Hydrolink {

void HydrolinkPrivilege::Check(unsigned level) const {
  const unsigned current = threshold;
  if (level >= current)
    return;
  // The refusal is slowed down, but never past the start of a stop.
  TarvoFramework::StopWait::Process().SleepFor(std::chrono::milliseconds(250));
  throw Exceptions::NotReady("Privilege level (" + std::to_string(level) +
                             ") is lower than current threshold (" + std::to_string(current) + ")");
}

} // namespace Hydrolink
} // namespace Brinewright
