#pragma once

#include "TarvoFramework/values/ByteArray.h"
#include "TarvoFramework/values/ByteStream.h"

#include <cstdint>
#include <string>

// Packed records carried as level-1 message data. Each has stream operators that move its
// fields in wire order, little-endian through a PPSByteStream, with no fill bytes.
namespace Brinewright::Hostlink::PayloadProtocol {

using TarvoFramework::ByteStream;

// 2 bytes: the acknowledged (or refused) message type; in the payload's acknowledgements
// bit 15 means that more messages are waiting.
struct _BWT_GENERIC_ACK_ {
  uint16_t messageType = 0;
};

struct BWTGenericAck {
  BWTGenericAck() = default;
  explicit BWTGenericAck(uint16_t messageType) { ack.messageType = messageType; }
  _BWT_GENERIC_ACK_ ack;
};

// 2 bytes.
struct RESPONSE_HEADER_WITH_FORMAT {
  uint16_t responseFormat = 0;
};

// BWTGenericAck then RESPONSE_HEADER_WITH_FORMAT, 4 bytes.
struct BWTGenericAckWithFormat : BWTGenericAck {
  BWTGenericAckWithFormat() = default;
  BWTGenericAckWithFormat(uint16_t messageType, uint16_t responseFormat)
      : BWTGenericAck(messageType) {
    format.responseFormat = responseFormat;
  }
  RESPONSE_HEADER_WITH_FORMAT format;
};

// 4 bytes.
struct _BWT_ACK_COUNT_WRAPPER_ {
  uint16_t count1 = 0;
  uint16_t count2 = 0;
};

// BWTGenericAck then _BWT_ACK_COUNT_WRAPPER_, 6 bytes.
struct BWTAckCountWrapper : BWTGenericAck {
  BWTAckCountWrapper() = default;
  BWTAckCountWrapper(uint16_t messageType, uint16_t count1, uint16_t count2)
      : BWTGenericAck(messageType) {
    counts.count1 = count1;
    counts.count2 = count2;
  }
  _BWT_ACK_COUNT_WRAPPER_ counts;
};

// The reason code handed to the slave's handlers; its values are the board's. A handler is
// handed the preset, which stands unless it names another.
enum ENakSummary : uint8_t { PresetNakSummary = 2 };

// BWTGenericAck, a reason code, then trailing bytes (all remaining bytes when read).
struct BWTGenericNak : BWTGenericAck {
  ENakSummary reason{};
  TarvoFramework::ByteArray trailing;
};

// 4 bytes, not interpreted.
struct _BWT_REQUEST_ID_ {
  uint16_t word0 = 0;
  uint16_t word1 = 0;
};

// 42 bytes: the payload's identity.
struct _BWT_ID_PACKET_ {
  static constexpr uint8_t wantTelemetry = 0x01;
  static constexpr uint8_t wantPowerNotification = 0x02;
  static constexpr uint8_t wantEvents = 0x04;
  static constexpr uint8_t wantEchoedAcks = 0x08;
  static constexpr unsigned serialNumberSize = 6;
  static constexpr unsigned descriptionSize = 20;

  // The first 6 characters, space-padded.
  void SetSerialNumber(const std::string &text);
  // At most 19 characters, NUL-padded; the last byte stays 0.
  void SetDescription(const std::string &text);

  uint16_t firstWord = 0;
  uint16_t deviceType = 0;
  uint16_t boardAddress = 0;
  char serialNumber[serialNumberSize] = {' ', ' ', ' ', ' ', ' ', ' '};
  uint8_t reserved = 0;
  uint32_t pollingRate = 0;
  uint8_t flags = 0;
  uint8_t firmwareMajor = 0;
  uint8_t firmwareMinor = 0;
  uint16_t firmwareRevision = 0;
  char description[descriptionSize] = {};
};

// 6 bytes, UTC: second, minute, hour, day of month, month, year - 2000.
struct TIMESTAMP {
  int8_t second = 0;
  int8_t minute = 0;
  int8_t hour = 0;
  int8_t day = 0;
  int8_t month = 0;
  uint8_t year = 0;
};

// 15 bytes: the board's status request with its time and position.
struct _BWT_REQUEST_PIB_STATUS_ {
  static constexpr char validFix = 'Y';
  bool HasFix() const { return fix == validFix; }

