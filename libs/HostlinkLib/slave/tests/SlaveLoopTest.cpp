// The slave loop against the board simulator over a pseudo-terminal.
#include "HostlinkLib/slave/HDLCPort.h"
#include "HostlinkLib/slave/PayloadPortSlave.h"

#include "BoardSimulator.h"
#include "SlaveTestSupport.h"
#include "TarvoTesting/MemorySerialPort.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/ThreadWatch.h"
#include "TarvoTesting/Wait.h"

#include "all.hh"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace Brinewright::Hostlink {
namespace {

using namespace TestSupport;
using BoardSim::BoardSimulator;
using Record = BoardSim::BoardSimulator::Record;
using TarvoFramework::ByteArray;
using TarvoFramework::ISerialPort;
using TarvoFramework::Logger;

TarvoFramework::SerialPortSettings LinkSettings(const std::string &path) {
  return TarvoFramework::SerialPortSettings(
      path.c_str(), ISerialPort::BR_9600, ISerialPort::PAR_NONE, ISerialPort::CS_8,
      ISerialPort::SB_1, ISerialPort::FC_NONE, true, true, 1.0f);
}

ByteArray Frame(const PayloadMessage &message) {
  ByteArray frame;
  message.ToArray(frame);
  return frame;
}

ByteArray Wire(const ByteArray &frame) {
  ByteArray wire;
  StuffHDLCFrame(frame, wire);
  return wire;
}

// The board simulator on one end of the link, the slave loop on its own thread on the other.
class SlaveLoopTest : public ::testing::Test {
protected:
  SlaveLoopTest() {
    loop = std::thread([this] { slave.Run(); });
    EXPECT_TRUE(Testing::WaitUntil([this] { return slave.portOpen.load(); }));
  }
  ~SlaveLoopTest() override {
    slave.Stop();
    loop.join();
  }

  std::vector<Record> Answers() const { return board.Records(Record::Answer); }

  Testing::TempDir tmp;
  RecordingLogger logger;
  BoardSimulator board{tmp.File("board-link"), logger};
  TestSlave slave{logger, LinkSettings(board.LinkPath())};
  std::thread loop;
};

TEST_F(SlaveLoopTest, StatusPollAndUnknownType) {
  const auto status = board.RequestStatus();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->GetMessageType(), PayloadMessage::BWT_ACK);
  EXPECT_EQ(status->GetSourceAddress(), 0x0100);
  EXPECT_EQ(status->GetDestinationAddress(), 0x0300);
  EXPECT_EQ(Head(status->GetData(), 8), (Bytes{0x22, 0, 1, 0, 1, 0, 1, 0}));

  const auto refused = board.Exchange(board.MakeRequest(7, ByteArray()));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->GetMessageType(), PayloadMessage::BWT_NAK);
  EXPECT_EQ(Vector(refused->GetData()), (Bytes{0x07, 0x00}));
  EXPECT_TRUE(board.Records(Record::Stray).empty());
  EXPECT_TRUE(
      Contains(logger.Lines(Logger::LT_INFO), "Sending HDLC message of 30: 1E 00 00 03 00 01"));
}

TEST_F(SlaveLoopTest, RepeatedRequestGetsTheSameBytesWithoutTheHandler) {
  ASSERT_TRUE(board.RequestStatus());
  ASSERT_TRUE(board.Repeat());
  ASSERT_EQ(Answers().size(), 2u);
  EXPECT_EQ(Vector(Answers()[1].frame), Vector(Answers()[0].frame));
  EXPECT_EQ(slave.statusCalls, 1);
  EXPECT_TRUE(Contains(logger.Lines(Logger::LT_INFO), "Resending HDLC message of 30 bytes {"));

  // Only the transaction ID differs: a new request.
  ASSERT_TRUE(board.RequestStatus());
  EXPECT_EQ(slave.statusCalls, 2);
}

