#pragma once

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/Wait.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

namespace Brinewright::Testing {

// Whether every thread of the process is stopped now.
inline bool AllThreadsStopped(pid_t pid) {
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto &task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream file(task.path() / "stat");
    std::string stat;
    std::getline(file, stat);
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.compare(close + 2, 1, "T") != 0)
      return false;
  }
  return !error;
}

// A stall of the process for as long as this lives: SIGSTOP, and SIGCONT at the end (or at
// Resume). The signal is sent at once but takes hold as each thread next runs, so Stalled
// waits until every thread is stopped: until then a request may still be answered.
class ProcessStall {
public:
  explicit ProcessStall(ChildProcess &process) : process(process) {
    stopped = process.Signal(SIGSTOP);
  }
  ~ProcessStall() { Resume(); }
  ProcessStall(const ProcessStall &) = delete;
  ProcessStall &operator=(const ProcessStall &) = delete;

  bool Stalled() {
    return stopped && WaitUntil([&] { return AllThreadsStopped(process.Pid()); });
  }
  void Resume() {
    if (stopped)
      process.Signal(SIGCONT);
    stopped = false;
  }

private:
  ChildProcess &process;
  bool stopped = false;
};

} // namespace Brinewright::Testing
