#include "HostlinkLib/slave/HDLCPort.h"
#include "HostlinkLib/codec/HDLCParser.h"

#include "ByteTestSupport.h"
#include "RecordingLogger.h"
#include "TarvoFramework/serial/SerialPortSettings.h"
#include "TarvoTesting/FramerFeeds.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace Brinewright::Hostlink {
namespace {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using TestSupport::Array;
using TestSupport::Bytes;
using TestSupport::Vector;

std::string Text(const ByteArray &bytes) {
  return std::string(bytes.begin(), bytes.end());
}

ByteArray Encode(const Bytes &frame) {
  ByteArray wire;
  StuffHDLCFrame(Array(frame), wire);
  return wire;
}

TEST(HostlinkHDLCPort, MaximumLengthRange) {
  TestSupport::RecordingLogger logger;
  for (uint32_t refused : {0u, 1u, 0x8000u}) {
    try {
      HDLCPort port(refused, logger);
      ADD_FAILURE() << refused << " accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_THAT(e.what(), HasSubstr(") maxLength range is 2..0x7FFF"));
    }
  }
  EXPECT_EQ(HDLCPort(2, logger).GetMaxLength(), 2u);
  EXPECT_EQ(HDLCPort(0x7FFF, logger).GetMaxLength(), 0x7FFFu);
}

TEST(HostlinkHDLCPort, WithoutSerialPort) {
  TestSupport::RecordingLogger logger;
  HDLCPort port(560, logger);
  EXPECT_FALSE(port.HaveSerialPort());
  EXPECT_EQ(port.ToString(),
            "pSerialPort=null intercharacterTimeout=1000 receiveTimeout=0 maxLength=560");
  ByteArray frame = Array({1, 2});
  try {
    port.Receive(frame);
    FAIL() << "no exception";
  } catch (const IHDLCPort::NoPortConfigured &e) {
    EXPECT_STREQ(e.what(), "No port has been configured");
  }
  EXPECT_TRUE(frame.empty());
  for (auto call : std::vector<std::function<void()>>{[&] { port.FlushInput(); },
                                                      [&] {
                                                        port.Send(Array({2, 0}));
                                                      },
                                                      [&] { port.SendRawBytes(Array({1})); },
                                                      [&] { port.GetSerialPort(); }}) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const IHDLCPort::NoPortConfigured &e) {
      EXPECT_THAT(e.what(), HasSubstr(") No port has been configured"));
    }
  }
}

TEST(HostlinkHDLCPort, EncodeEscapesFlagAndEscape) {
  const Bytes frame = {0x06, 0x00, 0x7E, 0x01, 0x7D, 0x5E};
  EXPECT_EQ(Vector(Encode(frame)), (Bytes{0x7E, 0x06, 0x00, 0x7D, 0x5E, 0x01, 0x7D, 0x5D, 0x5E}));

  // The output is appended to, not replaced; the port's own name gives the same bytes.
  ByteArray out = Array({0xAA});
  StuffHDLCFrame(Array({0x02, 0x00}), out);
  EXPECT_EQ(Vector(out), (Bytes{0xAA, 0x7E, 0x02, 0x00}));
  ByteArray portOut = Array({0xAA});
  HDLCPort::GetRawTransmitBytes(Array({0x02, 0x00}), portOut);
  EXPECT_EQ(Vector(portOut), Vector(out));

  try {
    Encode({0x05, 0x00, 0x01});
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_THAT(e.what(), HasSubstr(") data size does not match embedded block length"));
  }
}

TEST(HostlinkHDLCPort, EncodeDecodeRoundTrip) {
  // Every byte value, and a frame of the link's maximum size.
  for (std::size_t size : {2u, 258u, 560u}) {
    Bytes frame(size);
    for (std::size_t i = 2; i < size; ++i)
      frame[i] = static_cast<uint8_t>(i);
    frame[0] = static_cast<uint8_t>(size & 0xFF);
    frame[1] = static_cast<uint8_t>(size >> 8);
    const ByteArray wire = Encode(frame);
    EXPECT_EQ(wire[0], HDLCParser::SOF);
    EXPECT_EQ(std::count(wire.begin(), wire.end(), HDLCParser::SOF), 1);
    ByteArray decoded;
    HDLCParser parser(decoded, 560);
    ASSERT_TRUE(parser.Feed(wire).complete) << size;
    EXPECT_EQ(parser.HeldBytes(), 0u);
    EXPECT_EQ(Vector(decoded), frame);
  }
}

