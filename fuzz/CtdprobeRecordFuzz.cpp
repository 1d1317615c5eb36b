// Whatever the CTD instrument sends becomes a record without a crash, a hang
// or an exception: the parsers have no failure of their own to report.
#include "CtdprobeRecords.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace Brinewright::Ctdprobe;

namespace {

void Require(bool condition) {
  if (!condition)
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);

  const CtdprobeSample sample(text);
  Require(sample.line == text);
  Require(sample.HaveReading() == (!std::isnan(sample.pressure) && !std::isnan(sample.tempC) &&
                                   !std::isnan(sample.condSm)));
  Require(!sample.ToString().empty());

  const CtdprobeHeader header(text);
  Require(header.line.empty() || header.line == text);
  header.ToString();

  const CtdprobeConfigData config(text);
  Require(config.line == text);
  config.ToString();

  const CtdprobeHardwareData hardware(text);
  Require(hardware.line == text);
  hardware.ToString();
  return 0;
}
