/*
 * Turns the records of level-2 message bodies into wire bytes and back, and gives display names
 * for command codes. Each pair of stream operators names the same fields in the same order; that
 * order is the wire layout, so a change to one operator needs the same change in its partner. The
 * number fields take their byte order from the stream passed in. The readers store what arrives
 * without judging the values. Records that own variable data also move it here, with a count
 * checked on writing; the others move only the stored count, and the caller must stream the data
 * right after the record.
 */
#include "HostlinkLib/codec/Level2Records.h"

#include "HostlinkLib/codec/FormatMessage.h"
#include "TarvoFramework/values/ByteStreamable.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/make_shared.hpp>

#include <stdexcept>

namespace Brinewright::Hostlink::FCCMessage {

using TarvoFramework::ContainerIn;
using TarvoFramework::ContainerOut;

namespace {

// The count field of a record is 16 bits wide.
uint16_t Count16(std::size_t size, const char *record) {
  // A size of 65535 still passes and 65536 is refused. Without the check the cast would turn 65536
  // into 0, and the record would announce no data while the data followed it.
  if (size > 0xFFFF)
    DoThrow<std::invalid_argument>(__FILE__, __LINE__,
                                   std::string(record) + " cannot carry " + std::to_string(size) +
                                       " bytes (at most 65535)");
  return static_cast<uint16_t>(size);
}

// Sends a fixed-size array with no count ahead of it, so the reader has to ask for exactly the
// same number of bytes or every later field is read from the wrong place.
ByteStream &WriteBytes(ByteStream &s, const uint8_t *bytes, unsigned count) {
  for (unsigned i = 0; i < count; ++i)
    s << bytes[i];
  return s;
}

// The array must have room for count bytes; the callers pass the array's own size or md5Size,
// which is also its declared length.
ByteStream &ReadBytes(ByteStream &s, uint8_t *bytes, unsigned count) {
  for (unsigned i = 0; i < count; ++i)
    s >> bytes[i];
  return s;
}

} // namespace

ByteStream &operator<<(ByteStream &s, const _CMD_FMT_COMMON_ &r) {
  return s << r.structID << r.command;
}
ByteStream &operator>>(ByteStream &s, _CMD_FMT_COMMON_ &r) {
  return s >> r.structID >> r.command;
}

ByteStream &operator<<(ByteStream &s, const _CMD_FMT_10_ &r) {
  // sizeof gives 5 because params is an array inside the record; if the field became a pointer,
  // this would count the pointer's bytes instead.
  WriteBytes(s, r.params, sizeof r.params);
  return s << r.param1 << r.param2 << r.param2;
}
ByteStream &operator>>(ByteStream &s, _CMD_FMT_10_ &r) {
  ReadBytes(s, r.params, sizeof r.params);
  // Both reads go into param2, so the second one overwrites the first and the stream still
  // advances over all 17 bytes.
  return s >> r.param1 >> r.param2 >> r.param2;
}

// The digest cannot join the chain of operators because it is a plain array, so the chain is split
// around it. dataCount has to stay last, since the file bytes come directly after it.
ByteStream &operator<<(ByteStream &s, const _CMD_FMT_18_ &r) {
  s << r.storageControllerAddress << r.reportedName << r.fileID << r.fileSize << r.creationTime
    << r.modificationTime << r.fileAttributes << r.overwrite << r.contentCRC;
  WriteBytes(s, r.contentMD5, md5Size);
  // dataCount goes out as stored; nothing here compares it with the number of bytes the caller
  // appends.
  return s << r.dataCount;
}
// A fileID equal to invalidFileID is read like any other number; telling it apart is left to the
// caller.
ByteStream &operator>>(ByteStream &s, _CMD_FMT_18_ &r) {
  s >> r.storageControllerAddress >> r.reportedName >> r.fileID >> r.fileSize >> r.creationTime >>
      r.modificationTime >> r.fileAttributes >> r.overwrite >> r.contentCRC;
  ReadBytes(s, r.contentMD5, md5Size);
  return s >> r.dataCount;
}

// After these 12 bytes the caller streams the block itself. A dataCount that differs from the
// block's length makes the receiver cut the message in the wrong place.
ByteStream &operator<<(ByteStream &s, const _CMD_FMT_19_ &r) {
  return s << r.storageControllerAddress << r.fileID << r.offset << r.dataCount;
}
ByteStream &operator>>(ByteStream &s, _CMD_FMT_19_ &r) {
  return s >> r.storageControllerAddress >> r.fileID >> r.offset >> r.dataCount;
}

ByteStream &operator<<(ByteStream &s, const _CMD_FMT_1A_ &r) {
  return s << r.storageControllerAddress << r.reportedName << r.fileID << r.flag;
}
ByteStream &operator>>(ByteStream &s, _CMD_FMT_1A_ &r) {
  return s >> r.storageControllerAddress >> r.reportedName >> r.fileID >> r.flag;
}

ByteStream &operator<<(ByteStream &s, const _CMD_FMT_1B_ &r) {
  return s << r.storageControllerAddress << r.reportedName << r.fileID << r.offset << r.count
           << r.maxBlockSize;
}
// maxBlockSize arrives as sent, so a 0 stays 0 here and the code that uses it has to treat it as
// no limit.
ByteStream &operator>>(ByteStream &s, _CMD_FMT_1B_ &r) {
  return s >> r.storageControllerAddress >> r.reportedName >> r.fileID >> r.offset >> r.count >>
         r.maxBlockSize;
}

// The unused field is still streamed, because leaving it out would shorten the record from 20
// bytes to 18. The flags byte carries checkFilesFlag and checkArgumentFlag as bits, so both can be
// set at once, giving 0x03.
ByteStream &operator<<(ByteStream &s, const _CMD_FMT_1C_ &r) {
  return s << r.storageControllerAddress << r.nameSelector << r.fileIDSelector << r.flags
           << r.unused;
}
ByteStream &operator>>(ByteStream &s, _CMD_FMT_1C_ &r) {
  return s >> r.storageControllerAddress >> r.nameSelector >> r.fileIDSelector >> r.flags >>
         r.unused;
}

// Unlike ConsoleAck, this record does not hold its text, so textCount must be set to the text's
// length before writing.
ByteStream &operator<<(ByteStream &s, const _CMD_FMT_1E_ &r) {
  return s << r.destinationAddress << r.function << r.textCount;
}
ByteStream &operator>>(ByteStream &s, _CMD_FMT_1E_ &r) {
  return s >> r.destinationAddress >> r.function >> r.textCount;
}

ByteStream &operator<<(ByteStream &s, const _ACK_READ_FILE_ &r) {
  return s << r.storageControllerAddress << r.offset << r.eof << r.dataCount;
}
// eof is kept as the raw byte; compare it with endOfFile to learn whether the file is finished.
ByteStream &operator>>(ByteStream &s, _ACK_READ_FILE_ &r) {
  return s >> r.storageControllerAddress >> r.offset >> r.eof >> r.dataCount;
}

ByteStream &operator<<(ByteStream &s, const _ACK_FILE_LIST_COMMON_HEADER_ &r) {
  return s << r.storageControllerAddress << r.zero << r.ff << r.recordCount;
}
// The values read replace the defaults of zero and ff, and neither is compared with 0 or 255 here.
ByteStream &operator>>(ByteStream &s, _ACK_FILE_LIST_COMMON_HEADER_ &r) {
  return s >> r.storageControllerAddress >> r.zero >> r.ff >> r.recordCount;
}

// List records follow one another with no separator, and only recordCount in the header tells how
// many there are. One field too many or too few would therefore shift every record after it.
ByteStream &operator<<(ByteStream &s, const _ACK_FILE_LIST_RECORD_ &r) {
  return s << r.reportedName << r.fileID << r.fileSize << r.fileAttributes;
}
ByteStream &operator>>(ByteStream &s, _ACK_FILE_LIST_RECORD_ &r) {
  return s >> r.reportedName >> r.fileID >> r.fileSize >> r.fileAttributes;
}

// The content CRC and digest come before the calculated pair. Swapping the pairs would keep the
// size at 68 bytes, so a length check would not reveal it.
ByteStream &operator<<(ByteStream &s, const _ACK_FILE_LIST_DETAILED_RECORD_ &r) {
  s << r.reportedName << r.fileID << r.fileSize << r.creationTime << r.modificationTime
    << r.fileAttributes << r.contentCRC;
  WriteBytes(s, r.contentMD5, md5Size);
  s << r.calculatedCRC;
  return WriteBytes(s, r.calculatedMD5, md5Size);
}
ByteStream &operator>>(ByteStream &s, _ACK_FILE_LIST_DETAILED_RECORD_ &r) {
  s >> r.reportedName >> r.fileID >> r.fileSize >> r.creationTime >> r.modificationTime >>
      r.fileAttributes >> r.contentCRC;
  ReadBytes(s, r.contentMD5, md5Size);
  s >> r.calculatedCRC;
  return ReadBytes(s, r.calculatedMD5, md5Size);
}

// Differs from the detailed list record by a leading address and the absence of a file ID: 68 + 2
// - 4 gives 66 bytes. The two layouts therefore cannot share one operator.
ByteStream &operator<<(ByteStream &s, const NewFileAvailable &r) {
  s << r.storageControllerAddress << r.reportedName << r.fileSize << r.creationTime
    << r.modificationTime << r.fileAttributes << r.contentCRC;
  WriteBytes(s, r.contentMD5, md5Size);
  s << r.calculatedCRC;
  return WriteBytes(s, r.calculatedMD5, md5Size);
}
ByteStream &operator>>(ByteStream &s, NewFileAvailable &r) {
  s >> r.storageControllerAddress >> r.reportedName >> r.fileSize >> r.creationTime >>
      r.modificationTime >> r.fileAttributes >> r.contentCRC;
  ReadBytes(s, r.contentMD5, md5Size);
  s >> r.calculatedCRC;
  return ReadBytes(s, r.calculatedMD5, md5Size);
}

// The count comes from the output itself, so the two cannot disagree. If the output is too long,
// Count16 throws after the first two bytes have already been streamed.
ByteStream &operator<<(ByteStream &s, const ConsoleAck &r) {
  s << r.first << r.continuation << Count16(r.output.size(), "ConsoleAck");
  ContainerOut<const ByteArray>(r.output).StreamOut(s);
  return s;
}
ByteStream &operator>>(ByteStream &s, ConsoleAck &r) {
  // The count lives only on the wire; once the record is read, output.size() takes its place.
  uint16_t count = 0;
  s >> r.first >> r.continuation >> count;
  ContainerIn<ByteArray>(r.output, count).StreamIn(s);
  return s;
}

// Here the count comes ahead of the result code, whereas ConsoleAck puts its count directly before
// the data. Too long a description throws before anything is streamed.
ByteStream &operator<<(ByteStream &s, const NakWithDescription &r) {
  s << Count16(r.description.size(), "NakWithDescription") << r.resultCode;
  ContainerOut<const ByteArray>(r.description).StreamOut(s);
  return s;
}
ByteStream &operator>>(ByteStream &s, NakWithDescription &r) {
  uint16_t count = 0;
  // The result code sits between the count and the text, so it must be read before the description
  // is.
  s >> count >> r.resultCode;
  ContainerIn<ByteArray>(r.description, count).StreamIn(s);
  return s;
}

// ForwardInfo adds only a constructor to this record, so it is streamed by this same pair of
// operators.
ByteStream &operator<<(ByteStream &s, const _BWT_FORWARD_INFO_ &r) {
  return s << r.forwardKind << r.destinationID << r.sourceAddress;
}
ByteStream &operator>>(ByteStream &s, _BWT_FORWARD_INFO_ &r) {
  return s >> r.forwardKind >> r.destinationID >> r.sourceAddress;
}

// Through a little-endian stream a value of 0x0102 goes out as the bytes 02 01.
ByteStream &operator<<(ByteStream &s, const _BWT_COMMAND_DATA_REQUEST_ACK_WRAPPER_ &r) {
  return s << r.value;
}
ByteStream &operator>>(ByteStream &s, _BWT_COMMAND_DATA_REQUEST_ACK_WRAPPER_ &r) {
  return s >> r.value;
}

// Moves the 4 wrapper bytes only. outputFormat is a plain byte, not the enum, so formats without a
// name here pass through unchanged.
ByteStream &operator<<(ByteStream &s, const _BWT_XBEE_DATA_REQUEST_ACK_WRAPPER_ &r) {
  return s << r.outputFormat << r.second << r.count;
}
ByteStream &operator>>(ByteStream &s, _BWT_XBEE_DATA_REQUEST_ACK_WRAPPER_ &r) {
  return s >> r.outputFormat >> r.second >> r.count;
}

// text_ stays null, so GetText() gives a null pointer until a message has been read into the
// object, and writing it sends the count without characters.
XBeeDataRequestWrapper::XBeeDataRequestWrapper(uint16_t textCount, uint8_t secondByte,
                                               EOutputFormat format) {
  outputFormat = format;
  second = secondByte;
  count = textCount;
}

// A text of 600 characters is cut to 511 and count becomes 511; a shorter one is kept whole.
// Taking the count from the stored copy keeps it in step with the cut, and 511 always fits the
// 16-bit field.
XBeeDataRequestWrapper::XBeeDataRequestWrapper(const std::string &text, uint8_t secondByte,
                                               EOutputFormat format)
    : text_(boost::make_shared<std::string>(text.substr(0, maxText))) {
  outputFormat = format;
  second = secondByte;
  count = static_cast<uint16_t>(text_->size());
}

ByteStream &operator<<(ByteStream &s, const XBeeDataRequestWrapper &r) {
  // The cast picks the operator of the base record; without it this operator would call itself
  // without end.
  s << static_cast<const _BWT_XBEE_DATA_REQUEST_ACK_WRAPPER_ &>(r);
  if (r.count != 0 && r.text_)
    ContainerOut<const std::string>(*r.text_).StreamOut(s);
  return s;
}
ByteStream &operator>>(ByteStream &s, XBeeDataRequestWrapper &r) {
  s >> static_cast<_BWT_XBEE_DATA_REQUEST_ACK_WRAPPER_ &>(r);
  // Reads into a new string instead of the old one, because copies of this object and earlier
  // callers of GetText() may share the old text. A count of 0 leaves an empty string, not a null
  // pointer.
  auto text = boost::make_shared<std::string>();
  ContainerIn<std::string>(*text, r.count).StreamIn(s);
  r.text_ = text;
  return s;
}

void _TELEMETRY_91_::Set(uint32_t code, uint16_t sourceAddress, uint8_t format, uint8_t samples,
                         bool ascii, uint8_t priority) {
  reportCode = code;
  // An address of 0x1234 gives boardID 0x12 and taskID 0x34. As two separate bytes they keep this
  // order on the wire whatever the stream's byte order is.
  boardID = static_cast<uint8_t>(sourceAddress >> 8);
  taskID = static_cast<uint8_t>(sourceAddress & 0xFF);
  // Packs three values into one byte: format in bits 0 to 3, ascii in bit 4, priority in bits 5 to
  // 7. Format 3, ascii true and priority 5 give 0x03 | 0x10 | 0xA0 = 0xB3. The masks stop a large
  // value from spilling into its neighbours but drop its upper bits, so priority 8 is stored as 0.
  flags = static_cast<uint8_t>(((format << formatBit) & formatMask) |
                               (((ascii ? 1 : 0) << asciiBit) & asciiMask) |
                               ((priority << priorityBit) & priorityMask));
  sampleCount = samples;
}

// flags travels as one packed byte; a reader takes the parts out again with the masks and bit
// positions of the record.
ByteStream &operator<<(ByteStream &s, const _TELEMETRY_91_ &r) {
  return s << r.reportCode << r.boardID << r.taskID << r.flags << r.sampleCount;
}
ByteStream &operator>>(ByteStream &s, _TELEMETRY_91_ &r) {
  return s >> r.reportCode >> r.boardID >> r.taskID >> r.flags >> r.sampleCount;
}

// The coordinates are signed, so south and west must stay negative through the int32_t fields.
ByteStream &operator<<(ByteStream &s, const _TELEMETRY_91_SAMPLE0_ &r) {
  return s << r.latitude << r.longitude << r.time;
}
ByteStream &operator>>(ByteStream &s, _TELEMETRY_91_SAMPLE0_ &r) {
  return s >> r.latitude >> r.longitude >> r.time;
}

// These are structure IDs, a different set of numbers from the command codes named by
// Cmd_ToStream, although some of the names are alike.
std::ostream &CmdStructID_ToStream(std::ostream &os, uint8_t structID) {
  switch (structID) {
  case 0x10:
    return os << "Command";
  case 0x11:
    return os << "Settings";
  case 0x12:
    return os << "CRS List";
  case 0x15:
    return os << "Set Params";
  case 0x16:
    return os << "Steering";
  case 0x18:
    return os << "Init File Write";
  case 0x19:
    return os << "Write File Block";
  case 0x1A:
    return os << "Delete File";
  case 0x1B:
    return os << "Read File Request";
  case 0x1C:
    return os << "Get File List (Detailed)";
  case 0x1E:
    return os << "Console Input";
  case 0x31:
    return os << "Get File List";
  }
  // Goes through HexText because a uint8_t put straight into the stream would print as a
  // character. An ID of 0x2F gives 0x2F?.
  return os << "0x" << TarvoFramework::HexText(structID, 2) << "?";
}

std::ostream &Cmd_ToStream(std::ostream &os, uint16_t command) {
  struct Name {
    uint16_t code;
    const char *name;
  };
  // Static, so the table is not rebuilt on each call. The search compares every entry in turn, so
  // a new code can be added anywhere, but of two entries with the same code only the first would
  // be found.
  static const Name names[] = {{0x0001, "Hold Current Pos"},
                               {0x0002, "Hold At Waypoint"},
                               {0x0003, "Sequential Course"},
                               {0x0004, "Right Rudder"},
                               {0x0005, "Left Rudder"},
                               {0x0006, "Center Rudder"},
                               {0x0008, "Follow Heading"},
                               {0x000A, "Set Default Comm Channel"},
                               {0x000E, "Read Unique ID"},
                               {0x000F, "Set Unique ID"},
                               {0x1006, "Custom Rudder"},
                               {0x2001, "Light Off"},
                               {0x2002, "Light On"},
                               {0x2003, "IR Off"},
                               {0x2004, "IR On"},
                               {0x2005, "RF Off"},
                               {0x2006, "RF On"},
                               {0x4001, "Get Status"},
                               {0x4002, "Set Status"},
                               {0x4003, "Get Identification"},
                               {0x5001, "Get Power Status"},
                               {0x5002, "Get Rudder Params"},
                               {0x5003, "Set Rudder Params"},
                               {0x6000, "Set Parameters"},
                               {0x7000, "Get Error Counts"},
                               {0x7001, "Get Sub Heading"},
                               {0x7002, "Get Integral"},
                               {0x7003, "Get PID Params"},
                               {0x8000, "New Waypoint"},
                               {0x8001, "New Waypoints"},
                               {0x8002, "Clear Waypoints"},
                               {0x8003, "Read Waypoint"},
                               {0x8101, "Custom Course"},
                               {0x8102, "Custom Course+"},
                               {0x9000, "Init File Write"},
                               {0x9001, "Write File Block"},
                               {0x9002, "Delete File"},
                               {0x9003, "Read File Request"},
                               {0x9004, "Get Detailed File List"},
                               {0x9005, "Select Program"},
                               {0x9006, "Write Console Input"},
                               {0x9007, "Read File Transaction Closed"},
                               {0x9008, "Get File List"},
                               {0x9100, "Write Console (ASCII)"},
                               {0x9101, "Write Console (binary)"},
                               {0xA000, "Float Reboot"},
                               {0xE000, "Binary Block"},
                               {0xF000, "Payload Command"}};
  for (const Name &name : names)
    if (name.code == command)
      return os << name.name;
  // Reached only when no entry matched; 0x0007, for example, gives 0x0007?.
  return os << "0x" << TarvoFramework::HexText(command, 4) << "?";
}

} // namespace Brinewright::Hostlink::FCCMessage
