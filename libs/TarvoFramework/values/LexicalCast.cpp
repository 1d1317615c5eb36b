/*
 * Turns hexadecimal digits into an unsigned magnitude and writes it only on success; prefix, sign
 * and the range of the target type are left to the caller.
 */
#include "TarvoFramework/values/LexicalCast.h"

namespace Brinewright {
namespace TarvoFramework {
namespace LexicalCastDetail {

bool ParseHexDigits(const std::string &digits, unsigned long long &magnitude) {
  if (digits.empty())
    return false;
  unsigned long long value = 0;
  for (char character : digits) {
    unsigned digit = 0;
    if (character >= '0' && character <= '9')
      digit = static_cast<unsigned>(character - '0');
    else if (character >= 'a' && character <= 'f')
      digit = static_cast<unsigned>(character - 'a' + 10);
    else if (character >= 'A' && character <= 'F')
      digit = static_cast<unsigned>(character - 'A' + 10);
    else
      return false;
    // Tested before multiplying, since a value above this limit would lose its top digit; leading
    // zeros cost nothing.
    if (value > (std::numeric_limits<unsigned long long>::max() >> 4))
      return false;
    value = value * 16 + digit;
  }
  magnitude = value;
  return true;
}

} // namespace LexicalCastDetail
} // namespace TarvoFramework
} // namespace Brinewright
