#pragma once

#include <cctype>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// The text after the "SerialPort(<line>): " prefix that every message of a
// serial port starts with; a message without it comes back marked.
inline std::string AfterPrefix(const std::string &message) {
  const std::string head = "SerialPort(";
  if (message.compare(0, head.size(), head) == 0) {
    std::size_t at = head.size();
    while (at < message.size() && std::isdigit(static_cast<unsigned char>(message[at])))
      ++at;
    if (at > head.size() && message.compare(at, 3, "): ") == 0)
      return message.substr(at + 3);
  }
  return "(no prefix) " + message;
}

} // namespace TarvoFramework
} // namespace Brinewright
