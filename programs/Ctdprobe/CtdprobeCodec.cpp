#include "CtdprobeCodec.h"

namespace Brinewright {
namespace Ctdprobe {

namespace {

const std::string lineEnd = "\n";
const std::string promptEnd = "\r\nS>";

} // namespace

CtdprobeReceiveFramer::CtdprobeReceiveFramer(std::size_t maxBytes) : maxBytes(maxBytes) {}

void CtdprobeReceiveFramer::Feed(const std::string &bytes, bool inExchange,
                                 std::vector<std::string> &out) {
  if (inExchange != exchangeScanned) {
    // Held bytes were searched for the other kind of end only.
    scanFrom = 0;
    exchangeScanned = inExchange;
  }
  held += bytes;
  Cut(inExchange ? promptEnd : lineEnd, out);
  if (held.size() >= maxBytes)
    Flush(out);
}

void CtdprobeReceiveFramer::Cut(const std::string &end, std::vector<std::string> &out) {
  std::size_t start = 0;
  for (std::size_t found; (found = held.find(end, scanFrom)) != std::string::npos;) {
    const std::size_t next = found + end.size();
    out.push_back(held.substr(start, next - start));
    start = scanFrom = next;
  }
  held.erase(0, start);
  // An end may begin in the last bytes held and complete with the next read.
  scanFrom = held.size() < end.size() ? 0 : held.size() - (end.size() - 1);
}

void CtdprobeReceiveFramer::Flush(std::vector<std::string> &out) {
  if (!held.empty())
    out.push_back(held);
  held.clear();
  scanFrom = 0;
}

} // namespace Ctdprobe
} // namespace Brinewright
