/*
 * Builds, checks and takes apart the byte layouts of the shore link. Outgoing payloads get a relay
 * header or a level-3 header, and SplitLevel3Messages cuts a received stream back into messages by
 * the length field that PrependLevel3Header writes. Those headers store numbers high byte first,
 * while CRCs, command codes and transaction IDs are low byte first, so the matching Put and Read
 * helpers must be used. SafeDump decides what of a message may appear in a log.
 */
#include "SLMessage.h"

#include "HostlinkLib/CRC16.h"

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

void PutBE16(ByteArray &bytes, std::size_t at, unsigned value) {
  bytes[at] = static_cast<unsigned char>(value >> 8);
  bytes[at + 1] = static_cast<unsigned char>(value);
}

// Writes the high half first, so 0x12345678 becomes 12 34 56 78.
void PutBE32(ByteArray &bytes, std::size_t at, std::uint32_t value) {
  PutBE16(bytes, at, value >> 16);
  PutBE16(bytes, at + 2, value & 0xFFFF);
}

// Zero means the current time, so the epoch itself cannot be passed. gmtime_r fills a local
// structure, which keeps concurrent callers from sharing a result buffer.
std::tm UTC(std::time_t when) {
  if (when == 0)
    when = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&when, &parts);
  return parts;
}

} // namespace

void SLMessage::GetRelayStatusMessage(_SR_RELAYSTATUS_ *record, bool flag0, bool flag1, bool flag2,
                                      bool flag3, bool secure, unsigned char signalStrength,
                                      std::time_t when) {
  unsigned char *b = record->bytes;
  // Clears the record first, so the bytes not set below are zero and the CRC does not depend on
  // old content.
  std::fill(b, b + relayStatusLength, 0);
  b[0] = 0x70;
  b[5] = 0x0B;
  // The four flags fill bits 0 to 3 and secure fills bit 7: flag0, flag2 and secure together give
  // 0x85.
  b[7] = static_cast<unsigned char>(flag0 | flag1 << 1 | flag2 << 2 | flag3 << 3 | secure << 7);
  b[8] = 2;
  const std::tm utc = UTC(when);
  b[11] = static_cast<unsigned char>(utc.tm_hour);
  b[12] = static_cast<unsigned char>(utc.tm_min);
  b[13] = static_cast<unsigned char>(utc.tm_sec);
  b[14] = static_cast<unsigned char>(utc.tm_mon + 1);
  b[15] = static_cast<unsigned char>(utc.tm_mday);
  // tm_year counts from 1900, so 2024 arrives as 124 and is stored as 24.
  b[16] = static_cast<unsigned char>(utc.tm_year + 1900 - 2000);
  b[17] = signalStrength;
  // Covers bytes 0 to 17, so it must be computed after all of them are set.
  const unsigned short crc = Hostlink::CRC16(b, 18).GetValue();
  b[18] = static_cast<unsigned char>(crc);
  b[19] = static_cast<unsigned char>(crc >> 8);
}

unsigned short SLMessage::GetCRC(const ByteArray &bytes) {
  bytes.at(0); // an empty array has no CRC
  return Hostlink::CRC16(bytes.data(), static_cast<std::uint32_t>(bytes.size())).GetValue();
}

// Adds the CRC low byte first: 0x1234 is appended as 34 12. It covers whatever the array holds, so
// a caller that changes a finished message must remove the old CRC beforehand.
void SLMessage::AppendCRC(ByteArray &bytes) {
  const unsigned short crc = GetCRC(bytes);
  bytes.push_back(static_cast<unsigned char>(crc));
  bytes.push_back(static_cast<unsigned char>(crc >> 8));
}

ByteArray SLMessage::GetOutgoingRelayMessage(const ByteArray &payload,
                                             unsigned char protocolRevision, int vehicleUniqueID,
                                             int sessionID, unsigned short budget,
                                             std::time_t when) {
  // The length field has 16 bits, so the largest payload is 65487 bytes. The check runs before
  // anything is built, as a larger size would be cut to its low bits.
  if (payload.size() + 48 > 0xFFFF)
    throw std::length_error("Relay message payload of " + std::to_string(payload.size()) +
                            " bytes is too long for its header");
  ByteArray message = Zeros(relayHeaderLength);
  message[0] = protocolRevision;
  PutBE16(message, 1, static_cast<unsigned>(payload.size() + 48));
  std::copy_n("SRRC", 4, message.begin() + 6);
  PutBE32(message, 10, static_cast<std::uint32_t>(vehicleUniqueID));
  PutBE32(message, 18, static_cast<std::uint32_t>(sessionID));
  PutBE16(message, 22, budget);
  PutBE32(message, 30, static_cast<std::uint32_t>(when ? when : std::time(nullptr)));
  message.insert(message.end(), payload.begin(), payload.end());
  return message;
}