TEST_F(SlaveLoopTest, FlagBitRequestIsHandledButNotAnswered) {
  board.RequestStatus(true);
  ASSERT_TRUE(Testing::WaitUntil([&] { return slave.statusCalls == 1; }));
  board.Repeat(); // the repeat of a request that wants no answer gets none either
  ASSERT_TRUE(board.RequestStatus());
  EXPECT_EQ(slave.statusCalls, 2);
  EXPECT_TRUE(board.Records(Record::Stray).empty());
  EXPECT_TRUE(Contains(logger.Lines(Logger::LT_INFO), "[NOT] Sending HDLC message of 30:"));
  EXPECT_TRUE(Contains(logger.Lines(Logger::LT_INFO), "[NOT] Resending HDLC message of 30 bytes"));
}

TEST_F(SlaveLoopTest, BoardFetchesQueuedMessagesAsItPolls) {
  slave.EnqueueDebugMessage("first", 1);
  slave.EnqueueDebugMessage("second", 1);
  const auto fetched = board.Poll();
  ASSERT_EQ(fetched.size(), 2u);
  EXPECT_EQ(Head(fetched[0]->GetData(), 2), (Bytes{0x40, 0x80}));
  EXPECT_EQ(Head(fetched[1]->GetData(), 2), (Bytes{0x40, 0x00}));
  EXPECT_EQ(fetched[1]->GetData().back(), 'd');

  const auto none = board.RequestWaitingPacket();
  ASSERT_TRUE(none);
  EXPECT_EQ(none->GetMessageType(), PayloadMessage::BWT_NAK);
  EXPECT_EQ(Vector(none->GetData()), (Bytes{0x40, 0x00}));
}

TEST_F(SlaveLoopTest, ForwardedCommands) {
  // The default delete handler refuses.
  const ByteArray deleteRecord = Array(Bytes(18, 0));
  auto answer = board.ForwardCommand(BoardSimulator::MakeCommand(0x1A, 0x9002, deleteRecord, 77));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_NAK);
  EXPECT_EQ(Vector(answer->GetData()), (Bytes{0x24, 0x00}));

  // A console command with a good handler comes back as a level-2 Ack with its packet ID.
  slave.console = [](uint16_t, uint16_t, const ByteArray &, bool, bool &ok, bool) { ok = true; };
  const ByteArray console = Array({0x00, 0x01, 0, 2, 0, 'o', 'k'});
  answer = board.ForwardCommand(BoardSimulator::MakeCommand(0x1E, 0x9100, console, 78));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_ACK);
  ByteArray expected = Array({0x24, 0x00});
  const ByteArray reply = Serialize(
      FCCMessage::Level2Wrapper(19, 78, ByteArray(), FCCMessage::Level2Wrapper::CRC_INCLUDED));
  expected.insert(expected.end(), reply.begin(), reply.end());
  EXPECT_EQ(Vector(answer->GetData()), Vector(expected));
  EXPECT_EQ(Head(reply, 7), (Bytes{19, 78, 0, 0, 0, 0, 0}));
}

TEST_F(SlaveLoopTest, BadLevel2CRCIsLoggedAndNotAnswered) {
  ByteArray command = BoardSimulator::MakeCommand(0x1A, 0x9002, Array(Bytes(18, 0)), 5);
  command.back() ^= 0x01;
  PayloadProtocol::_SEND_FWD_ICD_MESSAGE_HEADER_ header;
  header.level2Form = 1;
  ByteArray data = Serialize(header);
  data.insert(data.end(), command.begin(), command.end());
  board.SendRaw(Wire(Frame(board.MakeRequest(PayloadMessage::SEND_FWD_ICD_CMD, data))));
  ASSERT_TRUE(board.RequestStatus());
  EXPECT_TRUE(board.Records(Record::Stray).empty());
  EXPECT_TRUE(Contains(logger.Lines(Logger::LT_ERROR), "CRC in level 2 message body (0x"));
}

