// The relay program's byte formats: relay header, relay status, CRC, priority and the
// reading of the server's packets.
#include "SoftrelayMessage.h"

#include "ShoreFrames.h"

#include <gtest/gtest.h>

using namespace Brinewright::Softrelay;
using Brinewright::ShoreSim::Of;
using Brinewright::TarvoFramework::ByteArray;

namespace {

ByteArray Filled(std::size_t count, unsigned char value) {
  ByteArray bytes;
  bytes.resize(count, value);
  return bytes;
}

// A unit as the server writes it: 30-byte header (bytes 1-2 the length less 3), then the
// level-2 bytes.
ByteArray Unit(const ByteArray &level2) {
  // The two length bytes go high byte first and leave out bytes 0 to 2. For 12 level-2 bytes the
  // unit is 42 bytes long, so they hold 39: 0x00, 0x27.
  ByteArray unit = Filled(SoftrelayMessage::incomingHeaderLength, 0);
  const std::size_t length = unit.size() + level2.size() - 3;
  unit[1] = static_cast<unsigned char>(length >> 8);
  unit[2] = static_cast<unsigned char>(length);
  unit.insert(unit.end(), level2.begin(), level2.end());
  return unit;
}

TEST(SoftrelayMessageTest, RelayHeadersOfAnEmptyAndALongPayload) {
  const std::time_t when = 0x5F5E1000;
  const ByteArray empty = SoftrelayMessage::GetOutgoingRelayMessage(ByteArray(), 32, 0x01020304,
                                                                    0x00070A0B, 4000, when);
  // With no payload the message is the 51-byte header alone, and byte 2 holds 51 - 3 = 48 = 0x30.
  // Bytes not set below must be zero.
  ByteArray expected = Filled(51, 0);
  expected[0] = 32;
  expected[2] = 0x30;
  for (std::size_t i = 0; i < 4; ++i)
    expected[6 + i] = static_cast<unsigned char>("SRWF"[i]);
  // Both numbers go out high byte first. The shifts run 24, 16, 8, 0, and the cast keeps the low
  // byte of each result.
  for (std::size_t i = 0; i < 4; ++i) {
    expected[10 + i] = static_cast<unsigned char>(i + 1);
    expected[30 + i] = static_cast<unsigned char>(when >> (24 - 8 * i));
  }
  // Bytes 19 to 21 carry only the low three bytes of 0x00070A0B; bytes 22 and 23 carry 4000 as
  // 0x0FA0.
  expected[19] = 0x07;
  expected[20] = 0x0A;
  expected[21] = 0x0B;
  expected[22] = 0x0F;
  expected[23] = 0xA0;
  EXPECT_EQ(empty, expected);

  const ByteArray payload = Filled(1000, 0x5A);
  const ByteArray full = SoftrelayMessage::GetOutgoingRelayMessage(payload, 32, -1, 0, 4000, when);
  // 51 header bytes and 1000 of payload. Bytes 1 and 2 hold 1051 - 3 = 1048 = 0x0418, bytes 35 and
  // 36 the payload's own length, 1000 = 0x03E8.
  ASSERT_EQ(full.size(), 1051u);
  EXPECT_EQ(full[1], 0x04);
  EXPECT_EQ(full[2], 0x18);
  EXPECT_EQ(full[35], 0x03);
  EXPECT_EQ(full[36], 0xE8);
  EXPECT_EQ(ByteArray(full.begin() + 10, full.begin() + 14), Filled(4, 0xFF));
  EXPECT_EQ(ByteArray(full.begin() + 51, full.end()), payload);
  // The array has four bytes with its terminator, but the length passed is 3, so the result is 51
  // + 3 = 54.
  const char text[] = "abc";
  EXPECT_EQ(SoftrelayMessage::GetOutgoingRelayMessage(text, 3, 32, 0, 0, 0).size(), 54u);
}

TEST(SoftrelayMessageTest, RelayStatusAtAFixedTime) {
  const std::time_t lastSecondOf2025 = 1767225599; // 2025-12-31 23:59:59 UTC
  SoftrelayMessage::_SR_RELAYSTATUS_ status;
  SoftrelayMessage::GetRelayStatusMessage(status, true, false, false, false, true, 255,
                                          lastSecondOf2025);
  const ByteArray bytes(status.bytes, status.bytes + 20);
  // The last two of the 20 bytes are the CRC over these 18. Appending it to the copy must
  // therefore rebuild the whole status.
  ByteArray head(bytes.begin(), bytes.begin() + 18);
  const ByteArray expected =
      Of({0x70, 0, 0, 0, 0, 11, 0, 0x81, 2, 0, 0, 23, 59, 59, 12, 31, 25, 255});
  EXPECT_EQ(head, expected);
  SoftrelayMessage::AppendCRC(head);
  EXPECT_EQ(head, bytes);
  // A second status from the same arguments must match byte for byte, so nothing may carry over
  // from one call to the next.
  SoftrelayMessage::_SR_RELAYSTATUS_ again;
  SoftrelayMessage::GetRelayStatusMessage(again, true, false, false, false, true, 255,
                                          lastSecondOf2025);
  EXPECT_EQ(ByteArray(again.bytes, again.bytes + 20), bytes);
}

TEST(SoftrelayMessageTest, CRCsOfKnownMessages) {
  ByteArray none;
  SoftrelayMessage::AppendCRC(none);
  EXPECT_EQ(none, (Of({0, 0})));
  // CRC-16/ARC of "123456789" is 0xBB3D.
  const std::string check = "123456789";
  ByteArray digits(check.begin(), check.end());
  EXPECT_EQ(SoftrelayMessage::GetCRC(digits), 0xBB3D);
  // The CRC is appended low byte first: 0xBB3D becomes 0x3D, then 0xBB.
  SoftrelayMessage::AppendCRC(digits);
  EXPECT_EQ(digits[9], 0x3D);
  EXPECT_EQ(digits[10], 0xBB);
}

TEST(SoftrelayMessageTest, PriorityTable) {
  auto typed = [](unsigned char type, std::size_t size = 12) {
    ByteArray message = Filled(size, 0);
    message[0] = type;
    return message;
  };
  // For type 27 the priority also depends on byte 13: zero gives 2, one gives 1. The 12-byte
  // message has no byte 13 and gets 1.
  ByteArray readAckSet = typed(27, 14);
  readAckSet[13] = 1;
  const struct {
    ByteArray message;
    int priority;
  } cases[] = {{typed(165), 5},    {typed(16), 4},  {typed(26), 4},      {typed(28), 4},
               {typed(38), 4},     {typed(113), 4}, {typed(6), 3},       {typed(96), 3},
               {typed(130), 3},    {typed(144), 3}, {typed(27, 14), 2},  {readAckSet, 1},
               {typed(27, 12), 1}, {typed(0), 0},   {typed(27 + 10), 0}, {ByteArray(), 0}};
  for (const auto &c : cases)
    EXPECT_EQ(SoftrelayPacketComparision::GetPriority(c.message), c.priority)
        << int(c.message.empty() ? -1 : c.message[0]);
  // True means the left message ranks lower, here 2 against 3, which is the order a
  // std::priority_queue needs to put the highest priority on top.
  EXPECT_TRUE(SoftrelayPacketComparision()(typed(27, 14), typed(6)));
}

TEST(SoftrelayMessageTest, IncomingPacketsSplitIntoStatusAndUnits) {
  // Size and CRC are low byte first: 20, 0 is 20, and 0x34, 0x12 is 0x1234. The last byte is the
  // secure flag.
  const ByteArray status = Of({20, 0, 0x34, 0x12, 1});
  const ByteArray unit = Unit(Filled(12, 7)); // 42 bytes
  struct Case {
    const char *name;
    ByteArray packet;
    bool statusExpected;
    std::size_t units;
    // The whole length claimed by a unit that runs past the packet's end, or 0 if none does.
    std::size_t overrun;
  };
  // After the five status bytes 31 zeros remain. That is enough for a 30-byte header, yet they
  // must count neither as a unit nor as an overrun.
  ByteArray statusAlone36 = status;
  statusAlone36.resize(36, 0);
  ByteArray statusAndUnit = status;
  statusAndUnit.insert(statusAndUnit.end(), unit.begin(), unit.end());
  ByteArray twoUnits = unit;
  twoUnits.insert(twoUnits.end(), unit.begin(), unit.end());
  ByteArray twoUnitsAndTail = twoUnits;
  twoUnitsAndTail.resize(twoUnits.size() + 31, 0);
  ByteArray overrun = unit;
  // The length byte goes from 39 to 40, so the unit claims 43 bytes where the packet has 42.
  overrun[2] += 1;
  const Case cases[] = {
      {"status alone, 36 bytes", statusAlone36, true, 0, 0},
      {"status and a unit", statusAndUnit, true, 1, 0},
      {"two units", twoUnits, false, 2, 0},
      {"two units and 31 trailing bytes", twoUnitsAndTail, false, 2, 0},
      {"a unit one byte longer than the packet", overrun, false, 0, 43},
  };
  for (const Case &c : cases) {
    const auto split = SoftrelayMessage::SplitIncomingPacket(c.packet, c.statusExpected);
    EXPECT_EQ(split.units.size(), c.units) << c.name;
    EXPECT_EQ(split.overrunLength, c.overrun) << c.name;
    EXPECT_EQ(split.hasChannelStatus, c.statusExpected) << c.name;
  }
  const auto opened = SoftrelayMessage::SplitIncomingPacket(statusAndUnit, true);
  EXPECT_EQ(opened.channelStatus.statusSize, 20u);
  EXPECT_EQ(opened.channelStatus.statusCRC, 0x1234);
  EXPECT_TRUE(opened.channelStatus.secure);
  EXPECT_EQ(opened.units[0], unit);
  // Four bytes are one short of the five-byte status.
  EXPECT_TRUE(SoftrelayMessage::SplitIncomingPacket(ByteArray(4, 0), true).truncated);
}

TEST(SoftrelayMessageTest, AUnitTooShortForALevel2MessageIsRefused) {
  // Ten level-2 bytes are the least accepted; nine throw.
  EXPECT_EQ(SoftrelayMessage::UnitLevel2(Unit(Filled(10, 1))), Filled(10, 1));
  EXPECT_THROW(SoftrelayMessage::UnitLevel2(Unit(Filled(9, 1))), std::invalid_argument);
  EXPECT_EQ(SoftrelayMessage::TowardsBoard(Of({9, 8})), (Of({1, 0, 9, 8})));
}

} // namespace
