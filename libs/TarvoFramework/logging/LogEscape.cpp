#include "TarvoFramework/logging/LogEscape.h"

namespace Brinewright {
namespace TarvoFramework {

void AppendLogEscaped(std::string &line, const char *text, std::size_t length) {
  static const char hexDigits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != 0x7F) {
      line += text[i];
      continue;
    }
    line += '\\';
    if (byte == '\n') {
      line += 'n';
    } else if (byte == '\r') {
      line += 'r';
    } else if (byte == '\t') {
      line += 't';
    } else {
      line += 'x';
      line += hexDigits[byte >> 4];
      line += hexDigits[byte & 0x0F];
    }
  }
}

std::string LogEscaped(const std::string &text) {
  std::string line;
  line.reserve(text.size());
  AppendLogEscaped(line, text.data(), text.size());
  return line;
}

} // namespace TarvoFramework
} // namespace Brinewright