TEST_F(SlaveLoopTest, GarbageDoesNotStopTheLoop) {
  // A frame with a bad CRC, a record of the wrong size, bytes with no frame, a broken escape,
  // a length beyond the limit and a truncated frame, in one burst.
  ByteArray badCRC =
      Frame(board.MakeRequest(PayloadMessage::REQUEST_PIB_STATUS, Array(Bytes(15, 0))));
  badCRC.back() ^= 0x55;
  ByteArray garbage = Wire(badCRC);
  for (const ByteArray &piece :
       {Wire(Frame(board.MakeRequest(PayloadMessage::REQUEST_PIB_STATUS, Array(Bytes(16, 0))))),
        Array({0x01, 0x02, 0x03}), Array({0x7E, 0x0E, 0x00, 0x7D, 0x11}),
        Array({0x7E, 0xFF, 0x7F, 0x00}), Array({0x7E, 0x20, 0x00, 0x01})})
    garbage.insert(garbage.end(), piece.begin(), piece.end());
  board.SendRaw(garbage);

  const auto status = board.RequestStatus();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->GetMessageType(), PayloadMessage::BWT_ACK);
  EXPECT_TRUE(board.Records(Record::Stray).empty());
  EXPECT_EQ(slave.statusCalls, 1);
  const auto errors = logger.Lines(Logger::LT_ERROR);
  EXPECT_TRUE(Contains(errors, "CRC mismatch")) << ::testing::PrintToString(errors);
  EXPECT_TRUE(Contains(errors, "while waiting for/receiving message"));
  EXPECT_TRUE(Contains(errors, "Caught ")); // the record of the wrong size
}

// Between the board's polls the loop sleeps in its wait for the next request: no timer of its
// own wakes it, and the stop ends the wait at once.
TEST(SlaveLoopQuietLinkTest, AQuietLinkCostsTheLoopNoWakeUp) {
  Testing::TempDir tmp;
  RecordingLogger logger;
  BoardSimulator board(tmp.File("board-link"), logger);
  TestSlave slave(logger, LinkSettings(board.LinkPath()));
  std::promise<std::string> loopThread;
  std::thread loop([&] {
    loopThread.set_value(Testing::ThreadActivity::Current().Id());
    slave.Run();
  });
  const Testing::ThreadActivity thread(loopThread.get_future().get());
  const bool served =
      Testing::WaitUntil([&] { return slave.portOpen.load(); }) && board.RequestStatus() != nullptr;
  EXPECT_TRUE(served);
  if (served && Testing::WaitUntil([&] { return thread.Asleep(); })) {
    const long asleep = thread.WakeUps();
    // A wait that looked at Running() twice a second would wake five times in this time. One
    // switch is allowed: the thread may have been asleep on a lock on its way to the wait.
    EXPECT_FALSE(Testing::WaitUntil([&] { return thread.WakeUps() - asleep > 1; },
                                    std::chrono::milliseconds(2500)))
        << "woke " << thread.WakeUps() - asleep << " times on a quiet link";
  }
  const auto start = std::chrono::steady_clock::now();
  slave.Stop();
  loop.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_TRUE(Contains(logger.Lines(Logger::LT_INFO), "Exited message handling loop"));
}

TEST_F(SlaveLoopTest, StopsOnASilentLink) {
  ASSERT_TRUE(board.RequestStatus());
  slave.Stop();
  loop.join();
  EXPECT_TRUE(Contains(logger.Lines(Logger::LT_INFO), "Exited message handling loop"));
  loop = std::thread([] {});
}

// The answers on an in-memory line, as the board reads them off it.
std::vector<PayloadMessage> AnswersOn(const Brinewright::Testing::MemorySerialPort &line) {
  const std::string written = line.Written();
  ByteArray frame;
  HDLCParser parser(frame, PayloadPortSlave::MaxLength);
  std::vector<PayloadMessage> messages;
  for (ByteArray input(written.begin(), written.end());; input.clear()) {
    if (!parser.Feed(input).complete)
      return messages;
    messages.emplace_back();
    messages.back().FromArray(frame);
  }
}

