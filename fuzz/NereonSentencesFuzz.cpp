// Whatever the wave sensor sends is either taken or refused: the motion-line
// parser and the configuration report reader never crash or read out of
// bounds, and a line they take holds values within the sentence's ranges. The
// line framer of the receive path gives the same lines however the reads cut
// the stream, loses and adds no byte, and holds no line beyond its bound.
#include "FuzzRequire.h"
#include "NereonCodec.h"
#include "NereonReceivedLines.h"

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Brinewright::Nereon;
using Brinewright::Fuzzing::Require;

namespace {

void ParseLine(const std::string &line) {
  NereonSample sample;
  if (!ParseMOTLine(line, sample))
    return;
  Require(line.size() == 66);
  Require(sample.header.empty() || sample.header == "PDTWL");
  Require(sample.flag == 0 || sample.flag == 1);
  Require(sample.vertical >= -999.99f && sample.vertical <= 999.99f);
}

void ReadReport(const std::string &text) {
  try {
    const NereonConfiguration values = ReadConfigurationReport(text);
    for (int value : {values.lfsp, values.lflp, values.hflp, values.saresist})
      Require(value >= 0 && value <= 9);
  } catch (const std::invalid_argument &) {
  }
}

std::vector<std::string> Framed(const std::string &text, std::size_t readSize, std::string &whole) {
  NereonReceivedLines framer;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size(); at += readSize)
    for (const std::string &line : framer.Feed(text.substr(at, readSize))) {
      Require(!line.empty() && line.size() <= NereonReceivedLines::MaxLineLength);
      lines.push_back(line);
      whole += line;
    }
  return lines;
}

void CheckFramer(const std::string &text, std::size_t oddRead) {
  std::string whole;
  const std::vector<std::string> lines = Framed(text, text.size() ? text.size() : 1, whole);
  Require(text.compare(0, whole.size(), whole) == 0);
  Require(text.size() - whole.size() <= NereonReceivedLines::MaxLineLength);
  for (const std::size_t read : {std::size_t(1), oddRead}) {
    std::string pieces;
    Require(Framed(text, read, pieces) == lines);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  CheckFramer(text, size ? 1 + data[0] % 13 : 1);
  ReadReport(text);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line, '\n')) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    ParseLine(line);
  }
  return 0;
}
