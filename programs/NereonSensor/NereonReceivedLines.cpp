#include "NereonReceivedLines.h"

namespace Brinewright {
namespace Nereon {

std::vector<std::string> NereonReceivedLines::Feed(const std::string &bytes) {
  std::vector<std::string> lines;
  for (char c : bytes) {
    if (skipLF) {
      skipLF = false;
      if (c == '\n')
        continue;
    }
    if (skipping) {
      // The tail of a cut line ends at its line end and is given as nothing; a "$" begins the
      // next sentence, as no sentence holds one inside.
      if (c == '$') {
        skipping = false;
      } else {
        if (c == '\n' || c == '\r' || ++skipped >= MaxLineLength)
          skipping = false;
        skipLF = c == '\r';
        continue;
      }
    }
    // A CR is a line end of its own unless an LF follows it.
    if (!pending.empty() && pending.back() == '\r' && c != '\n') {
      lines.push_back(pending);
      pending.clear();
    }
    pending.push_back(c);
    if (c == '\n' || pending.size() >= MaxLineLength) {
      lines.push_back(pending);
      pending.clear();
    }
  }
  return lines;
}

std::vector<std::string> NereonReceivedLines::Cut(bool midRecord) {
  std::vector<std::string> lines;
  if (!pending.empty() && pending.back() == '\r')
    lines.push_back(pending);
  pending.clear();
  skipping = midRecord;
  skipped = 0;
  skipLF = false;
  return lines;
}

std::string NereonReceivedLines::WithoutLineEnd(const std::string &line) {
  return line.substr(0, line.find_last_not_of("\r\n") + 1);
}

} // namespace Nereon
} // namespace Brinewright