// The loop on an in-memory line, the test playing the board. A request that wants no answer
// leaves the line unflushed, so the request after it in the same burst is served from the
// bytes read with the first.
TEST(SlaveLoopInMemoryTest, TheRequestAfterOneWithoutAnswerInTheSameBurstIsServed) {
  RecordingLogger logger;
  const auto line = boost::make_shared<Brinewright::Testing::MemorySerialPort>("board-link");
  TestSlave slave(logger, TarvoFramework::SerialPortSettings(),
                  [line](const TarvoFramework::SerialPortSettings &, Logger &) { return line; });
  std::thread loop([&slave] { slave.Run(); });

  PayloadProtocol::_BWT_REQUEST_PIB_STATUS_ status;
  status.fix = PayloadProtocol::_BWT_REQUEST_PIB_STATUS_::validFix;
  const auto statusRequest = [&status](uint16_t transactionID, bool noAck) {
    PayloadMessage request(PayloadMessage::REQUEST_PIB_STATUS, 0x0300, 0x0100, transactionID,
                           Serialize(status));
    request.SetNoAckHaveMessagesFlag(noAck);
    return Wire(Frame(request));
  };
  const auto answers = [&line] { return AnswersOn(*line); };

  ByteArray burst = statusRequest(11, true);
  const ByteArray unknown = Wire(Frame(PayloadMessage(7, 0x0300, 0x0100, 12, ByteArray())));
  burst.insert(burst.end(), unknown.begin(), unknown.end());
  line->Feed(burst);
  EXPECT_TRUE(Testing::WaitUntil([&] { return answers().size() == 1; }));
  line->Feed(statusRequest(13, false));
  EXPECT_TRUE(Testing::WaitUntil([&] { return answers().size() == 2; }));
  slave.Stop();
  loop.join();

  const std::vector<PayloadMessage> got = answers();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].GetMessageType(), PayloadMessage::BWT_NAK);
  EXPECT_EQ(got[0].GetTransactionID(), 12);
  EXPECT_EQ(Vector(got[0].GetData()), (Bytes{0x07, 0x00}));
  EXPECT_EQ(got[1].GetMessageType(), PayloadMessage::BWT_ACK);
  EXPECT_EQ(got[1].GetTransactionID(), 13);
  EXPECT_EQ(got[1].GetDestinationAddress(), 0x0300);
  EXPECT_EQ(Head(got[1].GetData(), 8), (Bytes{0x22, 0, 1, 0, 1, 0, 1, 0}));
  EXPECT_EQ(slave.statusCalls, 2);
}

// A handler's CORBA failure (a program it asks is away) goes to the log, and the next request
// is served.
TEST(SlaveLoopInMemoryTest, AHandlersCORBAFailureIsLoggedAndTheLoopGoesOn) {
  RecordingLogger logger;
  const auto line = boost::make_shared<Brinewright::Testing::MemorySerialPort>("board-link");
  TestSlave slave(logger, TarvoFramework::SerialPortSettings(),
                  [line](const TarvoFramework::SerialPortSettings &, Logger &) { return line; });
  std::atomic<bool> fail{true};
  slave.status = [&fail](PayloadProtocol::_BWT_PIB_STATUS_ &, bool &ok) {
    if (fail.exchange(false))
      throw CORBA::TRANSIENT();
    ok = true;
  };
  std::thread loop([&slave] { slave.Run(); });
  const auto statusRequest = [](uint16_t transactionID) {
    PayloadProtocol::_BWT_REQUEST_PIB_STATUS_ status;
    status.fix = PayloadProtocol::_BWT_REQUEST_PIB_STATUS_::validFix;
    return Wire(Frame(PayloadMessage(PayloadMessage::REQUEST_PIB_STATUS, 0x0300, 0x0100,
                                     transactionID, Serialize(status))));
  };
  line->Feed(statusRequest(21));
  EXPECT_TRUE(Testing::WaitUntil(
      [&] { return Contains(logger.Lines(Logger::LT_ERROR), "Caught CORBA exception: "); }));
  line->Feed(statusRequest(22));
  EXPECT_TRUE(
      Testing::WaitUntil([&] { return slave.statusCalls == 2 && !line->Written().empty(); }));
  slave.Stop();
  loop.join();
  const auto errors = logger.Lines(Logger::LT_ERROR);
  EXPECT_TRUE(Contains(errors, "TRANSIENT")) << ::testing::PrintToString(errors);
}

