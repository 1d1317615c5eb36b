#pragma once

#include "HostlinkLib/codec/RelayFraming.h"

#include "TarvoFramework/values/ByteArray.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace Brinewright {
namespace Softrelay {

// The relay program's byte formats as pure functions: the relay message (51-byte header
// tagged "SRWF" with the payload length in bytes 35-36), the relay status, the CRC of
// level-2 messages, and the reading of the server's packets (a 5-byte channel status, then
// units of a 30-byte header and a level-2 message). Nothing here logs or keeps state.
class SoftrelayMessage {
public:
  static constexpr std::size_t relayHeaderLength = Hostlink::relayHeaderLength;
  static constexpr std::size_t relayStatusLength = Hostlink::relayStatusLength;
  static constexpr std::size_t channelStatusLength = 5;
  static constexpr std::size_t incomingHeaderLength = 30;
  static constexpr std::size_t minimumLevel2Length = 10;

  struct _SR_RELAYSTATUS_ {
    unsigned char bytes[relayStatusLength];
  };

  // The relay header, then the payload; std::length_error for a payload too long for the
  // header's 16-bit lengths.
  static TarvoFramework::ByteArray
  GetOutgoingRelayMessage(const TarvoFramework::ByteArray &payload, std::uint8_t protocolRevision,
                          std::int32_t vehicleUniqueID, std::int32_t sessionID,
                          std::uint16_t budget, std::time_t when = 0);
  static TarvoFramework::ByteArray GetOutgoingRelayMessage(const char *payload, std::size_t length,
                                                           std::uint8_t protocolRevision,
                                                           std::int32_t vehicleUniqueID,
                                                           std::int32_t sessionID,
                                                           std::uint16_t budget);
  // At the given UTC time (now when 0); 255: no known signal strength.
  static void GetRelayStatusMessage(_SR_RELAYSTATUS_ &record, bool flag0, bool flag1, bool flag2,
                                    bool flag3, bool secure, std::uint8_t signalStrength = 255,
                                    std::time_t when = 0);
  // CRC-16/ARC over every byte, 0 for none; appended low byte first.
  static std::uint16_t GetCRC(const TarvoFramework::ByteArray &bytes);
  static void AppendCRC(TarvoFramework::ByteArray &bytes);

  // The server's answer to a relay status.
  struct ChannelStatus {
    unsigned statusSize = 0;
    std::uint16_t statusCRC = 0;
    bool secure = false;
  };
  // One packet from the server, taken apart.
  struct IncomingPacket {
    bool hasChannelStatus = false;
    ChannelStatus channelStatus;
    // Too short for the channel status it should open with: nothing else was read.
    bool truncated = false;
    std::vector<TarvoFramework::ByteArray> units;
    // A unit claimed more bytes than were left: its length; the rest was dropped.
    std::size_t overrunLength = 0;
    // The bytes taken apart; those after them begin a unit (or a run) not yet complete.
    std::size_t consumed = 0;
  };
  // With statusExpected the packet opens with a channel status. A unit is taken only when
  // the packet is longer than its start plus 31 bytes; trailing runs of 31 or fewer bytes
  // are ignored.
  static IncomingPacket SplitIncomingPacket(const TarvoFramework::ByteArray &packet,
                                            bool statusExpected);
  // The level-2 message of a unit; std::invalid_argument when the unit is too short to hold
  // its header and a level-2 message.
  static TarvoFramework::ByteArray UnitLevel2(const TarvoFramework::ByteArray &unit);
  // Why a level-2 message cannot go on to a peer: a length field that does not give its size
  // (7-byte header, body, 2-byte CRC) or a CRC that does not match; empty when it can.
  static std::string Level2Fault(const TarvoFramework::ByteArray &level2);
  // The bytes 0x01 0x00, then the level-2 message: how a message goes on towards the board.
  static TarvoFramework::ByteArray TowardsBoard(const TarvoFramework::ByteArray &level2);
};

// The order of the outgoing queue: the higher priority on top.
class SoftrelayPacketComparision {
public:
  static int GetPriority(const TarvoFramework::ByteArray &message) {
    return Hostlink::Level2Priority(message);
  }
  bool operator()(const TarvoFramework::ByteArray &a, const TarvoFramework::ByteArray &b) const {
    return GetPriority(a) < GetPriority(b);
  }
};

} // namespace Softrelay
} // namespace Brinewright
