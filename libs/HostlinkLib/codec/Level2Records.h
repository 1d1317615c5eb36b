#pragma once

#include "HostlinkLib/codec/ReportedFileNames.h"
#include "TarvoFramework/values/ByteArray.h"
#include "TarvoFramework/values/ByteStream.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <ostream>
#include <string>

// The packed records that make up level-2 message bodies. Each pair of stream operators
// moves the fields in wire order (little-endian through a PPSByteStream). Records that end
// in variable data carry its count; the caller moves the data itself, with
// TarvoFramework::ContainerIn/ContainerOut, unless the record class holds the data.
namespace Brinewright::Hostlink::FCCMessage {

using TarvoFramework::ByteArray;
using TarvoFramework::ByteStream;

inline constexpr unsigned md5Size = 16;

// 3 bytes, first in the body of every command (packet type 10).
struct _CMD_FMT_COMMON_ {
  uint8_t structID = 0;
  uint16_t command = 0;
};

// 17 bytes. The writer sends the second parameter twice, and the reader keeps the last of
// the two fields read for it.
struct _CMD_FMT_10_ {
  uint8_t params[5] = {};
  uint32_t param1 = 0;
  uint32_t param2 = 0;
};

// Init file write, 55 bytes, then dataCount bytes of the file.
struct _CMD_FMT_18_ {
  static constexpr uint32_t invalidFileID = 0xFFFFFFFF;
  uint16_t storageControllerAddress = 0;
  _REPORTED_NAME_ reportedName;
  uint32_t fileID = 0;
  uint32_t fileSize = 0;
  _DATE_TIME_ creationTime;
  _DATE_TIME_ modificationTime;
  uint8_t fileAttributes = 0;
  uint8_t overwrite = 0;
  uint16_t contentCRC = 0;
  uint8_t contentMD5[md5Size] = {};
  uint16_t dataCount = 0;
};

// Write file block, 12 bytes, then dataCount bytes.
struct _CMD_FMT_19_ {
  uint16_t storageControllerAddress = 0;
  uint32_t fileID = 0;
  uint32_t offset = 0;
  uint16_t dataCount = 0;
};

// Delete file, 18 bytes.
struct _CMD_FMT_1A_ {
  uint16_t storageControllerAddress = 0;
  _REPORTED_NAME_ reportedName;
  uint32_t fileID = 0;
  uint8_t flag = 0;
};

// Read file request, 27 bytes.
struct _CMD_FMT_1B_ {
  uint16_t storageControllerAddress = 0;
  _REPORTED_NAME_ reportedName;
  uint32_t fileID = 0;
  uint32_t offset = 0;
  uint32_t count = 0;
  uint16_t maxBlockSize = 0; // 0: no limit
};

// File list request (both list commands), 20 bytes.
struct _CMD_FMT_1C_ {
  static constexpr uint8_t checkFilesFlag = 0x01;
  static constexpr uint8_t checkArgumentFlag = 0x02;
  uint16_t storageControllerAddress = 0;
  _REPORTED_NAME_ nameSelector;
  uint32_t fileIDSelector = 0;
  uint8_t flags = 0;
  uint16_t unused = 0;
};

// Console input, 5 bytes, then textCount bytes of text.
struct _CMD_FMT_1E_ {
  uint16_t destinationAddress = 0;
  uint8_t function = 0;
  uint16_t textCount = 0;
};

// Read file answer (packet type 27), 9 bytes, then dataCount bytes.
struct _ACK_READ_FILE_ {
  static constexpr uint8_t endOfFile = 0xFF;
  uint16_t storageControllerAddress = 0;
  uint32_t offset = 0;
  uint8_t eof = 0;
  uint16_t dataCount = 0;
};

// File list answer header (packet types 28 and 49), 7 bytes, then the records.
struct _ACK_FILE_LIST_COMMON_HEADER_ {
  uint16_t storageControllerAddress = 0;
  uint16_t zero = 0;
  uint8_t ff = 255;
  uint16_t recordCount = 0;
};

// 20 bytes.
struct _ACK_FILE_LIST_RECORD_ {
  _REPORTED_NAME_ reportedName;
  uint32_t fileID = 0;
  uint32_t fileSize = 0;
  uint8_t fileAttributes = 0;
};

// 68 bytes.
struct _ACK_FILE_LIST_DETAILED_RECORD_ {
  _REPORTED_NAME_ reportedName;
  uint32_t fileID = 0;
  uint32_t fileSize = 0;
  _DATE_TIME_ creationTime;
  _DATE_TIME_ modificationTime;
  uint8_t fileAttributes = 0;
  uint16_t contentCRC = 0;
  uint8_t contentMD5[md5Size] = {};
  uint16_t calculatedCRC = 0;
  uint8_t calculatedMD5[md5Size] = {};
};

// New file available (packet type 96), 66 bytes; every field starts at zero.
struct NewFileAvailable {
  uint16_t storageControllerAddress = 0;
  _REPORTED_NAME_ reportedName;
  uint32_t fileSize = 0;
  _DATE_TIME_ creationTime;
  _DATE_TIME_ modificationTime;
  uint8_t fileAttributes = 0;
  uint16_t contentCRC = 0;
  uint8_t contentMD5[md5Size] = {};
  uint16_t calculatedCRC = 0;
  uint8_t calculatedMD5[md5Size] = {};
};

// Console acknowledgement (packet type 61): first byte, continuation (2 more parts follow,
// 1 last part), count, output. The count written is the output's length.
struct ConsoleAck {
  static constexpr uint8_t morePartsFollow = 2;
  static constexpr uint8_t lastPart = 1;
  ConsoleAck() = default;
  ConsoleAck(uint8_t first, uint8_t continuation, const ByteArray &output)
      : first(first), continuation(continuation), output(output) {}
  uint8_t first = 0;
  uint8_t continuation = 0;
  ByteArray output;
};

// NAK with description (packet type 39): count, result code, description.
struct NakWithDescription {
  NakWithDescription() = default;
  NakWithDescription(uint8_t resultCode, const ByteArray &description)
      : resultCode(resultCode), description(description) {}
  uint8_t resultCode = 0;
  ByteArray description;
};

// 5 bytes ahead of a level-2 message the payload hands back to the board.
struct _BWT_FORWARD_INFO_ {
  uint8_t forwardKind = 0; // command completions use 2
  uint16_t destinationID = 0;
  uint16_t sourceAddress = 0;
};

struct ForwardInfo : _BWT_FORWARD_INFO_ {
  ForwardInfo() = default;
  ForwardInfo(uint8_t kind, uint16_t destination, uint16_t source) {
    forwardKind = kind;
    destinationID = destination;
    sourceAddress = source;
  }
};

// 2 bytes.
struct _BWT_COMMAND_DATA_REQUEST_ACK_WRAPPER_ {
  uint16_t value = 0;
};

// 4 bytes ahead of count text characters.
struct _BWT_XBEE_DATA_REQUEST_ACK_WRAPPER_ {
  enum EOutputFormat : uint8_t { DefaultFormat = 0 }; // the other formats are the board's
  uint8_t outputFormat = DefaultFormat;
  uint8_t second = 0;
  uint16_t count = 0;
};

// The body of debug text messages: the wrapper and its text, at most 511 characters.
class XBeeDataRequestWrapper : public _BWT_XBEE_DATA_REQUEST_ACK_WRAPPER_ {
public:
  static constexpr std::size_t maxText = 511;
  // No text held; the count says how much a reader takes.
  XBeeDataRequestWrapper(uint16_t textCount, uint8_t second, EOutputFormat format);
  // Keeps at most the first 511 characters.
  XBeeDataRequestWrapper(const std::string &text, uint8_t second, EOutputFormat format);

