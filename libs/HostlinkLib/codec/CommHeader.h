#pragma once

#include "TarvoFramework/values/ByteStream.h"

#include <cstdint>
#include <ostream>

namespace Brinewright::Hostlink::FCCMessage {

// Level-2 packet types used by this system.
enum EPacketType : uint8_t {
  PT_COMMAND = 10,       // Rx "Command"; also commands the payload sends to the board
  PT_ACK = 19,           // Tx "Ack"
  PT_READ_FILE_ACK = 27, // Tx "Read File Ack"
  PT_ACK_DETAILED_FILE_LIST = 28,
  PT_NAK_ENUMERATED = 36,
  PT_NAK_CONSOLE = 38,
  PT_NAK_WITH_DESCRIPTION = 39,
  PT_ACK_FILE_LIST = 49,
  PT_ACK_CONSOLE = 61,
  PT_NEW_FILE_AVAILABLE = 96,
  PT_TELEMETRY = 113, // telemetry and alarm reports; no name in the tables
};

// The common level-2 header, 7 bytes: packet type, packet ID, size of the body that
// follows (header and CRC not counted).
struct _COMM_HEADER_ {
  static constexpr unsigned wireSize = 7;
  uint8_t packetType = 0;
  uint32_t packetID = 0;
  uint16_t size = 0;
};

TarvoFramework::ByteStream &operator<<(TarvoFramework::ByteStream &s, const _COMM_HEADER_ &r);
TarvoFramework::ByteStream &operator>>(TarvoFramework::ByteStream &s, _COMM_HEADER_ &r);
// "type=0x0A (Command) packetID=0x00000064 size=8"
std::ostream &operator<<(std::ostream &os, const _COMM_HEADER_ &header);

// Names of packet types the payload receives (Rx) and sends (Tx); an unknown type writes
// "0x", two upper-case hexadecimal digits and "?".
std::ostream &RxPacketType_ToStream(std::ostream &os, uint8_t packetType);
std::ostream &TxPacketType_ToStream(std::ostream &os, uint8_t packetType);
// The one name known, or "Rx:<rx>/Tx:<tx>" when both or neither are.
std::ostream &PacketType_ToStream(std::ostream &os, uint8_t packetType);

} // namespace Brinewright::Hostlink::FCCMessage
