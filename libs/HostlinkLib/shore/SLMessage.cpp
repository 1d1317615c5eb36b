/*
 * Builds and takes apart the byte strings exchanged with the shore server, by fixed offsets. Relay
 * header, relay status, CRC and byte reads are passed to the Hostlink codec; the level-3 header,
 * its splitting and the channel status check are worked out here. PrependLevel3Header and
 * SplitLevel3Messages share one length rule: the big-endian field at bytes 1 and 2 leaves out the
 * first three bytes. CheckChannelStatus needs the CRC of the relay status sent before, which the
 * caller must keep.
 */
#include "HostlinkLib/shore/SLMessage.h"

#include "HostlinkLib/codec/RelayFraming.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace Brinewright {
namespace Shorecomm {

using TarvoFramework::ByteArray;

namespace {

ByteArray Zeros(std::size_t count) {
  ByteArray bytes;
  bytes.resize(count, 0);
  return bytes;
}

// Writes in place, so both bytes must already exist; bits above the low 16 are dropped. 127
// becomes 00 7F.
void PutBE16(ByteArray &bytes, std::size_t at, unsigned value) {
  bytes[at] = static_cast<unsigned char>(value >> 8);
  bytes[at + 1] = static_cast<unsigned char>(value);
}

// The shore server takes the relay header without the payload length field.
const Hostlink::RelayHeaderForm shoreRelayForm{"SRRC", false};

} // namespace

void SLMessage::GetRelayStatusMessage(_SR_RELAYSTATUS_ *record, bool flag0, bool flag1, bool flag2,
                                      bool flag3, bool secure, unsigned char signalStrength,
                                      std::time_t when) {
  Hostlink::FillRelayStatus(record->bytes, flag0, flag1, flag2, flag3, secure, signalStrength,
                            when);
}

unsigned short SLMessage::GetCRC(const ByteArray &bytes) {
  bytes.at(0); // an empty array has no CRC
  return Hostlink::Level2CRC(bytes);
}

void SLMessage::AppendCRC(ByteArray &bytes) {
  // Computed before the array grows, so it covers the original bytes only, and an empty array
  // throws unchanged. A CRC of 0xBB3D is appended as 3D BB.
  const unsigned short crc = GetCRC(bytes);
  bytes.push_back(static_cast<unsigned char>(crc));
  bytes.push_back(static_cast<unsigned char>(crc >> 8));
}

ByteArray SLMessage::GetOutgoingRelayMessage(const ByteArray &payload,
                                             unsigned char protocolRevision, int vehicleUniqueID,
                                             int sessionID, unsigned short budget,
                                             std::time_t when) {
  return Hostlink::ComposeRelayMessage(payload, shoreRelayForm, protocolRevision,
                                       static_cast<std::uint32_t>(vehicleUniqueID),
                                       static_cast<std::uint32_t>(sessionID), budget, when);
}

ByteArray SLMessage::PrependLevel3Header(const ByteArray &level2, const std::string &imei,
                                         unsigned char protocolRevision) {
  // The field counts the header's 30 bytes less the first three, plus the message, so 65508 bytes
  // is the longest that fits. The second length, at byte 28, is smaller and fits too.
  if (level2.size() + 27 > 0xFFFF)
    throw std::length_error("Level-2 message of " + std::to_string(level2.size()) +
                            " bytes is too long for a level-3 header");
  // Bytes not set below stay zero: byte 4, the rest of a short IMEI, and bytes 25 and 26.
  ByteArray message = Zeros(level3HeaderLength);
  message[0] = protocolRevision;
  PutBE16(message, 1, static_cast<unsigned>(level2.size() + 27));
  message[3] = 0x41;
  message[5] = 0x15;
  std::copy_n("Msg1", 4, message.begin() + 6);
  std::copy_n(imei.begin(), std::min<std::size_t>(imei.size(), 15), message.begin() + 10);
  message[27] = 0x42;
  // For a 100-byte message the fields are 127 at byte 1 and 100 here, and the result has 130
  // bytes.
  PutBE16(message, 28, static_cast<unsigned>(level2.size()));
  message.insert(message.end(), level2.begin(), level2.end());
  return message;
}

SLMessage::ChannelStatusCheck SLMessage::CheckChannelStatus(const ByteArray &data,
                                                            unsigned short expectedCRC) {
  // Checked first because the reads below reach byte 4.
  if (data.size() < channelStatusLength)
    return ChannelStatusCheck::TooShort;
  if (ReadLE16(data, 0) != relayStatusLength)
    return ChannelStatusCheck::WrongSize;
  if (ReadLE16(data, 2) != expectedCRC)
    return ChannelStatusCheck::WrongCRC;
  if (!(data[4] & 0x02))
    return ChannelStatusCheck::NotExtended;
  return ChannelStatusCheck::Accepted;
}

SLMessage::Level3Split SLMessage::SplitLevel3Messages(const ByteArray &data, std::size_t from) {
  Level3Split split;
  std::size_t p = from;
  while (p + level3MinimumTake <= data.size()) {
    // At least 3, so the loop moves on even past a zero length field. A field of 127 means 130
    // bytes.
    const std::size_t length = ReadBE16(data, p + 1) + 3;
    if (p + length > data.size()) {
      // p stays at the message's start, so its bytes so far go to the tail and can be split again
      // once the next chunk is joined to them.
      split.overrunLength = length;
      break;
    }
    if (length < level3HeaderLength)
      ++split.shortMessages;
    else
      split.messages.emplace_back(data.begin() + p, data.begin() + p + length);
    p += length;
  }
  if (p < data.size())
    split.tail.assign(data.begin() + p, data.end());
  return split;
}

unsigned short SLMessage::CommandCode(const ByteArray &level2) {
  return Hostlink::Level2CommandCode(level2);
}

unsigned SLMessage::ReadLE16(const ByteArray &bytes, std::size_t at) {
  return Hostlink::ReadLE16(bytes, at);
}

unsigned SLMessage::ReadBE16(const ByteArray &bytes, std::size_t at) {
  return Hostlink::ReadBE16(bytes, at);
}

std::uint32_t SLMessage::ReadLE32(const ByteArray &bytes, std::size_t at) {
  return Hostlink::ReadLE32(bytes, at);
}

std::string SLMessage::HexBytes(const ByteArray &bytes) {
  std::string text;
  char digits[4];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", byte);
    text += digits;
  }
  return text;
}

bool SLMessage::MayHoldSecrets(const ByteArray &bytes) {
  return Hostlink::MayHoldSecrets(bytes);
}

std::string SLMessage::SafeDump(const ByteArray &bytes, bool splitView) {
  return Hostlink::SafeDump(bytes, splitView);
}

} // namespace Shorecomm
} // namespace Brinewright