  const boost::shared_ptr<std::string> &GetText() const { return text_; }

  friend ByteStream &operator>>(ByteStream &s, XBeeDataRequestWrapper &r);
  friend ByteStream &operator<<(ByteStream &s, const XBeeDataRequestWrapper &r);

private:
  boost::shared_ptr<std::string> text_;
};

// Telemetry and alarm report header, 8 bytes. The source address is stored high byte
// first, unlike every other number of the link.
struct _TELEMETRY_91_ {
  static constexpr uint8_t formatMask = 0x0F;
  static constexpr uint8_t formatBit = 0;
  static constexpr uint8_t asciiMask = 0x10;
  static constexpr uint8_t asciiBit = 4;
  static constexpr uint8_t priorityMask = 0xE0;
  static constexpr uint8_t priorityBit = 5;

  void Set(uint32_t reportCode, uint16_t sourceAddress, uint8_t format, uint8_t sampleCount,
           bool ascii, uint8_t priority);

  uint32_t reportCode = 0; // 1 start-up telemetry, 5 alarm reports
  uint8_t boardID = 0;
  uint8_t taskID = 0;
  uint8_t flags = 0;
  uint8_t sampleCount = 0;
};

// First telemetry sample, 12 bytes.
struct _TELEMETRY_91_SAMPLE0_ {
  int32_t latitude = 0;  // integer coordinate form (LatLon)
  int32_t longitude = 0; // integer coordinate form (LatLon)
  uint32_t time = 0;     // seconds since 1970-01-01 UTC
};

ByteStream &operator<<(ByteStream &s, const _CMD_FMT_COMMON_ &r);
ByteStream &operator>>(ByteStream &s, _CMD_FMT_COMMON_ &r);
ByteStream &operator<<(ByteStream &s, const _CMD_FMT_10_ &r);
ByteStream &operator>>(ByteStream &s, _CMD_FMT_10_ &r);
ByteStream &operator<<(ByteStream &s, const _CMD_FMT_18_ &r);
ByteStream &operator>>(ByteStream &s, _CMD_FMT_18_ &r);
ByteStream &operator<<(ByteStream &s, const _CMD_FMT_19_ &r);
ByteStream &operator>>(ByteStream &s, _CMD_FMT_19_ &r);
ByteStream &operator<<(ByteStream &s, const _CMD_FMT_1A_ &r);
ByteStream &operator>>(ByteStream &s, _CMD_FMT_1A_ &r);
ByteStream &operator<<(ByteStream &s, const _CMD_FMT_1B_ &r);
ByteStream &operator>>(ByteStream &s, _CMD_FMT_1B_ &r);
ByteStream &operator<<(ByteStream &s, const _CMD_FMT_1C_ &r);
ByteStream &operator>>(ByteStream &s, _CMD_FMT_1C_ &r);
ByteStream &operator<<(ByteStream &s, const _CMD_FMT_1E_ &r);
ByteStream &operator>>(ByteStream &s, _CMD_FMT_1E_ &r);
ByteStream &operator<<(ByteStream &s, const _ACK_READ_FILE_ &r);
ByteStream &operator>>(ByteStream &s, _ACK_READ_FILE_ &r);
ByteStream &operator<<(ByteStream &s, const _ACK_FILE_LIST_COMMON_HEADER_ &r);
ByteStream &operator>>(ByteStream &s, _ACK_FILE_LIST_COMMON_HEADER_ &r);
ByteStream &operator<<(ByteStream &s, const _ACK_FILE_LIST_RECORD_ &r);
ByteStream &operator>>(ByteStream &s, _ACK_FILE_LIST_RECORD_ &r);
ByteStream &operator<<(ByteStream &s, const _ACK_FILE_LIST_DETAILED_RECORD_ &r);
ByteStream &operator>>(ByteStream &s, _ACK_FILE_LIST_DETAILED_RECORD_ &r);
ByteStream &operator<<(ByteStream &s, const NewFileAvailable &r);
ByteStream &operator>>(ByteStream &s, NewFileAvailable &r);
ByteStream &operator<<(ByteStream &s, const ConsoleAck &r);
ByteStream &operator>>(ByteStream &s, ConsoleAck &r);
ByteStream &operator<<(ByteStream &s, const NakWithDescription &r);
ByteStream &operator>>(ByteStream &s, NakWithDescription &r);
ByteStream &operator<<(ByteStream &s, const _BWT_FORWARD_INFO_ &r);
ByteStream &operator>>(ByteStream &s, _BWT_FORWARD_INFO_ &r);
ByteStream &operator<<(ByteStream &s, const _BWT_COMMAND_DATA_REQUEST_ACK_WRAPPER_ &r);
ByteStream &operator>>(ByteStream &s, _BWT_COMMAND_DATA_REQUEST_ACK_WRAPPER_ &r);
ByteStream &operator<<(ByteStream &s, const _BWT_XBEE_DATA_REQUEST_ACK_WRAPPER_ &r);
ByteStream &operator>>(ByteStream &s, _BWT_XBEE_DATA_REQUEST_ACK_WRAPPER_ &r);
ByteStream &operator<<(ByteStream &s, const XBeeDataRequestWrapper &r);
ByteStream &operator>>(ByteStream &s, XBeeDataRequestWrapper &r);
ByteStream &operator<<(ByteStream &s, const _TELEMETRY_91_ &r);
ByteStream &operator>>(ByteStream &s, _TELEMETRY_91_ &r);
ByteStream &operator<<(ByteStream &s, const _TELEMETRY_91_SAMPLE0_ &r);
ByteStream &operator>>(ByteStream &s, _TELEMETRY_91_SAMPLE0_ &r);

// Names of command structure IDs and command codes; unknown values write "0x", the value
// in upper-case hexadecimal (two or four digits) and "?".
std::ostream &CmdStructID_ToStream(std::ostream &os, uint8_t structID);
std::ostream &Cmd_ToStream(std::ostream &os, uint16_t command);

} // namespace Brinewright::Hostlink::FCCMessage
