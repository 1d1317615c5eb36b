// Whatever the wave sensor sends is either taken or refused: the motion-line
// parser and the configuration report reader never crash or read out of
// bounds, and a line they take holds values within the sentence's ranges.
#include "NereonSentences.h"

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace Brinewright::Nereon;

namespace {

void Require(bool condition) {
  if (!condition)
    __builtin_trap();
}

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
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
