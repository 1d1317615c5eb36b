#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Brinewright::Testing {

// Counts the threads that the code under test starts: those running now that were not
// running when the watch was made. A sanitizer's own helper thread starts with the process's
// first thread, so the watch makes and joins one before it takes its snapshot.
class ThreadWatch {
public:
  ThreadWatch();

  // Threads running now that were not running when the watch was made.
  std::size_t Started() const;
  // Their thread ids, as named in /proc/self/task.
  std::vector<std::string> StartedIds() const;
  // Whether every thread started since has ended, waiting up to ten seconds: a joined
  // thread can still be listed for a moment while the kernel finishes its exit.
  bool AllEnded() const;

private:
  std::set<std::string> before_;
};

// One thread of this process as the kernel sees it (/proc/self/task/<id>/): for a test that an
// idle thread sleeps until it is woken and never wakes on a timer of its own.
class ThreadActivity {
public:
  explicit ThreadActivity(std::string id) : id_(std::move(id)) {}
  // The calling thread.
  static ThreadActivity Current();

  const std::string &Id() const { return id_; }
  // Its voluntary context switches so far, as ThreadWakeUps (Wait.h) counts the calling
  // thread's: each wake-up of a wait is one. -1 once the thread has ended.
  long WakeUps() const;
  // Whether it sleeps in the kernel now (state S).
  bool Asleep() const;

private:
  std::string id_;
};

} // namespace Brinewright::Testing
