#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace Brinewright {
namespace Hydrolink {

// Strict unsigned decimal: digits only, within 32 bits. The value is written only on success.
inline bool ParseUnsigned(const std::string &text, uint32_t &value) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const unsigned long long number = std::stoull(text);
  if (number > std::numeric_limits<uint32_t>::max())
    return false;
  value = static_cast<uint32_t>(number);
  return true;
}

} // namespace Hydrolink
} // namespace Brinewright
