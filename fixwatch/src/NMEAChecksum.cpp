/*
 * Builds a sentence around a body, with the checksum taken before "$" and "*" are added.
 */
#include "FixwatchLib/NMEAChecksum.h"

#include <cstdio>

namespace Brinewright {
namespace FixwatchLib {

std::string NMEASentence(const std::string &body) {
  // Two digits and the terminating NUL.
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", NMEAChecksum(body));
  return "$" + body + "*" + digits + "\r\n";
}

} // namespace FixwatchLib
} // namespace Brinewright