// The frame port on one end of a pseudo-terminal, the test playing the board on the other.
class HostlinkHDLCPortOverPty : public ::testing::Test {
protected:
  void SetUp() override {
    TarvoFramework::SerialPortSettings settings;
    settings.SetPortName(board.DevicePath().c_str());
    serial = settings.CreatePort(logger);
    port = std::make_unique<HDLCPort>(serial, 560, logger);
    port->SetIntercharacterTimeout(100);
    port->SetReceiveTimeout(5000);
  }

  Testing::PtyInstrument board;
  TestSupport::RecordingLogger logger;
  boost::shared_ptr<TarvoFramework::ISerialPort> serial;
  std::unique_ptr<HDLCPort> port;
};

TEST_F(HostlinkHDLCPortOverPty, TwoFramesInOneWriteComeOutOfTwoReceives) {
  const Bytes first = {0x05, 0x00, 0x7E, 0x7D, 0x01};
  const Bytes second = {0x03, 0x00, 0x42};
  board.SendJoined({Text(Encode(first)), Text(Encode(second))});
  ByteArray frame;
  port->Receive(frame);
  EXPECT_EQ(Vector(frame), first);
  // The second frame was pushed back and needs no new input.
  port->SetReceiveTimeout(1);
  port->Receive(frame);
  EXPECT_EQ(Vector(frame), second);
  EXPECT_TRUE(logger.Lines(Logger::LT_WARNING).empty());
}

TEST_F(HostlinkHDLCPortOverPty, TheBytesHeldAfterAFrameAreCountedInTheLog) {
  const Bytes first = {0x03, 0x00, 0x7E};
  const Bytes second = {0x04, 0x00, 0x01, 0x02};
  const Bytes third = {0x02, 0x00};
  const std::string wire2 = Text(Encode(second)), wire3 = Text(Encode(third));
  board.SendJoined({Text(Encode(first)), wire2, wire3});
  const auto unreading = [&] {
    std::vector<std::string> lines;
    for (const std::string &line : logger.Lines(Logger::LT_DEBUG))
      if (line.rfind("HDLC unreading ", 0) == 0)
        lines.push_back(line);
    return lines;
  };
  ByteArray frame;
  port->Receive(frame);
  ASSERT_EQ(Vector(frame), first);
  EXPECT_THAT(unreading(), ElementsAre("HDLC unreading " +
                                       std::to_string(wire2.size() + wire3.size()) + " bytes"));
  port->SetReceiveTimeout(1);
  port->Receive(frame);
  EXPECT_EQ(Vector(frame), second);
  port->Receive(frame);
  EXPECT_EQ(Vector(frame), third);
  // The last frame leaves nothing held, so no line for it.
  EXPECT_THAT(
      unreading(),
      ElementsAre("HDLC unreading " + std::to_string(wire2.size() + wire3.size()) + " bytes",
                  "HDLC unreading " + std::to_string(wire3.size()) + " bytes"));
}

TEST_F(HostlinkHDLCPortOverPty, FrameArrivingInPieces) {
  const Bytes frame = {0x08, 0x00, 1, 2, 3, 4, 5, 6};
  board.SendSplit(Text(Encode(frame)), 3, std::chrono::milliseconds(20));
  ByteArray received;
  port->Receive(received);
  EXPECT_EQ(Vector(received), frame);
}

