#include "CtdprobeCodec.h"

namespace Brinewright {
namespace Ctdprobe {

namespace {

const std::string lineEnd = "\n";
const std::string promptEnd = "\r\nS>";
const std::string prompt = "S>";

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A sign or point counts only where a digit (or a point and a digit) follows it.
bool BeginsNumber(const std::string &text, std::size_t at) {
  if (IsDigit(text[at]))
    return true;
  if (text[at] != '+' && text[at] != '-' && text[at] != '.')
    return false;
  std::size_t next = at + 1;
  if (next < text.size() && text[at] != '.' && text[next] == '.')
    ++next;
  return next < text.size() && IsDigit(text[next]);
}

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

void CtdprobeReceiveFramer::Quiet(bool inExchange, std::vector<std::string> &out) {
  if (inExchange)
    Flush(out);
}

void CtdprobeReceiveFramer::Flush(std::vector<std::string> &out) {
  if (!held.empty())
    out.push_back(held);
  held.clear();
  scanFrom = 0;
}

CtdprobeSampleLine::CtdprobeSampleLine(const std::string &line) {
  std::size_t at = 0;
  while (at < line.size() && !BeginsNumber(line, at)) {
    if (line.compare(at, prompt.size(), prompt) == 0)
      at += prompt.size();
    else if (IsLetter(line[at]))
      return; // text, not noise
    else
      ++at;
  }
  std::size_t end = line.find_last_not_of(" \t\r\n");
  if (at >= line.size() || end == std::string::npos)
    return;
  fields = line.substr(at, end + 1 - at);
  bool inToken = false;
  for (char c : fields) {
    const bool separator = c == ' ' || c == ',' || c == '\t';
    if (!separator && !inToken)
      ++fieldCount;
    inToken = !separator;
  }
}

} // namespace Ctdprobe
} // namespace Brinewright
