// Whatever block arrives on the fluorometer's line is decoded as a sample
// frame or a reply, or refused; nothing reads past the block, crashes or
// hangs.
#include "FuzzRequire.h"
#include "TricolorCodec.h"
#include "TricolorCommands.h"

#include <algorithm>
#include <cstdint>
#include <string>

using namespace Brinewright::Tricolor;
using Brinewright::Fuzzing::Require;
using Brinewright::TarvoFramework::ByteArray;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // A block is at most 255 bytes: the listener reads no more at once.
  if (size > 255)
    return 0;
  const ByteArray block(data, data + size);
  const std::string line = TricolorFrame::ParseData(block);
  Require(line.empty() == (size < 22 || data[0] != 4 || data[1] != 20));
  if (size == 26 && data[0] == 3)
    Require(ConfigurationText(block).rfind("nsamples=", 0) == 0);
  if (size == 8 && data[0] == 2)
    Require(!ClockText(TricolorSetDateTime::CovertToTick(block)).empty());
  if (size == 23 && data[0] == 1) {
    // A serial number ending too late leaves the block unread.
    std::string text;
    const std::size_t zero = std::find(data, data + size, 0) - data;
    Require(IdentityText(block, text) == (zero + 11 < size));
    Require(text.empty() || text.rfind("serial=", 0) == 0);
  }
  if (size > 60 && data[0] == 5)
    Require(CalibrationText(block).rfind("chan ", 0) == 0);
  ByteArray frame(block);
  TricolorFrame::Checksum(block, frame);
  unsigned sum = 0;
  for (unsigned char byte : frame)
    sum += byte;
  Require(sum % 256 == 0);
  return 0;
}
