// Command lines arrive from shore, the board and operators: the parser must take any bytes.
#include "TarvoFramework/cmdtext/CmdLineParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

using Brinewright::TarvoFramework::CmdLineParser;

namespace {

bool HasSpace(const std::string &token) {
  for (unsigned char c : token)
    if (c == ' ' || (c >= '\t' && c <= '\r'))
      return true;
  return false;
}

void CheckPlain(const std::string &line) {
  CmdLineParser parser(line);
  bool reversible = true;
  for (unsigned i = 0; i < parser.Count(); ++i) {
    const std::string &token = parser[i];
    const std::string tail = parser.GetTail(i);
    if (tail.size() >= line.size())
      abort(); // the tail starts after the token's own characters
    if (token.empty() || HasSpace(token))
      reversible = false;
  }
  if (!parser.GetTail(parser.Count()).empty())
    abort();
  try {
    parser[parser.Count()];
    abort();
  } catch (const std::invalid_argument &) {
  }
  // Tokens without whitespace survive MakeCmdLine and a second parse unchanged.
  if (reversible && CmdLineParser(parser.MakeCmdLine()).GetTokens() != parser.GetTokens())
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const size_t markerLength = data[0] % 4;
  if (size < 1 + markerLength)
    return 0;
  const std::string marker(reinterpret_cast<const char *>(data + 1), markerLength);
  const std::string line(reinterpret_cast<const char *>(data + 1 + markerLength),
                         size - 1 - markerLength);
  try {
    CheckPlain(line);
  } catch (const std::invalid_argument &) {
  }
  try {
    CmdLineParser withComment(line, marker);
    if (!withComment.GetTail(0).empty())
      abort();
  } catch (const std::invalid_argument &) {
  }
  return 0;
}
