#include "HostlinkLib/codec/CRC16.h"
#include "HostlinkLib/slave/PayloadPortSlave.h"

#include "SlaveTestSupport.h"
#include "TarvoFramework/values/ByteStreamable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace Brinewright::Hostlink {
namespace {

using namespace TestSupport;
using namespace FCCMessage;
using namespace PayloadProtocol;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using ::testing::HasSubstr;

constexpr uint16_t BoardAddress = 0x0300;
constexpr uint16_t PayloadAddress = 0x0104;
constexpr uint32_t PacketID = 0x01020304;

ByteArray Body(uint8_t structID, uint16_t command, const ByteArray &record) {
  _CMD_FMT_COMMON_ prefix;
  prefix.structID = structID;
  prefix.command = command;
  PPSByteStream out;
  out << prefix;
  out.Put(record);
  return out.AsBytes();
}

ByteArray Level2(const ByteArray &body, uint8_t packetType = PT_COMMAND) {
  return Serialize(Level2Wrapper(packetType, PacketID, body, Level2Wrapper::CRC_INCLUDED));
}

boost::shared_ptr<PayloadMessage> Forwarded(const ByteArray &level2, bool noAck = false,
                                            uint16_t form = 1) {
  _SEND_FWD_ICD_MESSAGE_HEADER_ header;
  header.level2Form = form;
  PPSByteStream out;
  out << header;
  out.Put(level2);
  auto request = boost::make_shared<PayloadMessage>(PayloadMessage::SEND_FWD_ICD_CMD, BoardAddress,
                                                    PayloadAddress, 11, out.AsBytes());
  request->SetNoAckHaveMessagesFlag(noAck);
  return request;
}

boost::shared_ptr<PayloadMessage> Command(uint8_t structID, uint16_t command,
                                          const ByteArray &record, bool noAck = false) {
  return Forwarded(Level2(Body(structID, command, record)), noAck);
}

// The level-2 reply inside a BWT_ACK, checked for its size and CRC. (The wrapper's own
// reader needs a body byte; an Ack has none.)
Level2Wrapper Reply(const PayloadMessage &answer) {
  PPSByteStream in(answer.GetData());
  BWTGenericAck ack;
  _COMM_HEADER_ header;
  in >> ack >> header;
  ByteArray body;
  TarvoFramework::ContainerIn<ByteArray>(body, header.size).StreamIn(in);
  uint16_t crc = 0;
  in >> crc;
  in.VerifyExhausted("reply");
  Level2Wrapper reply(header.packetType, header.packetID, body, Level2Wrapper::CRC_INCLUDED);
  EXPECT_EQ(reply.GetCRC(), crc);
  return reply;
}

void ExpectRefused(const boost::shared_ptr<PayloadMessage> &answer) {
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_NAK);
  EXPECT_EQ(answer->GetSourceAddress(), PayloadAddress);
  EXPECT_EQ(answer->GetDestinationAddress(), BoardAddress);
  EXPECT_EQ(answer->GetTransactionID(), 11);
  EXPECT_EQ(Vector(answer->GetData()), (Bytes{0x24, 0x00}));
}

void ExpectAcknowledged(const boost::shared_ptr<PayloadMessage> &answer, uint8_t replyType) {
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_ACK);
  EXPECT_EQ(answer->GetSourceAddress(), PayloadAddress);
  EXPECT_EQ(answer->GetDestinationAddress(), BoardAddress);
  EXPECT_EQ(answer->GetTransactionID(), 11);
  EXPECT_EQ(Head(answer->GetData(), 2), (Bytes{0x24, 0x00}));
  const Level2Wrapper reply = Reply(*answer);
  EXPECT_EQ(reply.GetHeader().packetType, replyType);
  EXPECT_EQ(reply.GetHeader().packetID, PacketID);
}

_CMD_FMT_18_ GoodInitFileWrite() {
  _CMD_FMT_18_ record;
  std::memcpy(record.reportedName.bytes, "DATA0001CSV", 11);
  record.fileID = 5;
  record.fileSize = 0x63FFFFF;
  record.dataCount = 3;
  return record;
}