// A burst of frames with bad CRCs (line noise on a working line) is refused frame by frame
// without a pause for each: the request right behind it is answered, after every bad frame was
// counted. (A pause of the stop-check interval per bad frame held it back 20 s.)
TEST(SlaveLoopInMemoryTest, ARequestBehindBadFramesIsAnsweredWithoutAPausePerFrame) {
  RecordingLogger logger;
  const auto line = boost::make_shared<Brinewright::Testing::MemorySerialPort>("board-link");
  TestSlave slave(logger, TarvoFramework::SerialPortSettings(),
                  [line](const TarvoFramework::SerialPortSettings &, Logger &) { return line; });
  std::thread loop([&slave] { slave.Run(); });

  PayloadProtocol::_BWT_REQUEST_PIB_STATUS_ status;
  status.fix = PayloadProtocol::_BWT_REQUEST_PIB_STATUS_::validFix;
  const auto statusFrame = [&status](uint16_t transactionID) {
    return Frame(PayloadMessage(PayloadMessage::REQUEST_PIB_STATUS, 0x0300, 0x0100, transactionID,
                                Serialize(status)));
  };
  const unsigned badFrames = 40;
  ByteArray burst;
  for (unsigned i = 0; i < badFrames; ++i) {
    ByteArray bad = statusFrame(static_cast<uint16_t>(100 + i)); // each failure its own line
    bad.back() ^= 0x55;
    const ByteArray wire = Wire(bad);
    burst.insert(burst.end(), wire.begin(), wire.end());
  }
  const ByteArray request = Wire(statusFrame(7));
  burst.insert(burst.end(), request.begin(), request.end());
  line->Feed(burst);

  // Far less than a pause per bad frame, and far more than serving them takes.
  const auto bound = std::chrono::milliseconds(badFrames * PayloadPortSlave::FailurePauseMs / 4);
  const bool answered = Testing::WaitUntil([&] { return !AnswersOn(*line).empty(); }, bound);
  slave.Stop();
  loop.join();
  EXPECT_TRUE(answered);

  std::size_t refused = 0;
  for (const std::string &error : logger.Lines(Logger::LT_ERROR))
    refused += error.find("CRC mismatch") != std::string::npos &&
               error.find("while waiting for/receiving message") != std::string::npos;
  EXPECT_EQ(refused, badFrames);
  const std::vector<PayloadMessage> got = AnswersOn(*line);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].GetMessageType(), PayloadMessage::BWT_ACK);
  EXPECT_EQ(got[0].GetTransactionID(), 7);
  EXPECT_EQ(slave.statusCalls, 1);
}

// A board that pauses in the middle of each request for longer than the link's intercharacter
// time-out: every request is answered at its first try.
TEST(SlaveLoopPausingBoardTest, ARequestPausedInItsMiddleIsAnswered) {
  for (const unsigned pause : {150u, 400u}) {
    SCOPED_TRACE(pause);
    Testing::TempDir tmp;
    RecordingLogger logger;
    BoardSimulator::Settings settings;
    settings.pauseInFrameMs = pause;
    settings.retries = 0;
    BoardSimulator board(tmp.File("board-link"), logger, settings);
    TestSlave slave(logger, LinkSettings(board.LinkPath()));
    slave.identity = [](std::vector<PayloadProtocol::_BWT_ID_PACKET_> &packets) {
      packets.resize(1);
      packets[0].boardAddress = 0x0104;
    };
    std::thread loop([&slave] { slave.Run(); });
    if (Testing::WaitUntil([&slave] { return slave.portOpen.load(); })) {
      for (int request = 0; request < 3; ++request) {
        const auto identity = board.RequestID();
        EXPECT_TRUE(identity && identity->GetMessageType() == PayloadMessage::BWT_ACK) << request;
      }
      EXPECT_TRUE(board.RequestStatus());
    } else {
      ADD_FAILURE() << "the slave did not open its port";
    }
    slave.Stop();
    loop.join();
    EXPECT_EQ(board.Records(Record::Request).size(), 4u);
    EXPECT_FALSE(Contains(logger.Lines(Logger::LT_WARNING), "HDLC:Receive discarding"));
  }
}

} // namespace
} // namespace Brinewright::Hostlink
