#include "TarvoTesting/Wait.h"

#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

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

long ThreadWakeUps() {
  const std::string path =
      "/proc/self/task/" + std::to_string(static_cast<long>(syscall(SYS_gettid))) + "/status";
  std::ifstream status(path);
  for (std::string line; std::getline(status, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
      return std::stol(line.substr(line.find(':') + 1));
  return -1;
}

} // namespace Brinewright::Testing
