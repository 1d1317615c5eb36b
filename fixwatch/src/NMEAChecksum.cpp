#include "FixwatchLib/NMEAChecksum.h"

#include <cstdio>

namespace Brinewright {
namespace FixwatchLib {

unsigned char NMEAChecksum(const std::string &body) {
  unsigned char sum = 0;
  for (char c : body)
    sum ^= static_cast<unsigned char>(c);
  return sum;
}

std::string NMEASentence(const std::string &body) {
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", NMEAChecksum(body));
  return "$" + body + "*" + digits + "\r\n";
}

} // namespace FixwatchLib
} // namespace Brinewright
