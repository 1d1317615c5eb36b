/*
 * Runs a RelayServer and talks to it over real loopback connections, with the test playing the
 * vehicle. Packet builds what the vehicle sends, a relay status followed by board messages, each
 * in a relay message of its own. Exchange sends it and collects bytes until the server closes, so
 * the close is part of what is tested. Lines gathers what the server reports. The last test drives
 * one connection by hand, because it must hang up before the answer comes.
 */
#include "RelayServer.h"

#include "ShoreFrames.h"

#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace Brinewright::ShoreSim;
using Brinewright::TarvoFramework::ByteArray;

// Writes the highest byte first: 4000 in two bytes at 22 puts 0x0F at 22 and 0xA0 at 23. It
// overwrites in place, so the array must already be long enough.
void PutBE(ByteArray &bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i)
    bytes[at + i] = static_cast<unsigned char>(value >> (8 * (width - 1 - i)));
}

// A relay message as the vehicle writes it (vehicle 0x12345678, session 0x0131ABCD).
ByteArray VehicleMessage(const ByteArray &payload) {
  ByteArray message;
  message.resize(Relay::headerLength, 0);
  message[0] = 32;
  // The payload size appears twice, here with 48 added and plain at byte 35. A 20-byte status
  // gives 68 and 20. The reader takes a message whose two lengths disagree as invalid.
  PutBE(message, 1, static_cast<std::uint32_t>(payload.size() + 48), 2);
  message[6] = 'S', message[7] = 'R', message[8] = 'W', message[9] = 'F';
  PutBE(message, 10, 0x12345678, 4);
  PutBE(message, 18, 0x0131ABCD, 4);
  PutBE(message, 22, 4000, 2);
  PutBE(message, 30, 0x6955B900, 4);
  PutBE(message, 35, static_cast<std::uint32_t>(payload.size()), 2);
  message.insert(message.end(), payload.begin(), payload.end());
  return message;
}

// The last two bytes are the CRC of the 18 before them, low byte first. The tests below spell it
// out as 0x6F5A, so the two must change together.
const ByteArray status =
    Of({0x70, 0, 0, 0, 0, 11, 0, 0x01, 2, 0, 0, 23, 59, 59, 12, 31, 25, 255, 0x5A, 0x6F});

// The board's message: a level-2 message of type 19 holding the text.
ByteArray BoardMessage(const std::string &text) {
  // Only the low byte of the length is filled in, which limits the text to 255 characters.
  ByteArray level2 = Of({19, 1, 0, 0, 0, static_cast<unsigned char>(text.size()), 0});
  level2.insert(level2.end(), text.begin(), text.end());
  level2.push_back(0), level2.push_back(0); // the CRC, which the server does not read
  return level2;
}

ByteArray Packet(const std::vector<ByteArray> &boardMessages,
                 const ByteArray &relayStatus = status) {
  ByteArray packet = VehicleMessage(relayStatus);
  for (const ByteArray &level2 : boardMessages) {
    const ByteArray message = VehicleMessage(level2);
    packet.insert(packet.end(), message.begin(), message.end());
  }
  return packet;
}

// Connects, sends the packet in reads of the given size (0: whole) and returns everything
// the server sent until it closed the connection.
ByteArray Exchange(int port, const ByteArray &packet, std::size_t piece = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    close(fd);
    ADD_FAILURE() << "no connection to the relay server";
    return {};
  }
  const int noDelay = 1;
  // Without this, TCP may gather the small pieces into larger segments and the piece size would
  // test little.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  const std::size_t step = piece ? piece : packet.size();
  for (std::size_t at = 0; at < packet.size(); at += step)
    send(fd, packet.data() + at, std::min(step, packet.size() - at), MSG_NOSIGNAL);
  ByteArray answer;
  // One deadline covers the whole answer. Each poll gets only the time left, so a server that
  // trickles bytes cannot extend it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      ADD_FAILURE() << "the server did not close the connection";
      break;
    }
    unsigned char buffer[512];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // The server's close is the normal end of the exchange. Running out of time above is recorded
    // as a failure, but the bytes received so far are still returned.
    if (got <= 0)
      break;
    answer.insert(answer.end(), buffer, buffer + got);
  }
  close(fd);
  return answer;
}

struct Lines {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::function<void(const std::string &)> Sink() {
    return [this](const std::string &line) {
      // The server calls the sink while the test may be reading, so both sides take the lock.
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(line);
    };
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }
};

