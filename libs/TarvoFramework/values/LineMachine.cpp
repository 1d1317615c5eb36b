#include "TarvoFramework/values/LineMachine.h"

#include <utility>

namespace Brinewright {
namespace TarvoFramework {

namespace {
const unsigned char CR = 0x0D;
const unsigned char LF = 0x0A;
} // namespace

void LineMachine::Feed(const ByteArray &block, std::vector<std::string> &out) {
  for (const unsigned char b : block) {
    if (skipping) {
      // The tail of a cut line ends at its line end and is handed out as nothing.
      if (b == CR || b == LF || ++skipped >= MaxLineLength)
        skipping = false;
      pendingCR = b == CR;
      continue;
    }
    if (b == LF) {
      if (pendingCR)
        pendingCR = false;
      else
        Finish(out);
    } else if (b == CR) {
      pendingCR = true;
      Finish(out);
    } else {
      line.push_back(static_cast<char>(b));
      pendingCR = false;
      if (line.size() >= MaxLineLength)
        Finish(out);
    }
  }
}

void LineMachine::Reset() {
  line.clear();
}

void LineMachine::Cut(bool midRecord) {
  line.clear();
  pendingCR = false;
  skipping = midRecord;
  skipped = 0;
}

void LineMachine::Finish(std::vector<std::string> &out) {
  out.push_back(std::move(line));
  line.clear();
}

} // namespace TarvoFramework
} // namespace Brinewright
