#include "TarvoTesting/Wait.h"

#include <thread>

namespace Brinewright::Testing {

bool WaitUntil(const std::function<bool()> &condition, std::chrono::milliseconds deadline,
               std::chrono::milliseconds poll) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end)
      return condition();
    std::this_thread::sleep_for(poll);
  }
  return true;
}

} // namespace Brinewright::Testing
