#pragma once

#include "TarvoFramework/values/TextUtilities.h"

#include <cstdint>
#include <string>

namespace Brinewright::Hostlink {

// Two uppercase hexadecimal digits, as the board link's logs show bytes.
inline std::string Hex2(std::uint8_t value) {
  return TarvoFramework::utos(value, 16, 2);
}

// Four uppercase hexadecimal digits, as the board link's messages show types and addresses.
inline std::string Hex4(std::uint16_t value) {
  return TarvoFramework::utos(value, 16, 4);
}

// Eight uppercase hexadecimal digits, as the file store names file IDs and response files.
inline std::string Hex8(std::uint32_t value) {
  return TarvoFramework::ultos(value, 16, 8);
}

} // namespace Brinewright::Hostlink
