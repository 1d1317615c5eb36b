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

  // Appends to out every line the block finishes, in order.
  void Feed(const ByteArray &block, std::vector<std::string> &out);

  // Drops the partial line. A pending CR survives, so an LF that follows is
  // still taken as the second half of the pair.
  void Reset();

  // The line was cut (it hung up, or was opened while talking): the partial line is dropped,
  // never joined to what comes next, and with midRecord so is everything up to the next line
  // end (or the length cap), as what follows begins inside a line.
  void Cut(bool midRecord);

private:
  void Finish(std::vector<std::string> &out);

  std::string line;
  bool pendingCR = false;
  bool skipping = false;   // up to the next line end, after a cut in the middle
  std::size_t skipped = 0; // bytes skipped so far, bounded as a line is
};

} // namespace TarvoFramework
} // namespace Brinewright
