/*
 * Parses relay messages out of a byte buffer and builds the two kinds of bytes that go back: the
 * channel status and the units. ReadMessage takes the buffer apart one message at a time, and
 * ReadStatus then decodes a payload of the fixed status size. Fields of the relay header and the
 * unit length are big-endian, while the status CRC and the channel status are little-endian.
 * Nothing is kept between calls.
 */
#include "RelayFrames.h"

#include <cstring>

namespace Brinewright {
namespace ShoreSim {
namespace Relay {

using TarvoFramework::ByteArray;

namespace {

const char tag[] = "SRWF";
const std::size_t tagAt = 6;
const std::size_t lengthAt = 1;         // payload length + 48, big-endian
const std::size_t payloadLengthAt = 35; // payload length, big-endian

unsigned BE16(const ByteArray &bytes, std::size_t at) {
  return static_cast<unsigned>(bytes[at]) << 8 | bytes[at + 1];
}

std::uint32_t BE32(const ByteArray &bytes, std::size_t at) {
  return static_cast<std::uint32_t>(BE16(bytes, at)) << 16 | BE16(bytes, at + 2);
}

void PutLE16(ByteArray &bytes, unsigned value) {
  bytes.push_back(static_cast<unsigned char>(value));
  bytes.push_back(static_cast<unsigned char>(value >> 8));
}

} // namespace

Parse ReadMessage(const ByteArray &bytes, std::size_t at, Message &message, std::size_t &used) {
  // The tag is judged only once a whole header is there, so a short wrong start still gives
  // NeedMore.
  if (bytes.size() < at + headerLength)
    return Parse::NeedMore;
  if (std::memcmp(bytes.data() + at + tagAt, tag, 4) != 0)
    return Parse::Invalid;
  const std::size_t payloadLength = BE16(bytes, at + payloadLengthAt);
  // The two lengths must agree: a 20-byte payload has 20 in one field and 20 + 51 - 3 = 68 in the
  // other.
  if (BE16(bytes, at + lengthAt) != payloadLength + headerLength - 3)
    return Parse::Invalid;
  // The outputs are written only past this point, so NeedMore and Invalid leave them untouched.
  if (bytes.size() < at + headerLength + payloadLength)
    return Parse::NeedMore;
  message.revision = bytes[at];
  message.vehicleID = BE32(bytes, at + 10);
  message.sessionID = BE32(bytes, at + 18);
  message.budget = static_cast<unsigned short>(BE16(bytes, at + 22));
  message.time = BE32(bytes, at + 30);
  message.payload = ByteArray(bytes.begin() + static_cast<long>(at + headerLength),
                              bytes.begin() + static_cast<long>(at + headerLength + payloadLength));
  used = headerLength + payloadLength;
  return Parse::Complete;
}

bool ReadStatus(const ByteArray &payload, Status &status) {
  // The size is tested first, which keeps the fixed indexes below in range.
  if (payload.size() != statusLength || payload[0] != 0x70 || payload[5] != 11 || payload[8] != 2)
    return false;
  status.flags = payload[7];
  status.hour = payload[11];
  status.minute = payload[12];
  status.second = payload[13];
  status.month = payload[14];
  status.day = payload[15];
  status.year = payload[16];
  status.signalStrength = payload[17];
  status.crc = static_cast<unsigned short>(payload[18] | payload[19] << 8);
  // A wrong CRC does not make the call fail; the caller must look at crcMatches.
  status.crcMatches = status.crc == Crc16(payload, 0, 18);
  return true;
}

unsigned short Crc16(const ByteArray &bytes, std::size_t from, std::size_t to) {
  unsigned crc = 0;
  // The end is cut to the buffer, so a range past it is shortened, and an empty range gives 0.
  for (std::size_t at = from; at < to && at < bytes.size(); ++at) {
    crc ^= bytes[at];
    // Works from the lowest bit up: the single byte 0x01 gives 0xC0C1.
    for (int bit = 0; bit < 8; ++bit)
      crc = crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return static_cast<unsigned short>(crc);
}

ByteArray ChannelStatus(unsigned short receivedSize, unsigned short crc,
                        unsigned char disposition) {
  ByteArray status;
  PutLE16(status, receivedSize);
  PutLE16(status, crc);
  status.push_back(disposition);
  return status;
}

ByteArray Unit(const ByteArray &level2, unsigned char revision) {
  ByteArray unit;
  unit.resize(unitHeaderLength, 0);
  // For a level-2 message of 300 bytes this is 30 + 300 - 3 = 327, or 0x0147, stored as 0x01 then
  // 0x47.
  const std::size_t lessThree = unitHeaderLength + level2.size() - 3;
  unit[0] = revision;
  unit[1] = static_cast<unsigned char>(lessThree >> 8);
  unit[2] = static_cast<unsigned char>(lessThree);
  unit.insert(unit.end(), level2.begin(), level2.end());
  return unit;
}

} // namespace Relay
} // namespace ShoreSim
} // namespace Brinewright