  TIMESTAMP time;
  int32_t latitude = 0;  // integer coordinate form (LatLon)
  int32_t longitude = 0; // integer coordinate form (LatLon)
  char fix = 0;
};

// 12 bytes: the payload's status answer; fields named by offset, their meaning is the
// board's (this system sends field0 = 1 and the rest 0).
struct _BWT_PIB_STATUS_ {
  uint16_t field0 = 0;
  uint16_t field2 = 0;
  uint16_t field4 = 0;
  uint8_t field6 = 0;
  uint8_t field7 = 0;
  int8_t field8 = 0;
  uint8_t field9 = 0;
  int8_t field10 = 0;
  uint8_t field11 = 0;
};

// 3 bytes, not interpreted.
struct _PYLD_POWER_NOTIFICATION_ {
  uint8_t value0 = 0;
  uint8_t value1 = 0;
  uint8_t value2 = 0;
};

// 6 bytes: the payload's answer to a power notification.
struct _ACK_PYLD_POWER_NOTIFICATION_RECORD_ {
  uint16_t mainTaskAddress = 0;
  uint8_t boardID = 0;
  uint8_t one = 1;
  uint8_t powerOffDelay = 0;
  uint8_t powerOnDelay = 0;
};

// 4 bytes ahead of a float-command acknowledgement from the board.
struct _BWT_FLOAT_COMMAND_ACK_WRAPPER_ {
  uint16_t word0 = 0;
  uint16_t word1 = 0;
};

// 3 bytes ahead of a forwarded level-2 message; level2Form 1 means a level-2 message with
// its CRC follows.
struct _SEND_FWD_ICD_MESSAGE_HEADER_ {
  uint8_t first = 0;
  uint16_t level2Form = 0;
};

ByteStream &operator<<(ByteStream &s, const _BWT_GENERIC_ACK_ &r);
ByteStream &operator>>(ByteStream &s, _BWT_GENERIC_ACK_ &r);
ByteStream &operator<<(ByteStream &s, const BWTGenericAck &r);
ByteStream &operator>>(ByteStream &s, BWTGenericAck &r);
ByteStream &operator<<(ByteStream &s, const RESPONSE_HEADER_WITH_FORMAT &r);
ByteStream &operator>>(ByteStream &s, RESPONSE_HEADER_WITH_FORMAT &r);
ByteStream &operator<<(ByteStream &s, const BWTGenericAckWithFormat &r);
ByteStream &operator>>(ByteStream &s, BWTGenericAckWithFormat &r);
ByteStream &operator<<(ByteStream &s, const _BWT_ACK_COUNT_WRAPPER_ &r);
ByteStream &operator>>(ByteStream &s, _BWT_ACK_COUNT_WRAPPER_ &r);
ByteStream &operator<<(ByteStream &s, const BWTAckCountWrapper &r);
ByteStream &operator>>(ByteStream &s, BWTAckCountWrapper &r);
ByteStream &operator<<(ByteStream &s, const BWTGenericNak &r);
ByteStream &operator>>(ByteStream &s, BWTGenericNak &r);
ByteStream &operator<<(ByteStream &s, const _BWT_REQUEST_ID_ &r);
ByteStream &operator>>(ByteStream &s, _BWT_REQUEST_ID_ &r);
ByteStream &operator<<(ByteStream &s, const _BWT_ID_PACKET_ &r);
ByteStream &operator>>(ByteStream &s, _BWT_ID_PACKET_ &r);
ByteStream &operator<<(ByteStream &s, const TIMESTAMP &r);
ByteStream &operator>>(ByteStream &s, TIMESTAMP &r);
ByteStream &operator<<(ByteStream &s, const _BWT_REQUEST_PIB_STATUS_ &r);
ByteStream &operator>>(ByteStream &s, _BWT_REQUEST_PIB_STATUS_ &r);
ByteStream &operator<<(ByteStream &s, const _BWT_PIB_STATUS_ &r);
ByteStream &operator>>(ByteStream &s, _BWT_PIB_STATUS_ &r);
ByteStream &operator<<(ByteStream &s, const _PYLD_POWER_NOTIFICATION_ &r);
ByteStream &operator>>(ByteStream &s, _PYLD_POWER_NOTIFICATION_ &r);
ByteStream &operator<<(ByteStream &s, const _ACK_PYLD_POWER_NOTIFICATION_RECORD_ &r);
ByteStream &operator>>(ByteStream &s, _ACK_PYLD_POWER_NOTIFICATION_RECORD_ &r);
ByteStream &operator<<(ByteStream &s, const _BWT_FLOAT_COMMAND_ACK_WRAPPER_ &r);
ByteStream &operator>>(ByteStream &s, _BWT_FLOAT_COMMAND_ACK_WRAPPER_ &r);
ByteStream &operator<<(ByteStream &s, const _SEND_FWD_ICD_MESSAGE_HEADER_ &r);
ByteStream &operator>>(ByteStream &s, _SEND_FWD_ICD_MESSAGE_HEADER_ &r);

} // namespace Brinewright::Hostlink::PayloadProtocol
