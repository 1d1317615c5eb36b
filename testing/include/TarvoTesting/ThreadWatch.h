#pragma once

#include <cstddef>
#include <set>
#include <string>

namespace Brinewright::Testing {

// Counts the threads that the code under test starts: those running now that were not
// running when the watch was made. A sanitizer's own helper thread starts with the process's
// first thread, so the watch makes and joins one before it takes its snapshot.
class ThreadWatch {
public:
  ThreadWatch();

  // Threads running now that were not running when the watch was made.
  std::size_t Started() const;
  // Whether every thread started since has ended, waiting up to ten seconds: a joined
  // thread can still be listed for a moment while the kernel finishes its exit.
  bool AllEnded() const;

private:
  std::set<std::string> before_;
};

} // namespace Brinewright::Testing
