/*
 * Turns packets and command lists into text, so that a failed comparison prints readable bytes.
 */
#pragma once

// Packets as the tests compare them: one "N bytes { .. }" text per packet, or raw characters
// for the pseudo-terminal.

#include "InertialLib/Inertial3DMGXXCustomMessages.h"
#include "TarvoFramework/values/ByteArray.h"

#include <string>
#include <vector>

namespace Brinewright::Inertial3DXGXXLib {

inline std::string Raw(const TarvoFramework::ByteArray &bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// "75 65 01 ..."
inline std::string HexText(const TarvoFramework::ByteArray &bytes) {
  // Cuts away the count, "{ " and " }". For "2 bytes { 02 01 }" the brace is at 8 and the size is
  // 17, so 17 - 8 - 4 = 5 characters from 10 on give "02 01".
  const std::string text = bytes.ToString();
  const std::size_t open = text.find('{');
  return text.substr(open + 2, text.size() - open - 4);
}

inline std::vector<std::string> Texts(const std::vector<TarvoFramework::ByteArray> &packets) {
  std::vector<std::string> texts;
  for (const TarvoFramework::ByteArray &packet : packets)
    texts.push_back(packet.ToString());
  return texts;
}

// The list and its entries are both held by pointer, hence the two dereferences.
inline std::vector<std::string> Texts(const Inertial3DMGXXCustomMessages::CommandList &commands) {
  std::vector<std::string> texts;
  for (const auto &packet : *commands)
    texts.push_back(packet->AsArray().ToString());
  return texts;
}

} // namespace Brinewright::Inertial3DXGXXLib
