// The scripted pseudo-terminal of the test harness, seen from a serial port the
// way a driver sees it.
#include "TarvoFramework/serial/SerialPort.h"

#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <future>

using namespace Brinewright::TarvoFramework;
using boost::posix_time::millisec;
using Brinewright::Testing::PtyInstrument;
using Brinewright::Testing::WaitUntil;
using namespace std::chrono_literals;

namespace {

// Gives each test a fresh instrument and a port already open on its device path.
class PtyInstrumentTest : public ::testing::Test {
protected:
  PtyInstrumentTest() : port(instrument.DevicePath()) {
    port.Open(ISerialPort::BR_9600, ISerialPort::CS_8, ISerialPort::PAR_NONE, ISerialPort::SB_1,
              ISerialPort::FC_NONE);
  }

  // One reply, read up to and including the CR.
  std::string ReadReply() {
    const unsigned char cr = '\r';
    std::string reply;
    ByteArray data;
    // A read may end before the whole reply is there, so pieces are joined until the last byte is
    // CR.
    while (reply.empty() || reply.back() != '\r') {
      // On a time-out the marker makes the caller's comparison fail and show what had arrived,
      // instead of waiting on.
      if (!port.ReadWithTimeout(data, 100, boost::posix_time::seconds(5), &cr, false))
        return reply + "(timed out)";
      reply.append(data.begin(), data.end());
    }
    return reply;
  }

  // Must stay declared before port: the constructor takes the device path from it, and the port is
  // destroyed first.
  PtyInstrument instrument;
  SerialPort port;
};

} // namespace

TEST_F(PtyInstrumentTest, AnswersScriptedRequests) {
  instrument.Answer("PING\r", "PONG\r");
  instrument.Answer("SPLIT\r", {"PART", "IAL\r"}, 20ms);
  instrument.Ignore("QUIET\r");

  port.Write(std::string("PING\r"));
  EXPECT_EQ(ReadReply(), "PONG\r");
  port.Write(std::string("SPLIT\r"));
  EXPECT_EQ(ReadReply(), "PARTIAL\r");
  port.Write(std::string("QUIET\rPING\r")); // the first stays unanswered
  EXPECT_EQ(ReadReply(), "PONG\r");
  // PING, SPLIT and the second PING count; the ignored QUIET does not.
  EXPECT_EQ(instrument.AnswerCount(), 3u);

  instrument.SetSilent(true);
  port.Write(std::string("PING\r"));
  // Answered requests stay in the received text, so one "PING\r" would match an old request. Two
  // in a row exist only once the silent one has arrived.
  ASSERT_TRUE(instrument.Expect("PING\rPING\r"));
  ByteArray data;
  EXPECT_FALSE(port.ReadWithTimeout(data, 10, millisec(100), nullptr, false));
  EXPECT_EQ(instrument.AnswerCount(), 3u);
}

TEST_F(PtyInstrumentTest, RequestsSplitAcrossWritesAreStillRecognised) {
  instrument.Answer("STATUS?", "OK\r");
  port.Write(std::string("STA"));
  // Waiting for "STA" keeps the two writes from arriving as one piece, which would not test the
  // joining.
  ASSERT_TRUE(instrument.WaitForReceived(3));
  port.Write(std::string("TUS?"));
  EXPECT_EQ(ReadReply(), "OK\r");
}

TEST_F(PtyInstrumentTest, ExpectConsumesUpToTheMatch) {
  port.Write(std::string("one,two,three"));
  EXPECT_TRUE(instrument.Expect("two"));
  EXPECT_EQ(instrument.Received(), ",three");
  // A failed Expect consumes nothing, as the Take after it shows.
  EXPECT_FALSE(instrument.Expect("four", 50ms));
  EXPECT_EQ(instrument.Take(), ",three");
  EXPECT_EQ(instrument.Received(), "");
  // The transcript keeps what Expect and Take have removed.
  EXPECT_EQ(instrument.Transcript(), "one,two,three");
}

TEST_F(PtyInstrumentTest, SendsWholeJoinedAndSplit) {
  instrument.SendJoined({"$A*", "$B*"});
  ByteArray data;
  EXPECT_TRUE(port.ReadFixedCount(data, 6, 6, nullptr));
  EXPECT_EQ(std::string(data.begin(), data.end()), "$A*$B*");

  // Split with a gap longer than the read's interval: the read ends after the first piece.
  auto sender = std::async(std::launch::async, [&] { instrument.SendSplit("abcdef", 3, 300ms); });
  // Three of six bytes come, then the 300 ms gap outlasts the 100 ms interval.
  EXPECT_FALSE(port.ReadWithIntervalTimer(data, 6, millisec(100), nullptr, false));
  EXPECT_EQ(std::string(data.begin(), data.end()), "abc");
  // Waits until the second piece is sent, and rethrows a failure of the sending thread.
  sender.get();
  EXPECT_TRUE(port.ReadFixedCount(data, 3, 3, nullptr));
  EXPECT_EQ(std::string(data.begin(), data.end()), "def");
}

TEST(PtyInstrumentPairTest, PlaysTheFarEndOfAnExistingTerminal) {
  PtyInstrument device;
  // Given a path, the instrument opens that terminal instead of making a pair of its own.
  PtyInstrument peer(device.DevicePath());
  peer.Send("hello");
  EXPECT_TRUE(device.Expect("hello"));
  device.Send("back");
  EXPECT_TRUE(peer.Expect("back"));
  device.HangUp();
  // The peer may notice the hang-up a little later, so the test polls for it.
  EXPECT_TRUE(WaitUntil([&] { return peer.LineGone(); }));
  EXPECT_THROW(device.Send("x"), std::runtime_error);
}
