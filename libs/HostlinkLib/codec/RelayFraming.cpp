#include "HostlinkLib/codec/RelayFraming.h"

#include "HostlinkLib/codec/CRC16.h"

#include <algorithm>
#include <stdexcept>

namespace Brinewright::Hostlink {

using TarvoFramework::ByteArray;

namespace {

void PutBE16(ByteArray &bytes, std::size_t at, unsigned value) {
  bytes[at] = static_cast<unsigned char>(value >> 8);
  bytes[at + 1] = static_cast<unsigned char>(value);
}

void PutBE32(ByteArray &bytes, std::size_t at, std::uint32_t value) {
  PutBE16(bytes, at, value >> 16);
  PutBE16(bytes, at + 2, value & 0xFFFF);
}

std::tm UTC(std::time_t when) {
  if (when == 0)
    when = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&when, &parts);
  return parts;
}

} // namespace

void FillRelayStatus(unsigned char (&b)[relayStatusLength], bool flag0, bool flag1, bool flag2,
                     bool flag3, bool secure, unsigned char signalStrength, std::time_t when) {
  std::fill(b, b + relayStatusLength, 0);
  b[0] = 0x70;
  b[5] = 0x0B;
  b[7] = static_cast<unsigned char>(flag0 | flag1 << 1 | flag2 << 2 | flag3 << 3 | secure << 7);
  b[8] = 2;
  const std::tm utc = UTC(when);
  b[11] = static_cast<unsigned char>(utc.tm_hour);
  b[12] = static_cast<unsigned char>(utc.tm_min);
  b[13] = static_cast<unsigned char>(utc.tm_sec);
  b[14] = static_cast<unsigned char>(utc.tm_mon + 1);
  b[15] = static_cast<unsigned char>(utc.tm_mday);
  b[16] = static_cast<unsigned char>(utc.tm_year + 1900 - 2000);
  b[17] = signalStrength;
  const unsigned short crc = CRC16(b, 18).GetValue();
  b[18] = static_cast<unsigned char>(crc);
  b[19] = static_cast<unsigned char>(crc >> 8);
}

ByteArray ComposeRelayMessage(const ByteArray &payload, const RelayHeaderForm &form,
                              unsigned char protocolRevision, std::uint32_t vehicleUniqueID,
                              std::uint32_t sessionID, unsigned short budget, std::time_t when) {
  if (payload.size() + 48 > 0xFFFF)
    throw std::length_error("Relay message payload of " + std::to_string(payload.size()) +
                            " bytes is too long for its header");
  ByteArray message;
  message.resize(relayHeaderLength, 0);
  message[0] = protocolRevision;
  PutBE16(message, 1, static_cast<unsigned>(payload.size() + 48));
  std::copy_n(form.tag, 4, message.begin() + 6);
  PutBE32(message, 10, vehicleUniqueID);
  PutBE32(message, 18, sessionID);
  PutBE16(message, 22, budget);
  PutBE32(message, 30, static_cast<std::uint32_t>(when ? when : std::time(nullptr)));
  if (form.payloadLengthField)
    PutBE16(message, 35, static_cast<unsigned>(payload.size()));
  message.insert(message.end(), payload.begin(), payload.end());
  return message;
}

unsigned short Level2CRC(const ByteArray &bytes) {
  return CRC16(bytes.data(), static_cast<std::uint32_t>(bytes.size())).GetValue();
}

void AppendLevel2CRC(ByteArray &bytes) {
  const unsigned short crc = Level2CRC(bytes);
  bytes.push_back(static_cast<unsigned char>(crc));
  bytes.push_back(static_cast<unsigned char>(crc >> 8));
}

int Level2Priority(const ByteArray &message) {
  if (message.empty())
    return 0;
  const unsigned char type = message[0];
  if (type == 165)
    return 5;
  if ((type >= 16 && type <= 26) || (type >= 28 && type <= 31) || (type >= 34 && type <= 36) ||
      type == 38 || type == 49 || type == 61 || type == 68 || type == 113)
    return 4;
  if (type == 6 || type == 96 || (type >= 128 && type <= 130) || (type >= 144 && type <= 146))
    return 3;
  if (type == 27)
    return message.size() > 13 && message[13] == 0 ? 2 : 1;
  return 0;
}

ByteArray SecureCommandReply(unsigned char type, const ByteArray &command) {
  ByteArray reply;
  reply.resize(7, 0);
  reply[0] = type;
  for (std::size_t i = 1; i < 5 && i < command.size(); ++i)
    reply[i] = command[i];
  AppendLevel2CRC(reply);
  return reply;
}

unsigned ReadLE16(const ByteArray &bytes, std::size_t at) {
  return bytes.at(at) | bytes.at(at + 1) << 8;
}

unsigned ReadBE16(const ByteArray &bytes, std::size_t at) {
  return bytes.at(at) << 8 | bytes.at(at + 1);
}

std::uint32_t ReadLE32(const ByteArray &bytes, std::size_t at) {
  return ReadLE16(bytes, at) | static_cast<std::uint32_t>(ReadLE16(bytes, at + 2)) << 16;
}

void PutLE16(ByteArray &bytes, std::size_t at, unsigned value) {
  bytes.at(at) = static_cast<unsigned char>(value);
  bytes.at(at + 1) = static_cast<unsigned char>(value >> 8);
}

unsigned short Level2CommandCode(const ByteArray &level2) {
  return level2.size() < 10 ? 0 : static_cast<unsigned short>(ReadLE16(level2, 8));
}

bool MayHoldSecrets(const ByteArray &bytes) {
  if (!bytes.empty() && bytes[0] == 161)
    return true;
  // The authenticate command code 0xA501, little-endian, anywhere.
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0x01 && bytes[i + 1] == 0xA5)
      return true;
  return false;
}

std::string SafeDump(const ByteArray &bytes, bool splitView) {
  if (MayHoldSecrets(bytes))
    return "(type " + std::to_string(bytes.empty() ? 0 : bytes[0]) + ", " +
           std::to_string(bytes.size()) + " bytes, not shown)";
  return splitView ? bytes.ToStringSplitView() : bytes.ToHexString();
}

} // namespace Brinewright::Hostlink
