#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Brinewright {
namespace Nereon {

// Cuts received bytes into whole lines exactly as received, each with its own line end (LF,
// CR LF or a lone CR), whatever the reads cut them into: a record then never splits a
// sentence. A line that reaches MaxLineLength bytes without an end is given out as it is, so
// a line without ends cannot grow the buffer. One thread feeds one object.
class NereonReceivedLines {
public:
  static constexpr std::size_t MaxLineLength = 1000;

  // The lines this block completes, in order.
  std::vector<std::string> Feed(const std::string &bytes);
  // Drops the unfinished line.
  void Reset() { pending.clear(); }
  // A line's text without its line end.
  static std::string WithoutLineEnd(const std::string &line);

private:
  std::string pending;
};

} // namespace Nereon
} // namespace Brinewright
