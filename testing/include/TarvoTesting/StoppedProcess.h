#pragma once

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/Wait.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// The TCP sockets of the process by their inode.
inline std::set<std::string> SocketInodes(pid_t pid) {
  std::set<std::string> inodes;
  std::error_code error;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto &fd : std::filesystem::directory_iterator(fds, error)) {
    std::error_code unreadable;
    const std::string target = std::filesystem::read_symlink(fd.path(), unreadable).string();
    if (!unreadable && target.rfind("socket:[", 0) == 0)
      inodes.insert(target.substr(8, target.size() - 9));
  }
  return inodes;
}

// Whether the caller waits on a request that the callee has not read yet: a connection from
// one to the other with bytes unread at the callee's end (or a connection to it not accepted
// yet that holds them). Of a stopped callee this says that the caller is inside a call to it.
inline bool AwaitsReply(pid_t caller, pid_t callee) {
  struct End {
    std::string local, remote, inode;
    unsigned long unread = 0;
  };
  std::vector<End> ends;
  for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream file(table);
    std::string line;
    std::getline(file, line); // the heading
    while (std::getline(file, line)) {
      std::istringstream fields(line);
      End end;
      std::string slot, state, queues, timer, retransmits, uid, timeout;
      fields >> slot >> end.local >> end.remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> end.inode;
      const std::size_t colon = queues.find(':');
      if (!fields || colon == std::string::npos)
        continue;
      end.unread = std::stoul(queues.substr(colon + 1), nullptr, 16);
      ends.push_back(end);
    }
  }
  const std::set<std::string> callerSockets = SocketInodes(caller);
  const std::set<std::string> calleeSockets = SocketInodes(callee);
  for (const End &at : ends) {
    // Inode 0: a connection the callee has not accepted yet, which only it can accept.
    if (!at.unread || !(calleeSockets.count(at.inode) || at.inode == "0"))
      continue;
    for (const End &from : ends)
      if (callerSockets.count(from.inode) && from.local == at.remote && from.remote == at.local)
        return true;
  }
  return false;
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
