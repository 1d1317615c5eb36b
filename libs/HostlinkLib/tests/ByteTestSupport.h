#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <cstdint>
#include <vector>

// Bytes as the tests write them down, and the library's byte arrays.
namespace Brinewright::Hostlink::TestSupport {

using Bytes = std::vector<uint8_t>;

inline TarvoFramework::ByteArray Array(const Bytes &bytes) {
  return TarvoFramework::ByteArray(bytes.begin(), bytes.end());
}
inline Bytes Vector(const TarvoFramework::ByteArray &bytes) {
  return Bytes(bytes.begin(), bytes.end());
}

} // namespace Brinewright::Hostlink::TestSupport