TEST(RelayServerTest, AnswersEachBoardMessageWhateverTheReadsAre) {
  struct Case {
    const char *name;
    std::size_t piece;
  };
  // The packet is two messages of 71 bytes, 142 in all. Seven does not divide 71, so one piece
  // holds the end of the first message and the start of the second.
  for (const Case &c : {Case{"Whole", 0}, Case{"OneBytePerRead", 1}, Case{"OddPieces", 7}}) {
    // A new server for each case, so that the answer's number is 1 again.
    RelayServer server;
    Lines report;
    server.AnswerBoardMessages(report.Sink());
    const ByteArray answer =
        Exchange(server.Port(), Packet({BoardMessage("HELLO RELAY")}), c.piece);

    // The 20 is the size of the relay status payload, not of the packet.
    ByteArray expected = Relay::ChannelStatus(20, 0x6F5A);
    const ByteArray unit = Relay::Unit(BoardAnswer("HELLO RELAY", 1));
    expected.insert(expected.end(), unit.begin(), unit.end());
    EXPECT_EQ(answer, expected) << c.name;
    EXPECT_EQ(report.Get(),
              std::vector<std::string>(
                  {"board message from the vehicle: \"HELLO RELAY\" (vehicle 0x12345678, session "
                   "0x0131ABCD)",
                   "answered with a command for the board: \"SHORE ANSWER: HELLO RELAY\""}))
        << c.name;
    // The status counts as a received message too. The assertion stops the test before the next
    // line could index an empty list.
    ASSERT_EQ(server.Received().size(), 2u) << c.name;
    EXPECT_EQ(server.Received()[0].payload, status) << c.name;
  }
}

TEST(RelayServerTest, AStatusAloneOrUnansweredGetsOnlyTheChannelStatus) {
  RelayServer server;
  EXPECT_EQ(Exchange(server.Port(), Packet({})), Relay::ChannelStatus(20, 0x6F5A));
  // AnswerBoardMessages was not called on this server, so the board message brings no unit after
  // the channel status.
  EXPECT_EQ(Exchange(server.Port(), Packet({BoardMessage("NOT ANSWERED")})),
            Relay::ChannelStatus(20, 0x6F5A));
  EXPECT_EQ(server.Connections(), 2u);
}

TEST(RelayServerTest, ABrokenStatusIsAnsweredWithWhatArrived) {
  // The vehicle compares the size and CRC with what it sent, and so finds the fault.
  ByteArray wrong = status;
  // Turns 0x5A into 0xA5, so the CRC that arrives is 0x6FA5 while the bytes it covers still give
  // 0x6F5A. The answer carries the computed value and the report names the one that arrived.
  wrong[18] ^= 0xFF;
  ByteArray packet = VehicleMessage(wrong);
  RelayServer server;
  Lines report;
  server.AnswerBoardMessages(report.Sink());
  EXPECT_EQ(Exchange(server.Port(), packet), Relay::ChannelStatus(20, 0x6F5A));
  EXPECT_EQ(report.Get(),
            std::vector<std::string>({"relay status CRC 0x6FA5 is not the CRC of its bytes"}));
}

TEST(RelayServerTest, WhatIsNoRelayMessageIsDroppedUnanswered) {
  ByteArray packet = Packet({BoardMessage("HELLO RELAY")});
  // The second message starts at 51 + 20 = 71, the position named in the report, and its tag
  // starts six bytes further on.
  packet[Relay::headerLength + 20 + 6] = 'X'; // the second message's tag
  RelayServer server;
  Lines report;
  server.AnswerBoardMessages(report.Sink());
  // The first message is sound, yet no channel status comes back and nothing is recorded: one bad
  // message drops the whole packet.
  EXPECT_EQ(Exchange(server.Port(), packet), ByteArray());
  EXPECT_EQ(report.Get(),
            std::vector<std::string>({"no relay message at byte 71 of the packet: dropped"}));
  EXPECT_TRUE(server.Received().empty());
}

// Told to answer late, the server answers a packet whose connection stays open that long in
// it; one whose connection the vehicle closed first, at the start of the next connection,
// which then carries that answer alone.
TEST(RelayServerTest, ALateAnswerComesInItsConnectionOrAtTheStartOfTheNext) {
  RelayServer server;
  server.AnswerAfter(std::chrono::milliseconds(300));
  EXPECT_EQ(Exchange(server.Port(), Packet({})), Relay::ChannelStatus(20, 0x6F5A));

  // The vehicle gives up before the answer is due.
  ByteArray second = status;
  // Byte 17 is the last one the CRC covers, so this status has a CRC other than 0x6F5A. That
  // difference shows below which packet an answer belongs to.
  second[17] = 7;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(server.Port()));
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  const ByteArray packet = Packet({}, second);
  send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
  // Waits until the server holds the second packet. Closing sooner could end the connection before
  // the packet was read, and no answer would then be owed.
  ASSERT_TRUE(Brinewright::Testing::WaitUntil([&] { return server.Received().size() == 2; },
                                              std::chrono::seconds(30)));
  close(fd);

  // This connection sends the ordinary status but gets the answer owed to the second packet,
  // recognisable by its CRC.
  EXPECT_EQ(Exchange(server.Port(), Packet({})),
            Relay::ChannelStatus(20, Relay::Crc16(second, 0, 18)));
  // The third packet's answer waited for the fourth connection.
  EXPECT_EQ(Exchange(server.Port(), Packet({}, second)), Relay::ChannelStatus(20, 0x6F5A));
  // The connection that was given up counts as well.
  EXPECT_EQ(server.Connections(), 4u);
}

} // namespace