// A frame that stops: the quiet keeps it, for its rest may come; the flag of the next frame
// shows it will not, and that frame comes out whole.
TEST_F(HostlinkHDLCPortOverPty, APartialFrameThenSilenceGivesWayToTheNextFrame) {
  port->SetReceiveTimeout(200);
  board.Send(Text(Encode({0x08, 0x00, 1, 2, 3, 4, 5, 6})).substr(0, 4));
  ByteArray frame = Array({9});
  port->Receive(frame);
  EXPECT_TRUE(frame.empty());
  EXPECT_TRUE(logger.Lines(Logger::LT_WARNING).empty());
  const Bytes next = {0x05, 0x00, 0x7E, 0x7D, 0x01};
  board.Send(Text(Encode(next)));
  port->SetReceiveTimeout(5000);
  port->Receive(frame);
  EXPECT_EQ(Vector(frame), next);
  EXPECT_THAT(logger.Lines(Logger::LT_WARNING),
              ElementsAre("HDLC:Receive discarding 3 bytes because block receive was incomplete"));
}

// The board pausing in the middle of a frame, the port timed as the slave loop times it: the
// frame comes out whole, within the call or, when the pause outlasts the receive time-out, in
// the next one.
TEST_F(HostlinkHDLCPortOverPty, AFramePausedInItsMiddleIsOneFrame) {
  port->SetIntercharacterTimeout(20);
  port->SetReceiveTimeout(500);
  const Bytes request = {0x0C, 0x00, 0x00, 0x01, 0x00, 0x03, 0x07, 0x00, 0x10, 0x00, 0x4A, 0x7E};
  const std::string wire = Text(Encode(request));
  for (const int pause : {150, 400, 700}) {
    SCOPED_TRACE(pause);
    std::atomic<bool> receiving{true};
    auto received = std::async(std::launch::async, [&] {
      ByteArray frame;
      std::size_t calls = 0;
      while (frame.empty() && receiving) {
        port->Receive(frame);
        ++calls;
      }
      return std::make_pair(Vector(frame), calls);
    });
    board.SendPieces({wire.substr(0, 7), wire.substr(7)}, std::chrono::milliseconds(pause));
    const bool done = received.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    receiving = false;
    ASSERT_TRUE(done);
    const auto [frame, calls] = received.get();
    EXPECT_EQ(frame, request);
    EXPECT_LE(calls, 8u) << "the quiet inside the frame is waited out, not polled";
  }
  EXPECT_TRUE(logger.Lines(Logger::LT_WARNING).empty());
}

// A board behind a USB adapter, the port timed as the slave loop times it: frames each in a
// transfer of its own with the line quiet after it, or in transfers of 15 bytes with the line
// quiet between them for longer than the intercharacter time-out. Every frame comes out whole.
TEST_F(HostlinkHDLCPortOverPty, FramesInAnAdaptersTransfersComeOutWhole) {
  port->SetIntercharacterTimeout(20);
  port->SetReceiveTimeout(500);
  Bytes request = {0x2A, 0x00, 0x7E, 0x7D};
  for (uint8_t i = 0; request.size() < 0x2A; ++i)
    request.push_back(static_cast<uint8_t>(i * 9));
  const std::vector<Bytes> frames = {request, {0x04, 0x00, 0xAA, 0xBB}, {0x03, 0x00, 0x7D}};
  std::vector<std::string> messages;
  for (const Bytes &frame : frames)
    messages.push_back(Text(Encode(frame)));
  // A frame has no end mark: each is a transfer of its own.
  for (const Testing::FramerFeed &feed : {Testing::RecordPerTransferFeed(messages, "no end mark"),
                                          Testing::AdapterTransferFeed(messages)}) {
    SCOPED_TRACE(feed.name);
    std::atomic<bool> receiving{true};
    auto received = std::async(std::launch::async, [&] {
      std::vector<Bytes> got;
      while (got.size() < frames.size() && receiving) {
        ByteArray frame;
        port->Receive(frame);
        if (!frame.empty())
          got.push_back(Vector(frame));
      }
      return got;
    });
    for (const std::string &read : feed.reads)
      if (read.empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(60)); // the quiet after a transfer
      else
        board.Send(read);
    const bool done = received.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    receiving = false;
    ASSERT_TRUE(done);
    EXPECT_EQ(received.get(), frames);
  }
  EXPECT_TRUE(logger.Lines(Logger::LT_WARNING).empty());
}

