/*
 * Checks the relay framing functions against bytes spelled out by hand, so that a mistake made
 * alike in reading and writing cannot hide. Two samples serve the reading tests, a 54-byte relay
 * message and a 20-byte relay status. The failure cases change or shorten a fresh copy of one of
 * them. The last test covers the opposite direction, the bytes written for the vehicle.
 */
#include "RelayFrames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Brinewright::ShoreSim;
using Brinewright::TarvoFramework::ByteArray;

ByteArray Of(std::vector<unsigned char> bytes) {
  return ByteArray(bytes.begin(), bytes.end());
}

ByteArray Joined(std::vector<ByteArray> parts) {
  ByteArray whole;
  for (const ByteArray &part : parts)
    whole.insert(whole.end(), part.begin(), part.end());
  return whole;
}

// A relay message as the relay program writes it, field by field of its header:
// revision 32, vehicle 0x12345678, session 0x0131ABCD, budget 4000, composed at
// 2026-01-01 00:00:00 UTC (0x6955B900), with a payload of three bytes.
ByteArray WrittenRelayMessage() {
  auto zeros = [](std::size_t count) {
    ByteArray bytes;
    bytes.resize(count, 0);
    return bytes;
  };
  // The header parts add up to 51 bytes and the payload makes 54. The first length is 0x33 = 51,
  // which is 3 + 48 and also the total less its first three bytes. Both length fields must follow
  // if the payload changes size.
  return Joined({
      Of({32}),                     // 0: protocol revision
      Of({0x00, 0x33}),             // 1-2: payload length + 48
      zeros(3),                     // 3-5
      Of({'S', 'R', 'W', 'F'}),     // 6-9: tag
      Of({0x12, 0x34, 0x56, 0x78}), // 10-13: vehicle unique ID
      zeros(4),                     // 14-17
      Of({0x01, 0x31, 0xAB, 0xCD}), // 18-21: session ID
      Of({0x0F, 0xA0}),             // 22-23: packet budget
      zeros(6),                     // 24-29
      Of({0x69, 0x55, 0xB9, 0x00}), // 30-33: time of composition
      zeros(1),                     // 34
      Of({0x00, 0x03}),             // 35-36: payload length
      zeros(14),                    // 37-50
      Of({0xC1, 0xC2, 0xC3}),       // payload
  });
}

TEST(RelayFramesTest, ReadsEveryFieldOfTheHeader) {
  Relay::Message message;
  std::size_t used = 0;
  ASSERT_EQ(Relay::ReadMessage(WrittenRelayMessage(), 0, message, used), Relay::Parse::Complete);
  // Header and payload together: 51 + 3.
  EXPECT_EQ(used, 54u);
  EXPECT_EQ(message.revision, 32);
  EXPECT_EQ(message.vehicleID, 0x12345678u);
  EXPECT_EQ(message.sessionID, 0x0131ABCDu);
  EXPECT_EQ(message.budget, 4000);
  EXPECT_EQ(message.time, 0x6955B900u);
  EXPECT_EQ(message.payload, Of({0xC1, 0xC2, 0xC3}));
}

TEST(RelayFramesTest, ASecondMessageIsReadFromWhereTheFirstEnds) {
  const ByteArray two = Joined({WrittenRelayMessage(), WrittenRelayMessage()});
  Relay::Message message;
  std::size_t used = 0;
  ASSERT_EQ(Relay::ReadMessage(two, 54, message, used), Relay::Parse::Complete);
  // The count is the length of this message, not the position where it ends, which would be 108.
  EXPECT_EQ(used, 54u);
}

TEST(RelayFramesTest, TellsAnIncompleteFromABrokenMessage) {
  struct Case {
    const char *name;
    std::size_t at;      // byte changed
    unsigned char value; // its new value
    std::size_t keep;    // bytes kept, from the start
    Relay::Parse expected;
  };
  // The first three cases write back the 32 that byte 0 already holds, so only the cut matters: 50
  // is one byte short of the header, 53 one short of the message. In the last two, one length
  // field speaks of four payload bytes (0x34 - 48, or 0x04) and the other still of three.
  const std::vector<Case> cases = {
      {"NoBytes", 0, 32, 0, Relay::Parse::NeedMore},
      {"HeaderCut", 0, 32, 50, Relay::Parse::NeedMore},
      {"PayloadCut", 0, 32, 53, Relay::Parse::NeedMore},
      {"WrongTag", 9, 'X', 54, Relay::Parse::Invalid},
      {"LengthsDisagree", 2, 0x34, 54, Relay::Parse::Invalid},
      {"PayloadLengthDisagrees", 36, 0x04, 54, Relay::Parse::Invalid},
  };
  for (const Case &c : cases) {
    ByteArray bytes = WrittenRelayMessage();
    // Changed before the cut, because after it the byte may no longer exist, as in NoBytes.
    bytes[c.at] = c.value;
    bytes.resize(c.keep);
    Relay::Message message;
    std::size_t used = 0;
    EXPECT_EQ(Relay::ReadMessage(bytes, 0, message, used), c.expected) << c.name;
  }
}

