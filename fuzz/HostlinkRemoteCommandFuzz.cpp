// Remote commands arrive from the vehicle's network service: the conversion of their quoting
// must take any bytes, and text without quotes or escapes must pass unchanged.
#include "HostlinkLib/codec/RemoteCommandLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Brinewright::Hostlink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const std::string line = ConvertRemoteCommandLine(text);
  if (text.find_first_of("'\"\\") == std::string::npos && line != text)
    abort();
  const std::string shown = MakeDebugCmdLine(line);
  if (!IsPrintableASCII(line) && shown != "(" + std::to_string(line.size()) + " bytes)")
    abort();
  return 0;
}