TEST_F(HostlinkHDLCPortOverPty, NothingWithinTheReceiveTimeout) {
  port->SetReceiveTimeout(50);
  ByteArray frame;
  port->Receive(frame);
  EXPECT_TRUE(frame.empty());
  EXPECT_TRUE(logger.Lines(Logger::LT_WARNING).empty());
}

TEST_F(HostlinkHDLCPortOverPty, SendWritesTheWireForm) {
  const Bytes frame = {0x04, 0x00, 0x7E, 0x11};
  port->Send(Array(frame));
  EXPECT_TRUE(board.Expect(Text(Encode(frame))));
  EXPECT_THAT(port->ToString(), HasSubstr("pSerialPort=PortName=? BaudRate=9600"));
  EXPECT_THAT(port->ToString(),
              HasSubstr(" intercharacterTimeout=100 receiveTimeout=5000 maxLength=560"));
}

} // namespace
} // namespace Brinewright::Hostlink

namespace Brinewright::Hostlink {
namespace {

// Receive in the background, as the link loop calls it, while the board end misbehaves.
class BackgroundReceive {
public:
  explicit BackgroundReceive(HDLCPort &port)
      : done(std::async(std::launch::async, [&port] {
          ByteArray frame;
          port.Receive(frame);
          return frame;
        })) {}
  bool Finished(std::chrono::seconds deadline) {
    return done.wait_for(deadline) == std::future_status::ready;
  }
  ByteArray Frame() { return done.get(); }

private:
  std::future<ByteArray> done;
};

// Bytes that never make a frame: the call still ends, so the loop sees its stop flag.
TEST_F(HostlinkHDLCPortOverPty, AStreamWithoutFramesEndsTheReceive) {
  struct Case {
    const char *name;
    std::string pattern;
  };
  const std::vector<Case> cases = {
      {"NUL bytes", std::string(64, '\0')},
      {"flags only", std::string(64, '\x7E')},
      {"noise", "abcdefgh\x7D\x01"},
  };
  port->SetReceiveTimeout(200);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> streaming{true};
    auto stream = std::async(std::launch::async, [&] {
      while (streaming)
        board.SendSplit(c.pattern, 16, std::chrono::milliseconds(2));
    });
    BackgroundReceive receive(*port);
    const bool finished = receive.Finished(std::chrono::seconds(30));
    streaming = false;
    // The sender may be blocked on a full line that nobody reads any more.
    while (stream.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
      port->FlushInput();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(receive.Frame().empty());
    port->FlushInput();
  }
}

TEST(HostlinkHDLCPortLine, ABoardThatGoesAwayAndComesBackAtThePathIsServedAgain) {
  Testing::TempDir tmp;
  Testing::PtyInstrument board{Testing::PtyInstrument::AtLink{tmp.File("board")}};
  TestSupport::RecordingLogger logger;
  TarvoFramework::SerialPortSettings settings;
  settings.SetPortName(board.DevicePath().c_str());
  HDLCPort port(settings.CreatePort(logger), 560, logger);
  port.SetIntercharacterTimeout(100);
  port.SetReceiveTimeout(200);

  board.HangUp();
  // While the board is away every call returns empty within about one receive time-out.
  const auto start = std::chrono::steady_clock::now();
  unsigned calls = 0;
  ByteArray frame;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
    port.Receive(frame);
    EXPECT_TRUE(frame.empty());
    ++calls;
  }
  EXPECT_LE(calls, 10u) << "the receive does not pause on a hung-up line";
  EXPECT_NE(port.LineFault().find(board.DevicePath()), std::string::npos);

  board.ComeBack();
  const Bytes sent = {0x04, 0x00, 0x01, 0x02};
  bool served = false;
  ASSERT_TRUE(Testing::WaitUntil(
      [&] {
        if (port.LineFault().empty() && !served) {
          board.Send(Text(Encode(sent)));
          served = true;
        }
        port.Receive(frame);
        return !frame.empty();
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(Vector(frame), sent);
  EXPECT_EQ(logger.Count("has hung up"), 1u);
  EXPECT_EQ(logger.Count("is back after"), 1u) << logger.Dump();
}

} // namespace
} // namespace Brinewright::Hostlink
