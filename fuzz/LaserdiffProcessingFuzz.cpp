// Whatever a particle-size processing file or background scan holds is read
// without crashing, hanging or reading past its end: the exponential lines of
// background files, the fixed fields of the ring-area line, the comma fields
// of the instrument data file and the averaging of background scans. Every
// failure is one of the readers' own.
#include "FuzzRequire.h"
#include "LaserdiffBackgroundScan.h"
#include "LaserdiffVolumeAndSize.h"

#include <boost/lexical_cast.hpp>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Brinewright::Laserdiff;
using Brinewright::Fuzzing::Require;

namespace {

bool Known(const std::runtime_error &e) {
  const std::string text = e.what();
  return text == "ExponentialStringToDouble error" || text == "DoubleToExponentialString error" ||
         text == "VCC File Error: bad lexical cast" ||
         text.rfind("Ring Area File Error: first line has ", 0) == 0;
}

template <class Call> void Guarded(Call call) {
  try {
    call();
  } catch (const boost::bad_lexical_cast &) {
  } catch (const std::length_error &) {
  } catch (const std::runtime_error &e) {
    Require(Known(e));
  }
}

std::vector<std::string> Lines(const std::string &bytes) {
  std::vector<std::string> lines;
  std::istringstream text(bytes);
  for (std::string line; std::getline(text, line);)
    lines.push_back(line);
  return lines;
}

// The lines dealt out as the values of 20 scans of the given length.
std::vector<std::vector<std::string>> Scans(const std::vector<std::string> &lines,
                                            std::size_t valuesPerScan) {
  std::vector<std::vector<std::string>> scans(20);
  for (std::size_t i = 0; i < lines.size() && i < 20 * valuesPerScan; ++i)
    scans[i / valuesPerScan].push_back(lines[i]);
  return scans;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
  const std::vector<std::string> lines = Lines(bytes);

  Guarded([&] {
    std::istringstream text(bytes);
    Require(ParseExponentialLines(text).size() == backgroundValues);
  });
  Guarded(
      [&] { Require(ParseRingAreaLine(lines.empty() ? "" : lines.front()).size() == ringCount); });
  Guarded([&] {
    std::istringstream text(bytes);
    ParseVccValue(text);
  });
  Guarded([&] {
    // A background that is written reads back as 40 exponential lines.
    std::istringstream text(ProcessBackgroundSamples(Scans(lines, 38 + data[0] % 4)));
    Require(ParseExponentialLines(text).size() == backgroundValues);
  });
  for (const std::string &line : lines) {
    Guarded([&] {
      const double value = ExponentialStringToDouble(line);
      // What the driver writes of a value reads back.
      Guarded([&] { ExponentialStringToDouble(DoubleToExponentialString(value)); });
    });
  }
  return 0;
}
