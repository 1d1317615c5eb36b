#include "SoftrelayMessage.h"

#include <stdexcept>
#include <string>

namespace Brinewright {
namespace Softrelay {

using TarvoFramework::ByteArray;

namespace {

const Hostlink::RelayHeaderForm relayForm{"SRWF", true};
// A unit is read only where more than this many bytes are left.
const std::size_t unitThreshold = 31;

} // namespace

ByteArray SoftrelayMessage::GetOutgoingRelayMessage(const ByteArray &payload,
                                                    std::uint8_t protocolRevision,
                                                    std::int32_t vehicleUniqueID,
                                                    std::int32_t sessionID, std::uint16_t budget,
                                                    std::time_t when) {
  return Hostlink::ComposeRelayMessage(payload, relayForm, protocolRevision,
                                       static_cast<std::uint32_t>(vehicleUniqueID),
                                       static_cast<std::uint32_t>(sessionID), budget, when);
}

ByteArray SoftrelayMessage::GetOutgoingRelayMessage(const char *payload, std::size_t length,
                                                    std::uint8_t protocolRevision,
                                                    std::int32_t vehicleUniqueID,
                                                    std::int32_t sessionID, std::uint16_t budget) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(payload);
  return GetOutgoingRelayMessage(ByteArray(bytes, bytes + length), protocolRevision,
                                 vehicleUniqueID, sessionID, budget);
}

void SoftrelayMessage::GetRelayStatusMessage(_SR_RELAYSTATUS_ &record, bool flag0, bool flag1,
                                             bool flag2, bool flag3, bool secure,
                                             std::uint8_t signalStrength, std::time_t when) {
  Hostlink::FillRelayStatus(record.bytes, flag0, flag1, flag2, flag3, secure, signalStrength, when);
}

std::uint16_t SoftrelayMessage::GetCRC(const ByteArray &bytes) {
  return Hostlink::Level2CRC(bytes);
}

void SoftrelayMessage::AppendCRC(ByteArray &bytes) {
  Hostlink::AppendLevel2CRC(bytes);
}

SoftrelayMessage::IncomingPacket SoftrelayMessage::SplitIncomingPacket(const ByteArray &packet,
                                                                       bool statusExpected) {
  IncomingPacket split;
  std::size_t offset = 0;
  if (statusExpected) {
    if (packet.size() < channelStatusLength) {
      split.truncated = true;
      return split;
    }
    split.hasChannelStatus = true;
    split.channelStatus.statusSize = Hostlink::ReadLE16(packet, 0);
    split.channelStatus.statusCRC = static_cast<std::uint16_t>(Hostlink::ReadLE16(packet, 2));
    split.channelStatus.secure = packet[4] == 1;
    offset = channelStatusLength;
  }
  while (packet.size() > offset + unitThreshold) {
    const std::size_t length = Hostlink::ReadBE16(packet, offset + 1) + 3;
    if (offset + length > packet.size()) {
      split.overrunLength = length;
      break;
    }
    split.units.emplace_back(packet.begin() + offset, packet.begin() + offset + length);
    offset += length;
  }
  split.consumed = offset;
  return split;
}

ByteArray SoftrelayMessage::UnitLevel2(const ByteArray &unit) {
  if (unit.size() < incomingHeaderLength + minimumLevel2Length)
    throw std::invalid_argument("Incoming unit of " + std::to_string(unit.size()) +
                                " bytes is too short for its header and a level-2 message");
  return ByteArray(unit.begin() + incomingHeaderLength, unit.end());
}

std::string SoftrelayMessage::Level2Fault(const ByteArray &level2) {
  const std::size_t header = 7, crc = 2;
  if (level2.size() < header + crc)
    return "a level-2 message of " + std::to_string(level2.size()) +
           " bytes is shorter than its header and CRC";
  const std::size_t body = Hostlink::ReadLE16(level2, 5);
  if (header + body + crc != level2.size())
    return "the level-2 length field gives " + std::to_string(body) +
           " body bytes, the message has " + std::to_string(level2.size() - header - crc);
  const ByteArray covered(level2.begin(), level2.end() - crc);
  const unsigned carried = Hostlink::ReadLE16(level2, level2.size() - crc);
  const unsigned computed = Hostlink::Level2CRC(covered);
  if (carried != computed)
    return "the level-2 CRC is " + std::to_string(carried) + ", its bytes give " +
           std::to_string(computed);
  return std::string();
}

ByteArray SoftrelayMessage::TowardsBoard(const ByteArray &level2) {
  ByteArray message;
  message.push_back(0x01);
  message.push_back(0x00);
  message.insert(message.end(), level2.begin(), level2.end());
  return message;
}

} // namespace Softrelay
} // namespace Brinewright