// The relay status made at 23:59:59 UTC on 31 December 2025 with the first flag set and no
// known signal strength, its CRC-16/ARC 0x6F5A low byte first.
ByteArray WrittenStatus() {
  // Byte 5 gives the length of the body, the 11 bytes from 7 to 17. The CRC covers bytes 0 to 17,
  // so changing one of them calls for a new CRC.
  return Of({0x70, 0, 0, 0, 0, 11, 0, 0x01, 2, 0, 0, 23, 59, 59, 12, 31, 25, 255, 0x5A, 0x6F});
}

TEST(RelayFramesTest, ReadsARelayStatus) {
  Relay::Status status;
  ASSERT_TRUE(Relay::ReadStatus(WrittenStatus(), status));
  EXPECT_EQ(status.flags, 0x01);
  EXPECT_EQ(std::vector<int>({status.hour, status.minute, status.second, status.month, status.day,
                              status.year, status.signalStrength}),
            std::vector<int>({23, 59, 59, 12, 31, 25, 255}));
  EXPECT_EQ(status.crc, 0x6F5A);
  EXPECT_TRUE(status.crcMatches);
}

TEST(RelayFramesTest, AStatusWithAWrongCRCOrFormIsNoticed) {
  ByteArray wrongCRC = WrittenStatus();
  wrongCRC[18] ^= 0xFF;
  Relay::Status status;
  // A wrong CRC does not make the read fail: the status is still filled in and crcMatches carries
  // the verdict. A wrong type or a missing byte does fail it.
  ASSERT_TRUE(Relay::ReadStatus(wrongCRC, status));
  EXPECT_FALSE(status.crcMatches);

  ByteArray wrongType = WrittenStatus();
  wrongType[0] = 0x71;
  ByteArray cut = WrittenStatus();
  cut.resize(19);
  EXPECT_FALSE(Relay::ReadStatus(wrongType, status));
  EXPECT_FALSE(Relay::ReadStatus(cut, status));
}

TEST(RelayFramesTest, CRCIsCRC16ARC) {
  const std::string check = "123456789";
  // 0xBB3D is the published check value of CRC-16/ARC for these nine digits. An empty range yields
  // the starting value, 0.
  EXPECT_EQ(Relay::Crc16(ByteArray(check.data(), check.size()), 0, check.size()), 0xBB3D);
  EXPECT_EQ(Relay::Crc16(ByteArray(), 0, 0), 0);
  EXPECT_EQ(Relay::Crc16(WrittenStatus(), 0, 18), 0x6F5A);
}

TEST(RelayFramesTest, WritesTheChannelStatusAndUnitsForTheVehicle) {
  EXPECT_EQ(Relay::ChannelStatus(20, 0x6F5A), Of({20, 0, 0x5A, 0x6F, 0}));
  // Size and CRC go low byte first: 300 is 0x012C, written 2C 01. The last byte is 0 unless given.
  EXPECT_EQ(Relay::ChannelStatus(300, 0x1234, 1), Of({0x2C, 0x01, 0x34, 0x12, 1}));

  const ByteArray level2 = Of({10, 1, 2, 3, 4, 5, 0, 0x10, 0x01, 0x30, 0xAA, 0xBB});
  // The unit is 30 header bytes and the 12 of the message, 42 in all. Its length field leaves out
  // the first three: 39 = 0x27.
  ByteArray expected = Of({32, 0x00, 0x27});
  expected.resize(30, 0);
  expected.insert(expected.end(), level2.begin(), level2.end());
  EXPECT_EQ(Relay::Unit(level2), expected);
}

} // namespace
