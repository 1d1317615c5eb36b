// Feeds arbitrary text to the recorded-line decoders of the inertial library and of the
// GPS wave program: one line to ProcessLine (CSV and readable), the hexadecimal field to
// HexToBytes, and the whole input as standard input to Convert and to DecodeWaves. Beyond crashes
// and sanitizer reports, a finding is: any exception out of ProcessLine or Convert; HexToBytes
// throwing something other than std::invalid_argument, leaving bytes behind when it throws, or
// giving bytes that are not the text's pairs; a line that is no PACKET line not echoed unchanged;
// any exception out of DecodeWaves.
#include "SwellfixModes.h"

#include "FuzzRequire.h"
#include "InertialLib/InertialBenchModes.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

using Brinewright::Fuzzing::Require;
using Brinewright::Inertial3DXGXXLib::Decoder;
using Brinewright::Swellfix::DecodeWaves;
using Brinewright::TarvoFramework::ByteArray;

namespace {

void CheckHex(const std::string &text) {
  ByteArray bytes;
  bytes.push_back(0x55); // must be gone after a failure
  try {
    Decoder::HexToBytes(text, bytes);
  } catch (const std::invalid_argument &) {
    Require(bytes.empty());
    return;
  }
  if (text.size() % 2 != 0) {
    Require(bytes.empty());
    return;
  }
  Require(bytes.ToHexString() == boost::algorithm::to_upper_copy(text));
}

void CheckLine(const std::string &line) {
  for (bool csv : {false, true}) {
    const std::string output = Decoder::ProcessLine(line, csv);
    if (!boost::algorithm::iequals(line.substr(0, line.find(',')), "PACKET"))
      Require(output == line);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  CheckHex(text);
  const std::string::size_type newline = text.find('\n');
  const std::string line = text.substr(0, newline);
  CheckLine(line);
  CheckLine("PACKET,2026/01/02,03:04:05,000006," + line);
  for (bool csv : {false, true}) {
    std::istringstream in(text);
    std::ostringstream out;
    Decoder::Convert(in, out, csv);
  }
  std::istringstream in(text);
  std::ostringstream out;
  DecodeWaves waves({}, in, out);
  waves.ProcessLine("PACKET,2026/01/02,03:04:05,000006," + line);
  waves.ProcessLine(line);
  return 0;
}
