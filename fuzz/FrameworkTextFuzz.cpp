// The framework's readers of outside text: serial lines, CSV records of sample files, time
// range bounds of data requests, angles typed by operators and the process table's stat
// lines. The first byte chooses the reader ('0' to '5'), the rest is its text. Beyond
// crashes and sanitizer reports, a finding is an exception a reader does not document, or
// a result that breaks the reader's own promise.
#include "TarvoFramework/concurrency/TimeRange.h"
#include "TarvoFramework/filesets/CSVSample.h"
#include "TarvoFramework/geography/Geodetic.h"
#include "TarvoFramework/process/ProcessTree.h"
#include "TarvoFramework/values/LineMachine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Brinewright::TarvoFramework;

namespace {

ByteArray Bytes(const std::string &text, std::size_t start, std::size_t count) {
  return ByteArray(reinterpret_cast<const unsigned char *>(text.data()) + start,
                   std::min(count, text.size() - start));
}

// The lines of text fed in blocks of chunk bytes; with cutAt, the line is cut inside a line
// before that byte, as every opening is, and opening receives the opening's line.
std::vector<std::string> Lines(const std::string &text, std::size_t chunk,
                               std::size_t cutAt = std::string::npos,
                               std::string *opening = nullptr, bool *opened = nullptr) {
  std::vector<std::string> lines;
  LineMachine machine;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t count = std::min(chunk, text.size() - start);
    if (start < cutAt && cutAt < start + count)
      count = cutAt - start;
    if (start == cutAt)
      machine.Cut(true);
    if (machine.Feed(Bytes(text, start, count), lines, opening) && opened != nullptr)
      *opened = true;
    start += count;
  }
  return lines;
}

// The same lines whatever the block sizes, none longer than the limit, none with a line end.
// After an opening (a cut inside a line) the bytes up to the first line end, or the cap, are the
// opening's line and never part of a line handed out: what follows is split as on its own.
void SplitLines(const std::string &text) {
  const std::vector<std::string> whole = Lines(text, text.size() + 1);
  if (Lines(text, 1) != whole || Lines(text, 7) != whole)
    std::abort();
  for (const std::string &line : whole)
    if (line.size() > LineMachine::MaxLineLength || line.find_first_of("\r\n") != std::string::npos)
      std::abort();

  const std::size_t cutAt = text.empty() ? 0 : static_cast<unsigned char>(text[0]) % text.size();
  std::vector<std::string> expected = Lines(text.substr(0, cutAt), text.size() + 1);
  const std::size_t end = std::min(text.find_first_of("\r\n", cutAt), text.size());
  const bool ends = end - cutAt < LineMachine::MaxLineLength && end < text.size();
  const std::size_t openingSize = ends ? end - cutAt : LineMachine::MaxLineLength;
  const bool wholeOpening = ends || cutAt + openingSize <= text.size();
  std::size_t rest = std::min(cutAt + openingSize + (ends ? 1 : 0), text.size());
  if (ends && text[end] == '\r' && rest < text.size() && text[rest] == '\n')
    ++rest;
  const std::vector<std::string> after = Lines(text.substr(rest), text.size() + 1);
  expected.insert(expected.end(), after.begin(), after.end());
  for (const std::size_t chunk : {std::size_t(1), std::size_t(7), text.size() + 1}) {
    std::string opening;
    bool opened = false;
    if (Lines(text, chunk, cutAt, &opening, &opened) != expected ||
        Lines(text, chunk, cutAt) != expected || opened != wholeOpening ||
        (opened && opening != text.substr(cutAt, openingSize)))
      std::abort();
  }
}

// Bad input never throws, and a record read back from its own line is the same record;
// except a lone field of white space, which is written as a blank line, the form of a
// record without fields.
void ReadCSV(const std::string &text) {
  CSVSample sample;
  sample.FromString(text);
  if (sample.IsEmpty() ||
      (sample.Size() == 1 && sample[0].find_first_not_of(" \t\n\v\f\r") == std::string::npos))
    return;
  CSVSample again;
  again.FromString(sample.ToString());
  if (again.Container() != sample.Container())
    std::abort();
}

// Date and time of day are the two words of a request; without throwOnError nothing throws.
void ReadTime(const std::string &text) {
  const std::size_t blank = text.find(' ');
  const std::string date = text.substr(0, blank);
  const std::string timeOfDay = blank == std::string::npos ? std::string() : text.substr(blank + 1);
  timeval out{};
  if (!TimeRange::FromString(date, timeOfDay, out, false) && (out.tv_sec != 0 || out.tv_usec != 0))
    std::abort();
  try {
    TimeRange::FromString(date, timeOfDay, out, true);
  } catch (const std::exception &) {
    // the reason is passed on as it was raised
  }
}

void ReadAngle(const std::string &text, Geodetic::HemisphereOrientation orientation) {
  double angle = 0;
  try {
    angle = Geodetic::StringToAngle(text, orientation);
  } catch (const std::invalid_argument &) {
    return;
  } catch (const std::runtime_error &) {
    return;
  }
  // "nan" reads as a value that is not a number, by design; anything else is in range.
  const double limit = orientation == Geodetic::LATITUDE ? 90 : 180;
  if (std::fabs(angle) > limit)
    std::abort();
}

void ReadStat(const std::string &text) {
  ProcessTree::Node node;
  if (ProcessTree::ParseStat(text, node) &&
      text.find("(" + node.procName + ")") == std::string::npos)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  switch (data[0] % 6) {
  case 0:
    SplitLines(text);
    break;
  case 1:
    ReadCSV(text);
    break;
  case 2:
    ReadTime(text);
    break;
  case 3:
    ReadAngle(text, Geodetic::LATITUDE);
    break;
  case 4:
    ReadAngle(text, Geodetic::LONGITUDE);
    break;
  default:
    ReadStat(text);
    break;
  }
  return 0;
}
