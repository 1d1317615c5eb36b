// What a driver sent a simulator.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace Simulators {

// Every byte that arrived, and the command lines the simulator took from them. The
// simulator's lock guards it: the simulator adds with the lock held, so that a reader on
// another thread, which takes the lock, sees a byte and what the simulator made of it together.
class Transcript {
public:
  explicit Transcript(std::mutex &mutex) : mutex(mutex) {}

  // The caller holds the lock.
  void Heard(const std::string &bytes) { received += bytes; }
  void Heard(char byte) { received += byte; }
  void Command(const std::string &line) { commands.push_back(line); }

  std::string Received() const;
  std::vector<std::string> Commands() const;
  // The command lines equal to this one.
  std::size_t CountCommand(const std::string &command) const;
  // The places the text stands in what arrived, none overlapping another.
  std::size_t CountReceived(const std::string &text) const;

private:
  std::mutex &mutex;
  std::string received;
  std::vector<std::string> commands;
};

} // namespace Simulators
} // namespace Brinewright
