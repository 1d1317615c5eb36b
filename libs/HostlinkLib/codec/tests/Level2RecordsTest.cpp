#include "HostlinkLib/codec/Level2Records.h"
#include "HostlinkLib/codec/PPSByteStream.h"

#include "TarvoFramework/values/ByteStreamable.h"

#include "ByteTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <vector>

namespace Brinewright::Hostlink::FCCMessage {
namespace {

using TestSupport::Array;
using TestSupport::Bytes;
using TestSupport::Vector;

Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Repeat(uint8_t value, std::size_t count) {
  return Bytes(count, value);
}
Bytes Text(const std::string &text) {
  return Bytes(text.begin(), text.end());
}

template <class Record> Bytes Write(const Record &record) {
  PPSByteStream out;
  out << record;
  return Vector(out.AsBytes());
}

// Writing the record gives the bytes; reading the bytes back and writing again gives them
// too, and reading uses every byte.
struct RecordCase {
  std::string name;
  std::function<Bytes()> write;
  std::function<Bytes(const Bytes &)> reread;
  Bytes expected;
};

template <class Record> RecordCase Case(const std::string &name, Record record, Bytes expected) {
  return {name, [record] { return Write(record); },
          [record, name](const Bytes &bytes) {
            const ByteArray wire = Array(bytes);
            PPSByteStream in(wire);
            Record back = record;
            in >> back;
            in.VerifyExhausted(name);
            return Write(back);
          },
          expected};
}

_REPORTED_NAME_ Name(const std::string &text) {
  return Unstringize(text);
}

_DATE_TIME_ DateTime(uint8_t h, uint8_t m, uint8_t s, uint8_t month, uint8_t day, uint8_t year) {
  _DATE_TIME_ d;
  d.hour = h;
  d.minute = m;
  d.second = s;
  d.month = month;
  d.day = day;
  d.year = year;
  return d;
}

template <std::size_t N> void Fill(uint8_t (&out)[N], uint8_t first) {
  for (std::size_t i = 0; i < N; ++i)
    out[i] = static_cast<uint8_t>(first + i);
}

Bytes Sequence(uint8_t first, std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

std::vector<RecordCase> Cases() {
  std::vector<RecordCase> cases;

  _CMD_FMT_COMMON_ common;
  common.structID = 0x1E;
  common.command = 0x9101;
  cases.push_back(Case("CMD_FMT_COMMON", common, {0x1E, 0x01, 0x91}));

  _CMD_FMT_10_ generic;
  Fill(generic.params, 0xA1);
  generic.param1 = 1;
  generic.param2 = 2;
  cases.push_back(Case("CMD_FMT_10", generic,
                       Bytes{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0}));

  _CMD_FMT_18_ init;
  init.storageControllerAddress = 0x0102;
  init.reportedName = Name("DATA    TXT");
  init.fileID = 0x11223344;
  init.fileSize = 0x00001000;
  init.creationTime = DateTime(13, 30, 0, 12, 31, 24);
  init.modificationTime = DateTime(1, 2, 3, 4, 5, 6);
  init.fileAttributes = 1;
  init.overwrite = 1;
  init.contentCRC = 0xBB3D;
  Fill(init.contentMD5, 0x40);
  init.dataCount = 3;
  cases.push_back(Case("CMD_FMT_18", init,
                       Bytes{0x02, 0x01} + Text("DATA    TXT") + Bytes{0x44, 0x33, 0x22, 0x11} +
                           Bytes{0x00, 0x10, 0x00, 0x00} + Bytes{13, 30, 0, 12, 31, 24} +
                           Bytes{1, 2, 3, 4, 5, 6} + Bytes{1, 1, 0x3D, 0xBB} + Sequence(0x40, 16) +
                           Bytes{3, 0}));

  _CMD_FMT_19_ block;
  block.storageControllerAddress = 0x0102;
  block.fileID = 7;
  block.offset = 0x200;
  block.dataCount = 0x100;
  cases.push_back(
      Case("CMD_FMT_19", block, Bytes{0x02, 0x01, 7, 0, 0, 0, 0x00, 0x02, 0, 0, 0x00, 0x01}));

  _CMD_FMT_1A_ remove;
  remove.storageControllerAddress = 0x0102;
  remove.reportedName = Name("LOG     C");
  remove.fileID = 9;
  remove.flag = 1;
  cases.push_back(
      Case("CMD_FMT_1A", remove, Bytes{0x02, 0x01} + Text("LOG     C  ") + Bytes{9, 0, 0, 0, 1}));

  _CMD_FMT_1B_ read;
  read.storageControllerAddress = 0x0102;
  read.reportedName = Name("A");
  read.fileID = 9;
  read.offset = 1000;
  read.count = 5000;
  read.maxBlockSize = 1000;
  cases.push_back(Case("CMD_FMT_1B", read,
                       Bytes{0x02, 0x01} + Text("A          ") + Bytes{9, 0, 0, 0} +
                           Bytes{0xE8, 0x03, 0, 0} + Bytes{0x88, 0x13, 0, 0} + Bytes{0xE8, 0x03}));

  _CMD_FMT_1C_ list;
  list.storageControllerAddress = 0x0102;
  list.nameSelector = Name("");
  list.fileIDSelector = 0xFFFFFFFF;
  list.flags = _CMD_FMT_1C_::checkFilesFlag | _CMD_FMT_1C_::checkArgumentFlag;
  cases.push_back(Case("CMD_FMT_1C", list,
                       Bytes{0x02, 0x01} + Repeat(' ', 11) + Repeat(0xFF, 4) + Bytes{3, 0, 0}));

  _CMD_FMT_1E_ console;
  console.destinationAddress = 0x0105;
  console.function = 0;
  console.textCount = 4;
  cases.push_back(Case("CMD_FMT_1E", console, {0x05, 0x01, 0x00, 0x04, 0x00}));

  _ACK_READ_FILE_ readAck;
  readAck.storageControllerAddress = 0x0102;
  readAck.offset = 1000;
  readAck.eof = _ACK_READ_FILE_::endOfFile;
  readAck.dataCount = 100;
  cases.push_back(Case("ACK_READ_FILE", readAck, {0x02, 0x01, 0xE8, 0x03, 0, 0, 0xFF, 100, 0}));

  _ACK_FILE_LIST_COMMON_HEADER_ listHeader;
  listHeader.storageControllerAddress = 0x0102;
  listHeader.recordCount = 2;
  cases.push_back(Case("ACK_FILE_LIST_COMMON_HEADER", listHeader, {0x02, 0x01, 0, 0, 255, 2, 0}));

  _ACK_FILE_LIST_RECORD_ listRecord;
  listRecord.reportedName = Name("DATA    TXT");
  listRecord.fileID = 3;
  listRecord.fileSize = 0x01020304;
  listRecord.fileAttributes = 1;
  cases.push_back(Case("ACK_FILE_LIST_RECORD", listRecord,
                       Text("DATA    TXT") + Bytes{3, 0, 0, 0, 4, 3, 2, 1, 1}));

  _ACK_FILE_LIST_DETAILED_RECORD_ detailed;
  detailed.reportedName = Name("DATA    TXT");
  detailed.fileID = 3;
  detailed.fileSize = 0x01020304;
  detailed.creationTime = DateTime(13, 30, 0, 12, 31, 24);
  detailed.modificationTime = DateTime(14, 0, 1, 1, 15, 25);
  detailed.fileAttributes = 0;
  detailed.contentCRC = 0x1234;
  Fill(detailed.contentMD5, 0x10);
  detailed.calculatedCRC = 0x5678;
  Fill(detailed.calculatedMD5, 0x80);
  cases.push_back(Case("ACK_FILE_LIST_DETAILED_RECORD", detailed,
                       Text("DATA    TXT") + Bytes{3, 0, 0, 0, 4, 3, 2, 1} +
                           Bytes{13, 30, 0, 12, 31, 24, 14, 0, 1, 1, 15, 25, 0, 0x34, 0x12} +
                           Sequence(0x10, 16) + Bytes{0x78, 0x56} + Sequence(0x80, 16)));

  cases.push_back(Case("NewFileAvailableDefault", NewFileAvailable(), Repeat(0, 66)));
  NewFileAvailable notice;
  notice.storageControllerAddress = 0x0102;
  notice.reportedName = Name("DATA    TXT");
  notice.fileSize = 10;
  notice.creationTime = DateTime(13, 30, 0, 12, 31, 24);
  notice.modificationTime = DateTime(13, 30, 0, 12, 31, 24);
  notice.fileAttributes = 1;
  notice.contentCRC = 0x1234;
  Fill(notice.contentMD5, 0x10);
  notice.calculatedCRC = 0x1234;
  Fill(notice.calculatedMD5, 0x10);
  cases.push_back(Case("NewFileAvailable", notice,
                       Bytes{0x02, 0x01} + Text("DATA    TXT") + Bytes{10, 0, 0, 0} +
                           Bytes{13, 30, 0, 12, 31, 24, 13, 30, 0, 12, 31, 24, 1, 0x34, 0x12} +
                           Sequence(0x10, 16) + Bytes{0x34, 0x12} + Sequence(0x10, 16)));

  cases.push_back(Case("ConsoleAck", ConsoleAck(0, ConsoleAck::lastPart, Array(Text("ok\n"))),
                       Bytes{0, 1, 3, 0} + Text("ok\n")));
  cases.push_back(Case("NakWithDescription", NakWithDescription(7, Array(Text("bad"))),
                       Bytes{3, 0, 7} + Text("bad")));
  cases.push_back(Case("ForwardInfo", ForwardInfo(2, 0x0300, 0x0102), {2, 0x00, 0x03, 0x02, 0x01}));

  _BWT_COMMAND_DATA_REQUEST_ACK_WRAPPER_ dataRequest;
  dataRequest.value = 0x1234;
  cases.push_back(Case("BWT_COMMAND_DATA_REQUEST_ACK_WRAPPER", dataRequest, {0x34, 0x12}));

  cases.push_back(Case("XBeeDataRequestWrapper",
                       XBeeDataRequestWrapper(std::string("hello"), 9,
                                              _BWT_XBEE_DATA_REQUEST_ACK_WRAPPER_::DefaultFormat),
                       Bytes{0, 9, 5, 0} + Text("hello")));

  _TELEMETRY_91_ telemetry;
  telemetry.Set(5, 0x0102, 0, 1, false, 0);
  cases.push_back(
      Case("TELEMETRY_91", telemetry, {0x05, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01}));

  _TELEMETRY_91_SAMPLE0_ sample;
  sample.latitude = 28533000;
  sample.longitude = -73400000;
  sample.time = 1700000000;
  cases.push_back(
      Case("TELEMETRY_91_SAMPLE0", sample,
           Bytes{0x08, 0x61, 0xB3, 0x01, 0x40, 0x01, 0xA0, 0xFB, 0x00, 0xF1, 0x53, 0x65}));
  return cases;
}

TEST(HostlinkLevel2Records, BytesOfEveryRecord) {
  for (const RecordCase &c : Cases()) {
    EXPECT_EQ(c.write(), c.expected) << c.name;
    EXPECT_EQ(c.reread(c.expected), c.expected) << c.name;
  }
}

TEST(HostlinkLevel2Records, RecordSizes) {
  EXPECT_EQ(Write(_CMD_FMT_10_()).size(), 17u);
  EXPECT_EQ(Write(_CMD_FMT_18_()).size(), 55u);
  EXPECT_EQ(Write(_CMD_FMT_1A_()).size(), 18u);
  EXPECT_EQ(Write(_CMD_FMT_1B_()).size(), 27u);
  EXPECT_EQ(Write(_CMD_FMT_1C_()).size(), 20u);
  EXPECT_EQ(Write(_ACK_FILE_LIST_RECORD_()).size(), 20u);
  EXPECT_EQ(Write(_ACK_FILE_LIST_DETAILED_RECORD_()).size(), 68u);
  EXPECT_EQ(Write(NewFileAvailable()).size(), 66u);
}

TEST(HostlinkLevel2Records, GenericCommandReaderKeepsTheLastSecondParameter) {
  const ByteArray wire = Array({0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
  PPSByteStream in(wire);
  _CMD_FMT_10_ command;
  in >> command;
  EXPECT_EQ(command.param1, 1u);
  EXPECT_EQ(command.param2, 3u);
}

TEST(HostlinkLevel2Records, InitFileWriteDataFollowsByItsCount) {
  _CMD_FMT_18_ init;
  init.dataCount = 3;
  PPSByteStream out;
  out << init;
  const ByteArray data = Array({7, 8, 9});
  TarvoFramework::ContainerOut<const ByteArray>(data).StreamOut(out);
  const ByteArray wire = out.AsBytes();
  PPSByteStream in(wire);
  _CMD_FMT_18_ back;
  ByteArray backData;
  in >> back;
  TarvoFramework::ContainerIn<ByteArray>(backData, back.dataCount).StreamIn(in);
  in.VerifyExhausted("CMD_FMT_18");
  EXPECT_EQ(Vector(backData), (Bytes{7, 8, 9}));
}

TEST(HostlinkLevel2Records, TelemetryFlags) {
  _TELEMETRY_91_ telemetry;
  telemetry.Set(1, 0x0102, 0, 1, true, 3);
  EXPECT_EQ(telemetry.flags, 0x70);
  telemetry.Set(1, 0x0102, 0x1F, 1, false, 0xFF); // out of range values are masked
  EXPECT_EQ(telemetry.flags, 0xEF);
}

TEST(HostlinkLevel2Records, XBeeTextIsCutTo511Characters) {
  const XBeeDataRequestWrapper wrapper(std::string(600, 'x'), 0,
                                       _BWT_XBEE_DATA_REQUEST_ACK_WRAPPER_::DefaultFormat);
  const Bytes bytes = Write(wrapper);
  ASSERT_EQ(bytes.size(), 4u + 511u);
  EXPECT_EQ(bytes[2] | (bytes[3] << 8), 511);
  EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.end()), Repeat('x', 511));
  // A wrapper holding only a count writes no text.
  EXPECT_EQ(Write(XBeeDataRequestWrapper(uint16_t(5), 1,
                                         _BWT_XBEE_DATA_REQUEST_ACK_WRAPPER_::DefaultFormat)),
            (Bytes{0, 1, 5, 0}));
}

TEST(HostlinkLevel2Records, ShortVariableDataIsAnUnderflow) {
  const ByteArray wire = Array({0, 1, 5, 0, 'a', 'b'});
  PPSByteStream in(wire);
  ConsoleAck ack;
  EXPECT_THROW(in >> ack, TarvoFramework::ByteStream::StreamUnderflow);
}

TEST(HostlinkLevel2Records, Names) {
  const auto structName = [](uint8_t id) {
    std::ostringstream os;
    CmdStructID_ToStream(os, id);
    return os.str();
  };
  const auto commandName = [](uint16_t code) {
    std::ostringstream os;
    Cmd_ToStream(os, code);
    return os.str();
  };
  EXPECT_EQ(structName(0x10), "Command");
  EXPECT_EQ(structName(0x1C), "Get File List (Detailed)");
  EXPECT_EQ(structName(0x31), "Get File List");
  EXPECT_EQ(structName(0x20), "0x20?");
  EXPECT_EQ(commandName(0x0001), "Hold Current Pos");
  EXPECT_EQ(commandName(0x8102), "Custom Course+");
  EXPECT_EQ(commandName(0x9101), "Write Console (binary)");
  EXPECT_EQ(commandName(0xF000), "Payload Command");
  EXPECT_EQ(commandName(0x1234), "0x1234?");
}

} // namespace
} // namespace Brinewright::Hostlink::FCCMessage
