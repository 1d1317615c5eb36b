#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <string>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

// Turns a byte stream, fed in blocks of any size, into text lines. A line
// ends at CR, at LF, or at CR LF (the pair may straddle two blocks); a line
// that reaches 1000 characters without an end is cut there. Takes no lock:
// one thread at a time feeds one machine. The serial side's FollowCuts
// (SerialListener.h) cuts it at every cut of a listener's line.
class LineMachine {
public:
  static constexpr std::size_t MaxLineLength = 1000;

  // Appends to out every line the block finishes, in order. After a cut inside a line the
  // first line finished began before the cut (the opening's line): its start was not seen, so it
  // is never among out, as no record may be read from it. Given opening, it goes there (before
  // the block's lines in out) for a dialogue awaiting an answer to judge by its content, and the
  // call returns true; otherwise it is dropped.
  bool Feed(const ByteArray &block, std::vector<std::string> &out, std::string *opening = nullptr);

  // Drops the partial line. A pending CR survives, so an LF that follows is
  // still taken as the second half of the pair.
  void Reset();

  // The line was cut (it hung up, or was opened): the partial line is dropped, never joined to
  // what comes next; with midRecord what follows up to the next line end (or the length cap)
  // is the opening's line, as it may begin inside a line whatever the link's timing.
  void Cut(bool midRecord);

private:
  void Finish(std::vector<std::string> &out, std::string *opening, bool &opened);

  std::string line;
  bool pendingCR = false;
  bool openingLine = false; // line began before the last cut inside a line
};

} // namespace TarvoFramework
} // namespace Brinewright
