#include "NereonReceivedLines.h"

namespace Brinewright {
namespace Nereon {

std::vector<std::string> NereonReceivedLines::Feed(const std::string &bytes) {
  std::vector<std::string> lines;
  for (char c : bytes) {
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

std::string NereonReceivedLines::WithoutLineEnd(const std::string &line) {
  return line.substr(0, line.find_last_not_of("\r\n") + 1);
}

} // namespace Nereon
} // namespace Brinewright
