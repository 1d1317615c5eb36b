#pragma once

#include <string>
#include <vector>

namespace Brinewright::Testing {

// Releases programs started behind it at one instant: each command waits, in a shell, for a
// line on the barrier's FIFO and then runs the program in its place (same process id);
// Release waits until that many have reached the barrier and gives each its line at once.
class StartBarrier {
public:
  // The FIFO is made at that path (in the test's temporary directory).
  explicit StartBarrier(const std::string &fifoPath);
  ~StartBarrier();
  StartBarrier(const StartBarrier &) = delete;
  StartBarrier &operator=(const StartBarrier &) = delete;

  // The command line that runs argv once released.
  std::vector<std::string> Behind(const std::vector<std::string> &argv) const;
  // False when fewer than count reached the barrier within the deadline (none is released).
  bool Release(unsigned count, int deadlineMs = 20000);

private:
  unsigned Waiting() const;

  std::string fifo;
  int fd = -1; // held open for reading and writing: no open of the FIFO ever blocks
};

} // namespace Brinewright::Testing
