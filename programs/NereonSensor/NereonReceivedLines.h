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
  void Reset() {
    pending.clear();
    skipping = false;
  }
  // The line was cut (it hung up, or was opened): a line held whole (ended by a CR whose LF
  // might have followed) is given, the unfinished one dropped, never joined to what comes
  // next; with midRecord so is everything up to the next line end or "$", as what follows may
  // be the tail of a line.
  std::vector<std::string> Cut(bool midRecord);
  // A line's text without its line end.
  static std::string WithoutLineEnd(const std::string &line);

private:
  std::string pending;
  bool skipping = false;   // up to the next line end, after a cut inside a line
  std::size_t skipped = 0; // bytes skipped so far, bounded as a line is
  bool skipLF = false;     // the skip ended at a CR, whose LF may come next
};

} // namespace Nereon
} // namespace Brinewright
