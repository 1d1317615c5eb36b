// Packet descriptions are edited by hand and tokenised by the outside analyzer ./Lexmill; the
// stand-in here copies its input, so the fuzzer writes the analyzer's output (a type line and
// a data line per token) and the token stream and the description reader take it. They may
// refuse it only with an exception; token line numbers never go back.
#include "TarvoFramework/cmdtext/ConfigStream.h"
#include "TarvoFramework/cmdtext/ParserFormatter.h"

#include "TarvoTesting/TempDir.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <unistd.h>

using namespace Brinewright::TarvoFramework::PacketParserFormatter;
using Detail::ConfigStream;

namespace {

const Brinewright::Testing::TempDir scratch;

void ReadTokens(const std::string &path) {
  ConfigStream stream(path);
  ConfigStream::Token token;
  int line = 0;
  while (stream.Read(token)) {
    if (token.line < line)
      std::abort();
    line = token.line;
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  scratch.Write("Lexmill", "#!/bin/sh\nexec cat\n", 0755);
  // The analyzer is run from the working directory.
  if (chdir(scratch.Path().c_str()) != 0)
    std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string path =
      scratch.Write("description.pf", std::string(reinterpret_cast<const char *>(data), size));
  try {
    ReadTokens(path);
  } catch (const std::exception &) {
  }
  try {
    ParserFormatter().Initialize(path);
  } catch (const std::exception &) {
  }
  return 0;
}
