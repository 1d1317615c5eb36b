// Whatever arrives on the fluorometer's line is either taken as a sample or
// refused with the parser's own exception; nothing crashes or hangs.
#include "ChlorosenseCodec.h"
#include "FuzzRequire.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Brinewright::Chlorosense;
using Brinewright::Fuzzing::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string line(reinterpret_cast<const char *>(data), size);
  const bool layout = DataLine::HasSampleLayout(line);
  Require(!layout || line.size() > 40);
  const std::string kept = DataLine::WithoutPrompt(line);
  Require(kept.size() <= line.size());
  DataLine::Readings readings;
  try {
    readings = DataLine::Parse(line);
  } catch (const std::invalid_argument &) {
    return 0;
  }
  // The lists as the instrument's header or the calibration file fill them.
  const std::vector<double> lists[] = {{}, {1.0}, {1e-6, 2.5e-3, -5.0}, {0.0, 12.0, -0.1}};
  for (const std::vector<double> &params : lists) {
    try {
      const double concentration = DataLine::Concentration(readings, params);
      const double temperature = DataLine::Temperature(readings, params);
      Require(!DataLine::ExportRecord(line, readings, concentration, temperature).empty());
    } catch (const std::out_of_range &) {
      Require(params.size() < 3);
    }
  }
  Require(!DataLine::PositionColumns(readings.rawTemperature, readings.signal).empty());
  return 0;
}
