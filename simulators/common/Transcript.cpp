/*
 * Copies or counts the recorded traffic under the simulator's lock, which is not recursive, so a
 * caller already holding it must not call these methods.
 */
#include "Transcript.h"

#include <algorithm>

namespace Brinewright {
namespace Simulators {

using Lock = std::lock_guard<std::mutex>;

std::string Transcript::Received() const {
  Lock lock(mutex);
  return received;
}

std::vector<std::string> Transcript::Commands() const {
  Lock lock(mutex);
  return commands;
}

std::size_t Transcript::CountCommand(const std::string &command) const {
  Lock lock(mutex);
  return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), command));
}

std::size_t Transcript::CountReceived(const std::string &text) const {
  Lock lock(mutex);
  std::size_t count = 0;
  // The search resumes behind the whole match, so "aa" counts twice in "aaaa".
  for (std::size_t at = received.find(text); at != std::string::npos;
       at = received.find(text, at + text.size()))
    ++count;
  return count;
}

} // namespace Simulators
} // namespace Brinewright
