#pragma once

#include <sstream>
#include <string>

namespace Brinewright {
namespace Tidings {

// Lower-case hexadecimal digits without leading zeros, as the board-message and
// channel descriptions show addresses and revisions.
inline std::string LowerHex(unsigned int value) {
  std::ostringstream text;
  text << std::hex << value;
  return text.str();
}

} // namespace Tidings
} // namespace Brinewright
