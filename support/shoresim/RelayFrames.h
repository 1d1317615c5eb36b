#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <cstddef>
#include <cstdint>

namespace Brinewright {
namespace ShoreSim {
namespace Relay {

// The relay program's exchange with its shore server, as the server reads and writes it:
// pure functions, no I/O. Written apart from the relay program's own code, so that the
// simulator catches a fault in it rather than sharing it.

constexpr std::size_t headerLength = 51;       // relay header before each payload
constexpr std::size_t statusLength = 20;       // the relay status that opens a packet
constexpr std::size_t channelStatusLength = 5; // the server's answer to the status
constexpr std::size_t unitHeaderLength = 30;   // header of each message to the vehicle

// One relay message as the vehicle writes it.
struct Message {
  unsigned char revision = 0;
  std::uint32_t vehicleID = 0;
  std::uint32_t sessionID = 0;
  unsigned short budget = 0;
  std::uint32_t time = 0; // seconds since 1970
  TarvoFramework::ByteArray payload;
};

enum class Parse { Complete, NeedMore, Invalid };

// Reads the relay message that starts at `at`. Complete: `message` holds it and `used` its
// length. Invalid: no relay message starts there (wrong tag, lengths that disagree).
Parse ReadMessage(const TarvoFramework::ByteArray &bytes, std::size_t at, Message &message,
                  std::size_t &used);

// The relay status a payload carries.
struct Status {
  unsigned char flags = 0; // bits 0-3 the four flags, bit 7 secure
  unsigned char hour = 0, minute = 0, second = 0, month = 0, day = 0, year = 0; // year - 2000
  unsigned char signalStrength = 0;
  unsigned short crc = 0;  // as it stands in bytes 18-19
  bool crcMatches = false; // it is the CRC of bytes 0-17
};

// False when the payload is no relay status (its size or fixed bytes differ).
bool ReadStatus(const TarvoFramework::ByteArray &payload, Status &status);

// CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final XOR.
unsigned short Crc16(const TarvoFramework::ByteArray &bytes, std::size_t from, std::size_t to);

// The server's answer to a relay status: the size it received and the CRC it computed,
// little-endian, then the disposition (1 secure).
TarvoFramework::ByteArray ChannelStatus(unsigned short receivedSize, unsigned short crc,
                                        unsigned char disposition = 0);

// One message for the vehicle: the 30-byte header (the protocol revision, the unit's length
// less 3 big-endian, zeros), then the level-2 message.
TarvoFramework::ByteArray Unit(const TarvoFramework::ByteArray &level2,
                               unsigned char revision = 32);

} // namespace Relay
} // namespace ShoreSim
} // namespace Brinewright