ByteArray WithData(const ByteArray &record, const Bytes &data) {
  ByteArray bytes = record;
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

class ForwardedCommandTest : public ::testing::Test {
protected:
  boost::shared_ptr<PayloadMessage> Send(const boost::shared_ptr<PayloadMessage> &request) {
    return slave.OnMessageReceived(request, false);
  }

  RecordingLogger logger;
  TestSlave slave{logger};
};

TEST_F(ForwardedCommandTest, DefaultHandlersRefuse) {
  ExpectRefused(Send(Command(0x1A, 0x9002, Serialize(_CMD_FMT_1A_()))));
  EXPECT_TRUE(
      Contains(logger.Lines(Logger::LT_WARNING), "WARNING: no handler available for OnDeleteFile"));
  ExpectRefused(Send(Command(0x1B, 0x9003, Serialize(_CMD_FMT_1B_()))));
  ExpectRefused(Send(Command(0x1C, 0x9004, Serialize(_CMD_FMT_1C_()))));
  ExpectRefused(Send(Command(0x31, 0x9008, Serialize(_CMD_FMT_1C_()))));
  ExpectRefused(Send(Command(0x18, 0x9000, WithData(Serialize(GoodInitFileWrite()), {1, 2, 3}))));
  _CMD_FMT_19_ block;
  ExpectRefused(Send(Command(0x19, 0x9001, Serialize(block))));
  _CMD_FMT_1E_ console;
  console.destinationAddress = PayloadAddress;
  console.textCount = 2;
  ExpectRefused(Send(Command(0x1E, 0x9100, WithData(Serialize(console), {'h', 'i'}))));
  EXPECT_EQ(slave.handlerCalls, 7);
}

TEST_F(ForwardedCommandTest, CommandsRefusedBeforeAnyHandler) {
  _CMD_FMT_1E_ console;
  console.destinationAddress = PayloadAddress;
  console.textCount = 1;
  const ByteArray consoleRecord = WithData(Serialize(console), {'x'});
  // The codes reach only the log.
  struct Case {
    const char *name;
    boost::shared_ptr<PayloadMessage> request;
    const char *logged;
  };
  const Case cases[] = {
      {"wrong command code", Command(0x1A, 0x9003, Serialize(_CMD_FMT_1A_())),
       "(structure 0x1A, command 0x9003) with codes 5, 1"},
      {"unknown structure", Command(0x10, 0x0001, Serialize(_CMD_FMT_10_())),
       "(structure 0x10, command 0x0001) with codes 10, 1"},
      {"console code", Command(0x1E, 0x9006, consoleRecord),
       "(structure 0x1E, command 0x9006) with codes 10, 1"},
      {"not a command", Forwarded(Level2(Body(0x1A, 0x9002, Serialize(_CMD_FMT_1A_())), 11)),
       "(structure 0x1A, command 0x9002) with codes 5, 2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused(Send(c.request));
    EXPECT_TRUE(Contains(logger.Lines(Logger::LT_INFO),
                         std::string("Refused forwarded command ") + c.logged));
  }
  EXPECT_EQ(slave.handlerCalls, 0);
}

TEST_F(ForwardedCommandTest, InitFileWriteChecks) {
  bool called = false;
  slave.initFileWrite = [&](const _CMD_FMT_18_ &record, bool &ok) {
    called = true;
    EXPECT_EQ(record.fileID, 5u);
    ok = true;
  };
  struct Case {
    const char *name;
    std::function<void(_CMD_FMT_18_ &)> change;
    bool accepted;
  };
  const Case cases[] = {
      {"largest size", [](_CMD_FMT_18_ &) {}, true},
      {"attributes 1", [](_CMD_FMT_18_ &r) { r.fileAttributes = 1; }, true},
      {"100 MiB", [](_CMD_FMT_18_ &r) { r.fileSize = 104857600; }, false},
      {"zero in the name", [](_CMD_FMT_18_ &r) { r.reportedName.bytes[10] = 0; }, false},
      {"invalid file ID", [](_CMD_FMT_18_ &r) { r.fileID = 0xFFFFFFFF; }, false},
      {"attributes 2", [](_CMD_FMT_18_ &r) { r.fileAttributes = 2; }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    called = false;
    _CMD_FMT_18_ record = GoodInitFileWrite();
    c.change(record);
    const auto answer = Send(Command(0x18, 0x9000, WithData(Serialize(record), {1, 2, 3})));
    EXPECT_EQ(called, c.accepted);
    if (c.accepted) {
      ExpectAcknowledged(answer, PT_ACK);
      EXPECT_TRUE(Reply(*answer).GetBody().empty());
    } else {
      ExpectRefused(answer);
    }
  }

  // A failing handler is a refusal, not a lost request.
  slave.initFileWrite = [](const _CMD_FMT_18_ &, bool &ok) {
    ok = true;
    throw std::runtime_error("disk full");
  };
  ExpectRefused(Send(Command(0x18, 0x9000, WithData(Serialize(GoodInitFileWrite()), {1, 2, 3}))));

  // The data count must match the bytes that follow, to the last byte.
  EXPECT_ANY_THROW(Send(Command(0x18, 0x9000, WithData(Serialize(GoodInitFileWrite()), {1, 2}))));
  EXPECT_ANY_THROW(
      Send(Command(0x18, 0x9000, WithData(Serialize(GoodInitFileWrite()), {1, 2, 3, 4}))));
}

// Whatever a file handler throws, the board gets its refusal and never silence.
TEST_F(ForwardedCommandTest, AHandlerThrowingAnythingRefuses) {
  slave.initFileWrite = [](const _CMD_FMT_18_ &, bool &) {
    throw std::invalid_argument("blank in the name");
  };
  slave.readFile = [](const _CMD_FMT_1B_ &, boost::shared_ptr<ByteArray> &, bool &) { throw 7; };
  slave.fileList = [](_ACK_FILE_LIST_COMMON_HEADER_ &, std::vector<_ACK_FILE_LIST_RECORD_> &,
                      bool &) { throw std::logic_error("list"); };
  ExpectRefused(Send(Command(0x18, 0x9000, WithData(Serialize(GoodInitFileWrite()), {1, 2, 3}))));
  ExpectRefused(Send(Command(0x1B, 0x9003, Serialize(_CMD_FMT_1B_()))));
  ExpectRefused(Send(Command(0x31, 0x9008, Serialize(_CMD_FMT_1C_()))));
  EXPECT_TRUE(
      Contains(logger.Lines(Logger::LT_ERROR), "OnInitFileWrite failed: blank in the name"));
  EXPECT_TRUE(
      Contains(logger.Lines(Logger::LT_ERROR), "OnReadFileRequest failed: unknown exception"));
}

// A file list too long for one frame is refused rather than sent over the link's limit.
TEST_F(ForwardedCommandTest, AnAnswerOverTheFrameLimitIsRefused) {
  std::size_t count = 0;
  slave.fileList = [&](_ACK_FILE_LIST_COMMON_HEADER_ &header,
                       std::vector<_ACK_FILE_LIST_RECORD_> &records, bool &ok) {
    header.recordCount = static_cast<uint16_t>(count);
    records.resize(count);
    ok = true;
  };
  const auto frameOf = [&](std::size_t records) {
    count = records;
    const auto answer = Send(Command(0x31, 0x9008, Serialize(_CMD_FMT_1C_())));
    ExpectAcknowledged(answer, PT_ACK_FILE_LIST);
    ByteArray frame;
    answer->ToArray(frame);
    return frame.size();
  };
  // Level-1 header and CRC, generic acknowledgement, level-2 header and CRC, list header.
  const std::size_t overhead = 12 + 2 + 7 + 2 + 7;
  const std::size_t perRecord = frameOf(1) - overhead;
  const std::size_t most = (PayloadPortSlave::MaxLength - overhead) / perRecord;
  EXPECT_LE(frameOf(most), PayloadPortSlave::MaxLength);
  count = most + 1;
  ExpectRefused(Send(Command(0x31, 0x9008, Serialize(_CMD_FMT_1C_()))));
}

TEST_F(ForwardedCommandTest, WriteBlockWithInvalidFileIDIsRefusedUnseen) {
  _CMD_FMT_19_ block;
  block.fileID = 0xFFFFFFFF;
  ExpectRefused(Send(Command(0x19, 0x9001, Serialize(block))));
  EXPECT_EQ(slave.handlerCalls, 0);
}

TEST_F(ForwardedCommandTest, ReadFileReplies) {
  _CMD_FMT_1B_ request;
  request.storageControllerAddress = 0x0104;
  request.offset = 4096;
  request.count = 100;
  bool endOfFile = false;
  slave.readFile = [&](const _CMD_FMT_1B_ &record, boost::shared_ptr<ByteArray> &data, bool &eof) {
    data = boost::make_shared<ByteArray>(Array(Bytes(record.count, 0x5A)));
    eof = endOfFile;
  };
  for (bool eof : {false, true}) {
    endOfFile = eof;
    const auto answer = Send(Command(0x1B, 0x9003, Serialize(request)));
    ExpectAcknowledged(answer, PT_READ_FILE_ACK);
    const ByteArray body = Reply(*answer).GetBody();
    ASSERT_EQ(body.size(), 9u + 100u);
    EXPECT_EQ(Head(body, 9),
              (Bytes{0x04, 0x01, 0x00, 0x10, 0x00, 0x00, uint8_t(eof ? 0xFF : 0x00), 100, 0}));
    EXPECT_EQ(body.back(), 0x5A);
  }
}

TEST_F(ForwardedCommandTest, FileListsReplyWithHeaderAndRecords) {
  slave.fileList = [](_ACK_FILE_LIST_COMMON_HEADER_ &header,
                      std::vector<_ACK_FILE_LIST_RECORD_> &records, bool &ok) {
    header.recordCount = 2;
    records.resize(2);
    records[1].fileID = 9;
    ok = true;
  };
  auto answer = Send(Command(0x31, 0x9008, Serialize(_CMD_FMT_1C_())));
  ExpectAcknowledged(answer, PT_ACK_FILE_LIST);
  EXPECT_EQ(Reply(*answer).GetBody().size(), 7u + 2 * 20u);

  slave.detailedFileList = [](_ACK_FILE_LIST_COMMON_HEADER_ &,
                              std::vector<_ACK_FILE_LIST_DETAILED_RECORD_> &records, bool &ok) {
    records.resize(1);
    ok = true;
  };
  answer = Send(Command(0x1C, 0x9004, Serialize(_CMD_FMT_1C_())));
  ExpectAcknowledged(answer, PT_ACK_DETAILED_FILE_LIST);
  EXPECT_EQ(Reply(*answer).GetBody().size(), 7u + 68u);
}

TEST_F(ForwardedCommandTest, ConsoleInput) {
  struct Seen {
    uint16_t source = 0, destination = 0;
    std::string text;
    bool ascii = false, answerWanted = false;
  } seen;
  bool succeed = true;
  slave.console = [&](uint16_t source, uint16_t destination, const ByteArray &bytes, bool ascii,
                      bool &ok, bool answerWanted) {
    seen = {source, destination, std::string(bytes.begin(), bytes.end()), ascii, answerWanted};
    ok = succeed;
  };
  _CMD_FMT_1E_ record;
  record.destinationAddress = PayloadAddress;
  record.textCount = 3;
  const ByteArray input = WithData(Serialize(record), {'l', 's', '\n'});

  ExpectAcknowledged(Send(Command(0x1E, 0x9100, input)), PT_ACK);
  EXPECT_EQ(seen.source, BoardAddress);
  EXPECT_EQ(seen.destination, PayloadAddress);
  EXPECT_EQ(seen.text, "ls\n");
  EXPECT_TRUE(seen.ascii);
  EXPECT_TRUE(seen.answerWanted);

  ExpectAcknowledged(Send(Command(0x1E, 0x9101, input)), PT_ACK);
  EXPECT_FALSE(seen.ascii);

  // With the flag bit the board wants no answer, whatever the outcome.
  EXPECT_FALSE(Send(Command(0x1E, 0x9100, input, true)));
  EXPECT_FALSE(seen.answerWanted);
  succeed = false;
  ExpectRefused(Send(Command(0x1E, 0x9100, input)));
  EXPECT_FALSE(Send(Command(0x1E, 0x9100, input, true)));

  // A handler that throws refuses.
  slave.console = [](uint16_t, uint16_t, const ByteArray &, bool, bool &, bool) {
    throw std::logic_error("no interpreter");
  };
  ExpectRefused(Send(Command(0x1E, 0x9100, input)));
  const int calls = slave.handlerCalls;

  // Input for another task, and empty input, never reach the handler.
  record.destinationAddress = PayloadAddress + 1;
  ExpectRefused(Send(Command(0x1E, 0x9100, WithData(Serialize(record), {'l', 's', '\n'}))));
  record.destinationAddress = PayloadAddress;
  record.textCount = 0;
  ExpectRefused(Send(Command(0x1E, 0x9100, Serialize(record))));
  EXPECT_EQ(slave.handlerCalls, calls);
}

TEST_F(ForwardedCommandTest, PendingMessagesFlagTheAcknowledgement) {
  slave.console = [](uint16_t, uint16_t, const ByteArray &, bool, bool &ok, bool) { ok = true; };
  slave.EnqueueMessage(boost::make_shared<PayloadMessage>(PayloadMessage::BWT_ACK, PayloadAddress,
                                                          3, 0, Array({0, 0})));
  _CMD_FMT_1E_ record;
  record.destinationAddress = PayloadAddress;
  record.textCount = 1;
  const auto answer = Send(Command(0x1E, 0x9100, WithData(Serialize(record), {'x'})));
  ASSERT_TRUE(answer);
  EXPECT_EQ(Head(answer->GetData(), 2), (Bytes{0x24, 0x80}));
  EXPECT_TRUE(Contains(logger.Lines(Logger::LT_INFO), "Have pending messages = TRUE"));
}

TEST_F(ForwardedCommandTest, BrokenLevel2MessagesAreErrors) {
  ByteArray level2 = Level2(Body(0x1A, 0x9002, Serialize(_CMD_FMT_1A_())));
  level2[level2.size() - 1] ^= 0xFF;
  try {
    Send(Forwarded(level2));
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_THAT(e.what(), HasSubstr("CRC in level 2 message body (0x"));
  }

  // A size field that disagrees with the body (and a CRC that matches what was sent).
  ByteArray body = Body(0x1A, 0x9002, Serialize(_CMD_FMT_1A_()));
  PPSByteStream header;
  _COMM_HEADER_ commHeader;
  commHeader.packetType = PT_COMMAND;
  commHeader.size = static_cast<uint16_t>(body.size() + 1);
  header << commHeader;
  ByteArray wrongSize = header.AsBytes();
  wrongSize.insert(wrongSize.end(), body.begin(), body.end());
  const uint16_t crc = CRC16().Add(wrongSize).GetValue();
  wrongSize.push_back(static_cast<uint8_t>(crc & 0xFF));
  wrongSize.push_back(static_cast<uint8_t>(crc >> 8));
  try {
    Send(Forwarded(wrongSize));
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_THAT(e.what(), HasSubstr("Level 2 message size field (22) does not match the size "
                                    "of the level 1 payload (21)"));
  }

  // A record with a byte over.
  ByteArray longer = Serialize(_CMD_FMT_1A_());
  longer.push_back(0);
  EXPECT_ANY_THROW(Send(Command(0x1A, 0x9002, longer)));
  EXPECT_EQ(slave.handlerCalls, 0);

  // Another level-2 form is not answered.
  EXPECT_FALSE(Send(Forwarded(Level2(Body(0x1A, 0x9002, Serialize(_CMD_FMT_1A_()))), false, 0)));
}

} // namespace
} // namespace Brinewright::Hostlink
