/*
 * Splits bytes into lines: Feed gathers them and calls Finish at each end, which alone decides
 * whether the text goes to out, to opening or nowhere. The partial line and both flags carry over
 * between calls.
 */
#include "TarvoFramework/values/LineMachine.h"

#include <utility>

namespace Brinewright {
namespace TarvoFramework {

namespace {
const unsigned char CR = 0x0D;
const unsigned char LF = 0x0A;
} // namespace

bool LineMachine::Feed(const ByteArray &block, std::vector<std::string> &out,
                       std::string *opening) {
  bool opened = false;
  for (const unsigned char b : block) {
    if (b == LF) {
      // The CR already finished this line; without the flag "a\r\n" would give "a" and an empty
      // line.
      if (pendingCR)
        pendingCR = false;
      else
        Finish(out, opening, opened);
    } else if (b == CR) {
      pendingCR = true;
      Finish(out, opening, opened);
    } else {
      line.push_back(static_cast<char>(b));
      pendingCR = false;
      if (line.size() >= MaxLineLength)
        Finish(out, opening, opened);
    }
  }
  return opened;
}

void LineMachine::Reset() {
  line.clear();
}

void LineMachine::Cut(bool midRecord) {
  line.clear();
  pendingCR = false;
  openingLine = midRecord;
}

void LineMachine::Finish(std::vector<std::string> &out, std::string *opening, bool &opened) {
  if (!openingLine)
    out.push_back(std::move(line));
  else if (opening != nullptr) {
    *opening = std::move(line);
    opened = true;
  }
  openingLine = false;
  // A moved-from string has unspecified content, and a dropped line was never moved.
  line.clear();
}

} // namespace TarvoFramework
} // namespace Brinewright