ByteArray SLMessage::PrependLevel3Header(const ByteArray &level2, const std::string &imei,
                                         unsigned char protocolRevision) {
  // The field counts the bytes after itself: 100 bytes of level 2 give 127, and the splitter adds
  // the 3 leading bytes to reach 130. The limit is 65508 bytes.
  if (level2.size() + 27 > 0xFFFF)
    throw std::length_error("Level-2 message of " + std::to_string(level2.size()) +
                            " bytes is too long for a level-3 header");
  ByteArray message = Zeros(level3HeaderLength);
  message[0] = protocolRevision;
  PutBE16(message, 1, static_cast<unsigned>(level2.size() + 27));
  message[3] = 0x41;
  message[5] = 0x15;
  std::copy_n("Msg1", 4, message.begin() + 6);
  // Takes at most 15 characters. A shorter IMEI leaves zeros behind it.
  std::copy_n(imei.begin(), std::min<std::size_t>(imei.size(), 15), message.begin() + 10);
  message[27] = 0x42;
  PutBE16(message, 28, static_cast<unsigned>(level2.size()));
  message.insert(message.end(), level2.begin(), level2.end());
  return message;
}

// The size test must come first because the others read bytes 0 to 4. The first test that fails
// decides the result.
SLMessage::ChannelStatusCheck SLMessage::CheckChannelStatus(const ByteArray &data,
                                                            unsigned short expectedCRC) {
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

// Suppose the length field is 97, so the message takes 100 bytes. If 100 are left it is taken; if
// only 50 are left, overrunLength becomes 100 and those 50 bytes become the tail.
SLMessage::Level3Split SLMessage::SplitLevel3Messages(const ByteArray &data, std::size_t from) {
  Level3Split split;
  std::size_t p = from;
  while (p + level3MinimumTake <= data.size()) {
    // The sum is at least 3, so the loop moves forward even when the field is zero.
    const std::size_t length = ReadBE16(data, p + 1) + 3;
    if (p + length > data.size()) {
      split.overrunLength = length;
      break;
    }
    // Messages too short for a header are counted and stepped over, so the ones behind them are
    // still found.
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

// Returns 0 for a message too short to hold bytes 8 and 9, so callers can pass an empty array.
unsigned short SLMessage::CommandCode(const ByteArray &level2) {
  return level2.size() < 10 ? 0 : static_cast<unsigned short>(ReadLE16(level2, 8));
}

unsigned SLMessage::ReadLE16(const ByteArray &bytes, std::size_t at) {
  return bytes.at(at) | bytes.at(at + 1) << 8;
}

unsigned SLMessage::ReadBE16(const ByteArray &bytes, std::size_t at) {
  return bytes.at(at) << 8 | bytes.at(at + 1);
}

// Bytes 78 56 34 12 give 0x12345678.
std::uint32_t SLMessage::ReadLE32(const ByteArray &bytes, std::size_t at) {
  return ReadLE16(bytes, at) | static_cast<std::uint32_t>(ReadLE16(bytes, at + 2)) << 16;
}

std::string SLMessage::HexBytes(const ByteArray &bytes) {
  std::string text;
  // Two digits, a space and the terminating zero fill the buffer exactly. The text therefore ends
  // in a space, as in "0A FF ".
  char digits[4];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", byte);
    text += digits;
  }
  return text;
}

// Prefers hiding too much: a chance pair 01 A5 in harmless data also counts. Writing the bound as
// i + 1 keeps an empty array from wrapping size() - 1.
bool SLMessage::MayHoldSecrets(const ByteArray &bytes) {
  if (!bytes.empty() && bytes[0] == 161)
    return true;
  // The authenticate command code 0xA501, little-endian, anywhere.
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0x01 && bytes[i + 1] == 0xA5)
      return true;
  return false;
}

// A message that may hold secrets is logged by its first byte and size alone.
std::string SLMessage::SafeDump(const ByteArray &bytes, bool splitView) {
  if (MayHoldSecrets(bytes))
    return "(type " + std::to_string(bytes.empty() ? 0 : bytes[0]) + ", " +
           std::to_string(bytes.size()) + " bytes, not shown)";
  return splitView ? bytes.ToStringSplitView() : bytes.ToHexString();
}

} // namespace Shorecomm
} // namespace Brinewright
