#include "CtdprobeCodec.h"

#include <algorithm>
#include <cctype>

namespace Brinewright {
namespace Ctdprobe {

namespace {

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

void CtdprobeReceiveFramer::Feed(const std::string &bytes, std::vector<std::string> &out) {
  if (skipping) {
    // A prompt begins a unit too: a wake-up answered at once after an opening is not lost.
    held += bytes;
    const std::size_t end = held.find('\n');
    const std::size_t promptAt = held.find(prompt);
    if (end == std::string::npos && promptAt == std::string::npos) {
      // Past the cap it is no answer either: only a last "S" is kept, for a split prompt.
      if (held.size() >= maxBytes) {
        held = held.back() == prompt[0] ? std::string(1, prompt[0]) : std::string();
        overlong = true;
      }
      return;
    }
    skipping = false;
    // The opening's line may be a sample line's tail: it never reads as a sample, but an echo
    // or a reply (the answer of a silent instrument to the first command) goes out.
    if (end < promptAt && !overlong && !CtdprobeSampleLine(held.substr(0, end + 1)).IsSampleLine())
      out.push_back(held.substr(0, end + 1));
    const std::string rest = promptAt < end ? held.substr(promptAt) : held.substr(end + 1);
    held.clear();
    scanFrom = 0;
    Feed(rest, out);
    return;
  }
  held += bytes;
  std::size_t start = 0; // always the start of a line
  for (;;) {
    if (held.compare(start, promptSize, prompt) == 0) {
      out.push_back(prompt);
      start += promptSize;
      scanFrom = std::max(scanFrom, start);
      continue;
    }
    const std::size_t end = held.find('\n', std::max(scanFrom, start));
    if (end == std::string::npos)
      break;
    out.push_back(held.substr(start, end + 1 - start));
    start = scanFrom = end + 1;
  }
  held.erase(0, start);
  scanFrom = held.size();
  if (held.size() >= maxBytes)
    Flush(out);
}

void CtdprobeReceiveFramer::Flush(std::vector<std::string> &out) {
  if (!held.empty())
    out.push_back(held);
  held.clear();
  scanFrom = 0;
}

void CtdprobeReceiveFramer::Cut(bool midRecord) {
  held.clear();
  scanFrom = 0;
  skipping = midRecord;
  overlong = false;
}

CtdprobeSampleLine::CtdprobeSampleLine(const std::string &line) {
  std::size_t at = 0;
  while (at < line.size() && !BeginsNumber(line, at)) {
    if (line.compare(at, CtdprobeReceiveFramer::promptSize, CtdprobeReceiveFramer::prompt) == 0)
      at += CtdprobeReceiveFramer::promptSize;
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

namespace {

const std::string lineEnd = "\r\n";

bool IsAlphanumeric(char c) {
  return IsDigit(c) || IsLetter(c);
}

bool StartsWithNoCase(const std::string &text, const std::string &start) {
  if (text.size() < start.size())
    return false;
  for (std::size_t i = 0; i < start.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != start[i])
      return false;
  return true;
}

} // namespace

CtdprobeAnswer::CtdprobeAnswer(const std::string &command, bool untilPrompt, bool sampleLinesAnswer)
    : echo(command.empty() ? std::string() : command + lineEnd), untilPrompt(untilPrompt),
      sampleLinesAnswer(sampleLinesAnswer), echoSeen(command.empty()),
      ended(command.empty() && !untilPrompt) {}

bool CtdprobeAnswer::Take(const std::string &unit, std::vector<std::string> &passOn) {
  if (ended) {
    passOn.push_back(unit);
    return true;
  }
  if (!echoSeen) {
    // The echo is the line's end; noise may stand before it, but no other word: a reply
    // line that merely ends in the command's letters is no echo.
    const std::size_t at = unit.size() - std::min(unit.size(), echo.size());
    if (unit.compare(at, std::string::npos, echo) != 0 ||
        (at > 0 && IsAlphanumeric(unit[at - 1]))) {
      passOn.push_back(unit);
      return false;
    }
    if (at > 0)
      passOn.push_back(unit.substr(0, at));
    echoSeen = true;
    ended = !untilPrompt;
    return ended;
  }
  if (CtdprobeReceiveFramer::IsPrompt(unit)) {
    ended = true;
    return true;
  }
  if (!sampleLinesAnswer && CtdprobeSampleLine(unit).IsSampleLine()) {
    passOn.push_back(unit);
    return false;
  }
  text += unit;
  return false;
}

void CtdprobeAnswer::Reopen(std::vector<std::string> &passOn) {
  if (!text.empty())
    passOn.push_back(text);
  text.clear();
  echoSeen = echo.empty();
  ended = echo.empty() && !untilPrompt;
}

bool CtdprobeAnswer::AnswersWithSamples(const std::string &command) {
  static const char *const whole[] = {"ts", "pts", "tp", "sl", "slp"};
  for (const char *name : whole)
    if (command.size() == std::char_traits<char>::length(name) && StartsWithNoCase(command, name))
      return true;
  return StartsWithNoCase(command, "tsn:") || StartsWithNoCase(command, "uc");
}

} // namespace Ctdprobe
} // namespace Brinewright
