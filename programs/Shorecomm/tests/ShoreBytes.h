/*
 * Builds the byte arrays that tests feed to the message code and compare with its results. Bytes
 * takes literal values, Append adds any range of byte-like elements, and Level2 uses Append to
 * frame a body as a complete message.
 */
#pragma once

#include "HostlinkLib/shore/SLMessage.h"
#include "TarvoFramework/values/ByteArray.h"

#include <cstdint>
#include <initializer_list>

namespace Brinewright {
namespace Shorecomm {
namespace Testing {

inline TarvoFramework::ByteArray Bytes(std::initializer_list<unsigned char> bytes) {
  return TarvoFramework::ByteArray(bytes.begin(), bytes.end());
}

template <class Range> void Append(TarvoFramework::ByteArray &to, const Range &bytes) {
  for (auto byte : bytes)
    to.push_back(static_cast<unsigned char>(byte));
}

// A level-2 message: type, 32-bit field, body length, the body and its CRC.
inline TarvoFramework::ByteArray Level2(unsigned char type, std::uint32_t id,
                                        const TarvoFramework::ByteArray &body) {
  TarvoFramework::ByteArray message;
  message.push_back(type);
  for (int i = 0; i < 4; ++i)
    message.push_back(static_cast<unsigned char>(id >> (8 * i)));
  // Low byte first, and 16 bits at most: a body above 65535 bytes would get a wrapped length.
  message.push_back(static_cast<unsigned char>(body.size()));
  message.push_back(static_cast<unsigned char>(body.size() >> 8));
  Append(message, body);
  // Comes last, as the CRC covers everything before it.
  SLMessage::AppendCRC(message);
  return message;
}

} // namespace Testing
} // namespace Shorecomm
} // namespace Brinewright
